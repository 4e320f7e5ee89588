#pragma once

#include <string_view>

namespace zy {

// How text reads as a number or a boolean. After leading white space, a number is an optional
// sign and decimal digits; a real number may go on with a decimal part and an exponent.
// Reading stops at the first character that cannot continue the number, and text that does
// not begin with a number reads as 0. Words such as "inf" or "nan" and hexadecimal forms are
// not numbers.
namespace text {

// Too large a magnitude reads as an infinity of its sign, too small a one as zero.
double doubleReading(std::string_view text);
// Clamped to the float range (an infinity stays one).
float floatReading(std::string_view text);
// Digits only; clamped to the int range.
int intReading(std::string_view text);
// True when the text begins with Y, y, T or t, or with a digit from 1 to 9 once a sign and
// leading zeros are skipped.
bool boolReading(std::string_view text);

// A double narrowed to float without leaving the float range; NaN stays NaN.
float narrowToFloat(double value);

} // namespace text
} // namespace zy
