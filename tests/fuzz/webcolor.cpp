// Colour text: names, hexadecimal digits and rgb()-style functions, through the cached lookup
// and the two readers it falls back on. The cache starts empty for every input; the input's
// lines are looked up in order, so one input can fill it past its limit and read it back.
#include "FuzzInput.h"

#include "Classes/support/ColorFontReading.h"
#include "Classes/support/Webcolor.h"
#include "platform/base/Log.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zy;
    LogCapture quiet;
    Webcolor::flushCache();
    fuzz::Input input(data, size);
    size_t lines = 0;
    while (!input.empty() && lines < 600) {
        std::string_view line = input.text('\n');
        ++lines;

        RefPtr<Color> color = Webcolor::webColorNamed(Value(std::string(line)));
        // The same text again comes from the cache, as the same colour.
        RefPtr<Color> again = Webcolor::webColorNamed(Value(std::string(line)));
        if (!color != !again) std::abort();
        if (color) {
            Webcolor::isDarkColor(*color);
            ColorFontReading::barStyleForColor(color.get());
            ColorFontReading::barColorForColor(color.get());
            ColorFontReading::barTranslucencyForColor(color.get());
        }
        Webcolor::colorForHex(line);
        Webcolor::colorForRGBFunction(line);
        if (Webcolor::cachedColorCount() > Webcolor::kMaxParsedColors + 64) std::abort();
    }
    Webcolor::flushCache();
    return 0;
}
