#pragma once

#include "Classes/view/ZyDimension.h"
#include "platform/base/Value.h"
#include "platform/foundation/URL.h"
#include "platform/render/Color.h"
#include "platform/render/Geometry.h"
#include "platform/render/Image.h"

#include <optional>
#include <string>
#include <string_view>

namespace zy {

class WebFont;

// Conversions of script values (in their native form: numbers, booleans as numbers, text,
// null, dictionaries, arrays, objects; a missing value is Nil) into typed native values, most
// with a default for a value of the wrong kind, and the device questions the runtime asks.
// Stateless but for three device facts worked out on first use; safe on any thread.
//
// Numbers and text have readings as booleans and numbers (text reads as the number it begins
// with, else 0); null, undefined, dictionaries, arrays and objects have none.
class ZyUtils {
public:
    ZyUtils() = delete;

    // Single values.
    static bool boolValue(const Value& value, bool def = false);
    static int intValue(const Value& value, int def = 0);
    static float floatValue(const Value& value, float def = 0);
    static double doubleValue(const Value& value, double def = 0);
    // Text unchanged; nothing for null, undefined and Nil; a number's text; any other
    // value's description.
    static std::optional<std::string> stringValue(const Value& value);
    // Text with every "px" and blank removed, or a number, read as a float; otherwise 0.
    static float sizeValue(const Value& value);
    static ZyDimension dimensionValue(const Value& value);
    // Undefined gives null, pixels a number, auto the text "auto", anything else Nil.
    static Value valueFromDimension(const ZyDimension& dimension);
    // A colour object unchanged; text (or a number's text) through the colour names. Null
    // for anything else, for text that names no colour, and for "default", which means that
    // no colour is set.
    static RefPtr<Color> colorValue(const Value& value);
    // A dictionary gives a description updated from it; text gives the family at size 14.
    static RefPtr<WebFont> fontValue(const Value& value, RefPtr<WebFont> def);
    static Ref<WebFont> fontValue(const Value& value);
    static int orientationValue(const Value& value, int def);
    static int textAlignmentValue(const Value& value);
    static Point pointValue(const Value& value);
    static Rect rectValue(const Value& value);
    static Insets contentInsets(const Value& value);
    // A point inside bounds: pixels as given, percent of the bounds' size, and otherwise the
    // default offset's fraction of the size on that axis.
    static Point pointValue(const Value& value, const Rect& bounds, const Point& defaultOffset);

    // Values of one key of a property dictionary. When properties is not a dictionary, or
    // the entry is missing or of the wrong kind, the default is given and *exists is cleared;
    // otherwise *exists is set.
    static RefPtr<Color> colorValue(const std::string& key, const Value& properties, RefPtr<Color> def,
                                    bool* exists = nullptr);
    static RefPtr<Color> colorValue(const std::string& key, const Value& properties);
    static std::optional<std::string> stringValue(const std::string& key, const Value& properties,
                                                  std::optional<std::string> def, bool* exists = nullptr);
    static std::optional<std::string> stringValue(const std::string& key, const Value& properties);
    static bool boolValue(const std::string& key, const Value& properties, bool def, bool* exists = nullptr);
    static bool boolValue(const std::string& key, const Value& properties);
    static float floatValue(const std::string& key, const Value& properties, float def,
                            bool* exists = nullptr);
    static float floatValue(const std::string& key, const Value& properties);
    static double doubleValue(const std::string& key, const Value& properties, double def,
                              bool* exists = nullptr);
    static double doubleValue(const std::string& key, const Value& properties);
    static int intValue(const std::string& key, const Value& properties, int def, bool* exists = nullptr);
    static int intValue(const std::string& key, const Value& properties);
    static Point pointValue(const std::string& key, const Value& properties, Point def,
                            bool* exists = nullptr);
    static Point pointValue(const std::string& key, const Value& properties);
    static ZyDimension dimensionValue(const std::string& key, const Value& properties, ZyDimension def,
                                      bool* exists = nullptr);
    static ZyDimension dimensionValue(const std::string& key, const Value& properties);

    // Geometry for events and script results.
    static Ref<Dictionary> sizeToDictionary(Size size);
    static Ref<Dictionary> pointToDictionary(Point point);
    static Ref<Dictionary> rectToDictionary(const Rect& rect);

    // A URL from script text or a URL object, relative text resolved against base (the
    // proxy's base URL). A local file is given only inside the application's resources or
    // data folders; other URLs are http or https, or the launch schemes of other
    // applications. Null otherwise.
    static RefPtr<URL> toURL(const Value& value, const URL* base);
    // A local ".png" or ".jpg" on a retina screen: its "@2x~iphone" (or "@2x~ipad"), "@2x"
    // or "~iphone" variant, the first that exists; else the URL itself.
    static Ref<URL> checkFor2XImage(const URL& url);
    static Ref<URL> checkFor2XImage(const URL& url, bool retina, bool pad);
    static std::string encodeURIParameters(std::string_view query);
    static std::string encodeQueryPart(std::string_view text);

    static RefPtr<Image> image(const Value& value, const URL* base);
    static RefPtr<Image> toImage(const Value& value, const URL* base);
    static RefPtr<Image> toImage(const Value& value, const URL* base, Size size);
    // A zero size gives the image; a zero side takes the image's own.
    static Ref<Image> scaleImage(const Ref<Image>& image, Size size);

    // The bytes of an embedded application script named by a file URL in the resources (or a
    // URL whose scheme begins with "app"), or null. "app.js" at the top of the resources is
    // the script of key app_js (ApplicationRouting).
    static RefPtr<Data> loadAppResource(const URL& url);

    // Device and screen.
    static bool isiPhoneOS3_2OrGreater();
    static bool isIOS4OrGreater();
    static bool isIOS4_2OrGreater();
    static bool isIPad();
    static bool isRetinaDisplay();
    static bool isIPhone4();
    static int orientation();
    static bool isOrientationLandscape();
    static bool isOrientationPortait();
    static Rect screenRect();
    static Rect navBarRect();
    static Rect navBarTitleViewRect();
    static Size navBarTitleViewSize();
    static Rect contentFrame(bool underStatusBar);
    // The screen scale and the iPhone 4 answer are worked out again on next use; for a
    // device profile that was replaced.
    static void forgetDeviceFacts();

    static Point centerSize(Size size, const Rect& rect);
    static Rect centerRect(const Rect& inner, const Rect& outer);

    // Bar colours from a colour's native colour (null for "default"); "clear" is the very
    // clear-colour object, not any colour whose alpha is 0.
    static int barStyleForColor(const Color* color);
    static RefPtr<Color> barColorForColor(const Color* color);
    static bool barTranslucencyForColor(const Color* color);

    static Value exceptionMessage(const Value& value);
    static std::optional<std::string> replaceString(const std::optional<std::string>& text,
                                                    std::string_view characters,
                                                    std::string_view replacement);
    static std::string createUUID();
    static std::string UTCDateForDate(Date date);
    static std::string UTCDate();
    static std::optional<Date> dateForUTCDate(std::string_view text);
    static void queueAnalytics(const Value& type, const Value& name, const Value& data);
};

} // namespace zy
