// Date and number formats: the script's String.format family with the values a script could
// pass, the runtime's UTC date text both ways, character replacement and the UTF-8/UTF-16
// crossing into ICU.
#include "FuzzInput.h"

#include "Classes/support/IcuText.h"
#include "Classes/support/StringFormat.h"
#include "Classes/support/TextAndDates.h"
#include "platform/base/Log.h"
#include "platform/foundation/DeviceProfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zy;

std::string (*const kFormatters[])(const Value*, size_t) = {
    &StringFormat::format,        &StringFormat::formatDate,     &StringFormat::formatTime,
    &StringFormat::formatDecimal, &StringFormat::formatCurrency,
};

void formatValues(fuzz::Input& input) {
    auto formatter = kFormatters[input.pick(std::size(kFormatters))];
    std::vector<Value> args;
    // Formats, patterns and locale names are text; every argument may be anything else too.
    for (size_t n = input.pick(7); n > 0; --n) {
        if (input.flag())
            args.emplace_back(std::string(input.shortText()));
        else
            args.push_back(input.value());
    }
    try {
        formatter(args.data(), args.size());
    } catch (const NativeException&) {
        // A script's mistake, reported to it.
    }
}

void utcDates(fuzz::Input& input) {
    std::string_view text = input.shortText();
    if (std::optional<Date> date = TextAndDates::dateForUTCDate(text)) {
        // A date read from its text writes back as the same text.
        if (TextAndDates::UTCDateForDate(*date) != text) std::abort();
    }
    TextAndDates::UTCDateForDate(Date{input.real()});
}

void replacing(fuzz::Input& input) {
    std::string text(input.shortText());
    std::string_view characters = input.shortText();
    std::string_view replacement = input.shortText();
    TextAndDates::replaceString(text, characters, replacement);
}

void unicode(fuzz::Input& input) {
    std::string_view bytes = input.shortText();
    std::string valid = validUTF8(bytes);
    // Valid text crosses to UTF-16 and back unchanged.
    if (toUTF8(toUTF16(valid)) != valid) std::abort();
    if (validUTF8(valid) != valid) std::abort();
    std::string_view units = input.shortText();
    toUTF8(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size() / 2));
    knownLocale(input.shortText());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogCapture quiet;
    fuzz::Input input(data, size);
    // The device's locale, which the formatters follow, is the input's first choice.
    static const char* const kLocales[] = {"en_US", "de_DE", "ar_EG", "ja_JP", "hi_IN", "xx_YY", ""};
    DeviceProfile profile;
    profile.locale = kLocales[input.pick(std::size(kLocales))];
    DeviceProfile::setCurrent(profile);
    while (!input.empty()) {
        switch (input.pick(4)) {
        case 0:
            formatValues(input);
            break;
        case 1:
            utcDates(input);
            break;
        case 2:
            replacing(input);
            break;
        default:
            unicode(input);
            break;
        }
    }
    return 0;
}
