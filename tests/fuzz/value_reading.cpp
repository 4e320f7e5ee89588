// Readings of script values as numbers, booleans, text, dimensions, geometry and fonts, with
// the values (and most of all the text) a script could hand over. Text read as a number must
// agree with the number read from the same text elsewhere.
#include "FuzzInput.h"

#include "Classes/support/ColorFontReading.h"
#include "Classes/support/TextReading.h"
#include "Classes/support/ValueReading.h"
#include "Classes/support/WebFont.h"
#include "platform/base/Log.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace zy;

const std::initializer_list<const char*> kKeys = {
    "x",        "y",          "width",      "height",    "top",  "left",  "bottom", "right",
    "fontSize", "fontFamily", "fontWeight", "fontStyle", "size", "value", "key",
};

void readings(const Value& value) {
    ValueReading::boolValue(value);
    ValueReading::intValue(value);
    ValueReading::floatValue(value);
    ValueReading::doubleValue(value);
    ValueReading::stringValue(value);
    ValueReading::sizeValue(value);
    ZyDimension dimension = ValueReading::dimensionValue(value);
    ValueReading::valueFromDimension(dimension);
    ValueReading::orientationValue(value, 1);
    ValueReading::textAlignmentValue(value);
    ValueReading::pointValue(value);
    ValueReading::rectValue(value);
    ValueReading::contentInsets(value);
    ValueReading::pointValue(value, Rect(0, 0, 320, 480), Point{0.5, 0.5});
    for (const char* key : {"x", "width", "fontSize", "value"}) {
        bool exists = false;
        ValueReading::stringValue(key, value, std::nullopt, &exists);
        ValueReading::boolValue(key, value, false, &exists);
        ValueReading::floatValue(key, value, 1, &exists);
        ValueReading::doubleValue(key, value, 1, &exists);
        ValueReading::intValue(key, value, 1, &exists);
        ValueReading::pointValue(key, value, Point{}, &exists);
        ValueReading::dimensionValue(key, value, ZyDimension::autoSize(), &exists);
    }
}

void fonts(const Value& value, const Value& inherited) {
    Ref<WebFont> parent = ColorFontReading::fontValue(inherited);
    RefPtr<WebFont> font = ColorFontReading::fontValue(value, parent.ptr());
    Ref<WebFont> plain = ColorFontReading::fontValue(value);
    plain->updateWithDict(value, parent.ptr());
    plain->description();
    // A size that is not set reads as the default, never as less than the smallest.
    float size = plain->size();
    if (!std::isnan(size) && size < WebFont::kSmallestSize && !plain->isSizeNotSet()) std::abort();
}

void textNumbers(std::string_view text) {
    double d = text::doubleReading(text);
    float f = text::floatReading(text);
    text::intReading(text);
    text::boolReading(text);
    // The float reading is the double reading narrowed.
    if (!(std::isnan(d) && std::isnan(f)) && f != text::narrowToFloat(d)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogCapture quiet;
    fuzz::Input input(data, size);
    switch (input.pick(3)) {
    case 0:
        textNumbers(input.rest());
        readings(Value(std::string(input.rest())));
        break;
    case 1:
        readings(input.value(kKeys));
        break;
    default: {
        Value value = input.value(kKeys);
        fonts(value, input.value(kKeys));
        break;
    }
    }
    return 0;
}
