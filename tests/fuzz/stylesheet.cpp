// A bundle's stylesheet: a property list of classes and ids, plain and by screen density, read
// from a file and then asked for the properties of views. The input is the file; its first
// bytes choose what the views ask for.
#include "FuzzFile.h"
#include "FuzzInput.h"

#include "Classes/support/ZyStylesheet.h"
#include "platform/base/Log.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zy;
    LogCapture quiet;
    // Up to 32 bytes of questions; the rest is the file.
    fuzz::Input questions(data, std::min<size_t>(size, 32));
    if (size < 32) return 0;
    fuzz::MemoryFile file(std::string_view(reinterpret_cast<const char*>(data) + 32, size - 32));
    Ref<ZyStylesheet> sheet = ZyStylesheet::createFromFile(file.path());

    static const char* const kNames[] = {"main", "view", "button", "2x", "1x", "", "header"};
    auto name = [&] { return std::string(kNames[questions.pick(std::size(kNames))]); };
    for (int round = 0; round < 4; ++round) {
        std::string basename = name(), density = name();
        std::vector<std::string> classes;
        for (size_t n = questions.pick(4); n > 0; --n)
            classes.push_back(name());
        Value id = questions.flag() ? Value(name()) : Value::null();
        sheet->stylesheet(id, density, basename, classes)->description();
        sheet->hasClass(basename, density, classes.empty() ? name() : classes.front());
    }
    return 0;
}
