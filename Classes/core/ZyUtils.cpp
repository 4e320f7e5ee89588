/*
 * Converts loosely typed script values into native settings such as numbers, text, colours, fonts,
 * dimensions, points, rects, URLs and images. Each reader works either on a single value or on one
 * key of a properties dictionary, with a default and an optional exists flag. The key readers
 * share entryOf, which treats a non-dictionary or a nil entry as missing, and the taken and
 * missing helpers, which set that flag. Every URL result passes through admitted, which keeps file
 * URLs inside the resource or data folder and refuses schemes the runtime would fetch; a
 * high-resolution image variant may then be swapped in. Device facts are worked out once behind
 * one mutex and cached until forgetDeviceFacts, and the file also formats and parses UTC
 * timestamps, makes random UUIDs and posts analytics notifications.
 */
#include "Classes/core/ZyUtils.h"

#include "Classes/core/ApplicationRouting.h"
#include "Classes/core/TextReading.h"
#include "Classes/core/WebFont.h"
#include "Classes/core/Webcolor.h"
#include "platform/base/Format.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/render/ImageResize.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/utsname.h>

namespace zy {

namespace fs = std::filesystem;

namespace {

// ---- readings ----

bool isNothing(const Value& v) {
    // Nil, null and undefined all count as no value, so stringValue gives nullopt for them instead
    // of a description.
    return v.isNil() || v.isNull() || v.isUndefined();
}
// Only numbers and strings can be read as numbers; any other kind makes the readers fall back to
// their default.
bool hasNumberReading(const Value& v) {
    return v.isNumber() || v.isString();
}

// Numbers convert directly; strings are parsed by the text module's matching reader.
bool boolReading(const Value& v) {
    return v.isNumber() ? v.toBool() : text::boolReading(v.string());
}
int intReading(const Value& v) {
    return v.isNumber() ? v.toInt() : text::intReading(v.string());
}
float floatReading(const Value& v) {
    // A number is read as a double and then narrowed with text::narrowToFloat.
    return v.isNumber() ? text::narrowToFloat(v.toDouble()) : text::floatReading(v.string());
}
double doubleReading(const Value& v) {
    return v.isNumber() ? v.toDouble() : text::doubleReading(v.string());
}

// Text, or a number's text.
std::optional<std::string> textReading(const Value& v) {
    // Strings come back as they are and numbers as their description; anything else, dictionaries
    // included, gives no text.
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.description();
    return std::nullopt;
}

// The search resumes at the same position because the erase shifts the rest left; e.g. removing "
// " from "1 2 px" gives "12px".
std::string withoutAll(std::string text, std::string_view piece) {
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

// Only A to Z are lowered, so the bytes of multi-byte UTF-8 characters must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// What colour text names: "default" (in any case) is a name without a native colour. This is
// where the colour proxy of the view system takes over: it carries the name and the colour.
struct NamedColor {
    bool found = false;
    RefPtr<Color> color;
};

// "default" is found but has no colour, so a key set to it reads as present and colourless;
// otherwise found follows whether Webcolor knows the name.
NamedColor colorNamed(const std::string& text) {
    if (equalsIgnoringCase(text, "default")) return {true, nullptr};
    RefPtr<Color> color = Webcolor::webColorNamed(Value(text));
    return {static_cast<bool>(color), color};
}

// The entry under key, or null when properties is not a dictionary or lacks the key.
const Value* entryOf(const std::string& key, const Value& properties) {
    if (!properties.isDictionary()) return nullptr;
    const Value* v = properties.dictionary().find(key);
    // A nil entry counts as absent, while null and undefined are returned so that callers can
    // treat them as explicitly cleared.
    return v && !v->isNil() ? v : nullptr;
}

// taken and missing pair the result with the exists flag, which may be null when the caller does
// not ask for it.
template <class T> T taken(T value, bool* exists) {
    if (exists) *exists = true;
    return value;
}

template <class T> T missing(T def, bool* exists) {
    if (exists) *exists = false;
    return def;
}

// Pixels are absolute, a percent is stored as a fraction of size, and any other type uses offset
// as that fraction; e.g. percent 0.5 on a size of 200 gives 100.
float resolveOnAxis(const ZyDimension& d, float size, float offset) {
    if (d.type == DimensionPixels) return d.value;
    if (d.type == DimensionPercent) return d.value * size;
    return offset * size;
}

// ---- device facts, each worked out once under its own lock ----

struct DeviceFacts {
    // Guards scale and both iPhone4 fields together; isRetinaDisplay, isIPhone4 and
    // forgetDeviceFacts each take it.
    std::mutex mutex;
    float scale = 0; // 0 while not known
    bool iPhone4Known = false;
    bool iPhone4 = false;
};

DeviceFacts& deviceFacts() {
    // The object is never deleted, so the lock and the cache outlive other static objects.
    static auto* facts = new DeviceFacts;
    return *facts;
}

// The status bar of the platform's application object; shown, 20 points high, until the
// application object answers for it.
constexpr float kStatusBarHeight = 20;
bool statusBarShown() {
    return true;
}

// ---- URLs ----

bool pathWithin(const fs::path& path, const fs::path& base) {
    // An empty relative path, or one starting with "..", means path lies outside base; e.g.
    // /r/../d/x against /r gives ../d/x and is refused. Bundle::containedPath makes the final
    // check.
    fs::path rel = path.lexically_relative(base.lexically_normal());
    if (rel.empty() || *rel.begin() == "..") return false;
    return Bundle::containedPath(base, rel.string()).has_value();
}

// A local path that lies inside the resources or the data folder, "." and ".." worked out.
std::optional<fs::path> allowedLocalPath(const std::string& text) {
    // Only absolute paths without an embedded NUL are considered; normalising first makes
    // /r/a/../b compare as /r/b.
    if (text.empty() || text[0] != '/' || text.find('\0') != std::string::npos) return std::nullopt;
    fs::path path = fs::path(text).lexically_normal();
    Bundle& bundle = Bundle::main();
    // Each base is tried as given and, when it resolves without error, in its weakly canonical
    // form, so a base reached through a symlink also matches paths written with the resolved
    // location.
    for (const fs::path& base : {bundle.resourcePath(), bundle.dataPath()}) {
        if (base.empty()) continue;
        std::error_code ec;
        fs::path canonicalBase = fs::weakly_canonical(base, ec);
        if (pathWithin(path, base) || (!ec && pathWithin(path, canonicalBase))) return path;
    }
    return std::nullopt;
}

// Schemes through which the runtime itself would read something. Any other scheme
// (sms:, tel:, mailto:, another application's own) is only handed to the platform to open.
bool isFetchingScheme(const std::string& scheme) {
    static constexpr std::string_view fetching[] = {
        "about", "blob",   "data", "dict",       "ftp",  "ftps",     "gopher", "gophers",
        "imap",  "imaps",  "jar",  "javascript", "ldap", "ldaps",    "mqtt",   "pop3",
        "pop3s", "rtmp",   "rtsp", "scp",        "sftp", "smb",      "smbs",   "smtp",
        "smtps", "telnet", "tftp", "ws",         "wss",  "resource", "chrome", "view-source"};
    for (std::string_view s : fetching)
        if (scheme == s) return true;
    return false;
}

// The URL as the runtime may use it: a file inside the application's folders (or nothing),
// http and https as they are, and launch URLs of other applications.
RefPtr<URL> admitted(const URL& url) {
    // File URLs must have no host or localhost; the result is rebuilt from the checked path, and a
    // trailing slash in the encoded path is passed on to fileURL.
    if (url.isFileURL()) {
        std::string host = url.host();
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return nullptr;
        auto path = allowedLocalPath(url.path());
        if (!path) return nullptr;
        return URL::fileURL(*path, url.encodedPath().ends_with('/')).ptr();
    }
    if (url.scheme() == "http" || url.scheme() == "https") return RefPtr<URL>(const_cast<URL*>(&url));
    // A URL with no scheme, or with a fetching scheme, is refused; every other scheme passes so
    // that the platform can open it.
    if (url.scheme().empty() || isFetchingScheme(url.scheme())) return nullptr;
    return RefPtr<URL>(const_cast<URL*>(&url));
}

// Null or refused URLs give null; a variant from checkFor2XImage is kept only if it passes
// admitted too, otherwise the admitted original is returned.
RefPtr<URL> admittedWith2X(const RefPtr<URL>& url) {
    if (!url) return nullptr;
    RefPtr<URL> allowed = admitted(*url);
    if (!allowed) return nullptr;
    Ref<URL> variant = ZyUtils::checkFor2XImage(*allowed);
    // checkFor2XImage returns the same object when it finds no variant, so pointer identity means
    // nothing was substituted.
    if (variant.ptr() == allowed.get()) return allowed;
    // A variant is a sibling, but it could be a link that leads out of the folders.
    RefPtr<URL> allowedVariant = admitted(*variant);
    return allowedVariant ? allowedVariant : allowed;
}

// Every character outside printable ASCII as the escapes of its UTF-8 bytes.
std::string escapeNonPrintable(std::string_view text) {
    // The allowed set is the space and all ASCII punctuation, so reserved characters such as / ? &
    // stay as they are.
    return URL::percentEncode(text, " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
}

// Stands in for the shared image loader's immediate load: local files only, read at once.
RefPtr<Image> loadImmediateImage(const RefPtr<URL>& url, Size size) {
    if (!url || !url->isFileURL()) return nullptr;
    std::string path = url->path();
    // Scale 2 needs both a retina screen and @2x in the file name, so a @2x file on a scale-1
    // screen decodes at scale 1.
    double scale = ZyUtils::isRetinaDisplay() && path.find("@2x") != std::string::npos ? 2.0 : 1.0;
    RefPtr<Image> image = Image::decodeFile(path, scale);
    if (!image) return nullptr;
    return ZyUtils::scaleImage(Ref<Image>(*image), size).ptr();
}

// ---- text ----

// The UTF-8 sequence that starts at i, whole.
std::string_view codePointAt(std::string_view text, size_t i) {
    // The length comes from the lead byte: below 0x80 one byte, from 0xC0 two, from 0xE0 three,
    // from 0xF0 four, and a stray continuation byte counts as one. A sequence cut off by the end
    // of text is returned short.
    auto lead = static_cast<unsigned char>(text[i]);
    size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return text.substr(i, std::min(n, text.size() - i));
}

} // namespace

// ---- single values ----

bool ZyUtils::boolValue(const Value& value, bool def) {
    // Any value that is neither a number nor a string, null or a dictionary included, yields def.
    return hasNumberReading(value) ? boolReading(value) : def;
}

int ZyUtils::intValue(const Value& value, int def) {
    return hasNumberReading(value) ? intReading(value) : def;
}

float ZyUtils::floatValue(const Value& value, float def) {
    return hasNumberReading(value) ? floatReading(value) : def;
}

double ZyUtils::doubleValue(const Value& value, double def) {
    return hasNumberReading(value) ? doubleReading(value) : def;
}

// Other values that are not nothing give their description, so a dictionary yields its text form
// rather than nullopt.
std::optional<std::string> ZyUtils::stringValue(const Value& value) {
    if (isNothing(value)) return std::nullopt;
    if (value.isString()) return value.string();
    return value.description();
}

float ZyUtils::sizeValue(const Value& value) {
    // Every "px" and every space are stripped before parsing, so "12 px" reads as 12; any other
    // kind reads as 0.
    if (value.isString()) return text::floatReading(withoutAll(withoutAll(value.string(), "px"), " "));
    if (value.isNumber()) return floatReading(value);
    return 0;
}

// The checks run in order: "auto" in any case, then px, then %, each parsing only the text before
// the first marker; e.g. "50 %" becomes percent 0.5 and "10px" becomes pixels 10. A string with
// none of these is read as a plain number.
ZyDimension ZyUtils::dimensionValue(const Value& value) {
    if (value.isString()) {
        const std::string& text = value.string();
        if (equalsIgnoringCase(text, "auto")) return ZyDimension::autoSize();
        if (size_t px = text.find("px"); px != std::string::npos)
            return ZyDimension::pixels(text::floatReading(withoutAll(text.substr(0, px), " ")));
        if (size_t percent = text.find('%'); percent != std::string::npos)
            return ZyDimension::percent(text::floatReading(withoutAll(text.substr(0, percent), " ")) / 100);
    }
    if (hasNumberReading(value)) return ZyDimension::pixels(floatReading(value));
    return ZyDimension::undefined();
}

// Percent falls to the default case, giving an empty Value, which differs from the null given for
// undefined.
Value ZyUtils::valueFromDimension(const ZyDimension& dimension) {
    switch (dimension.type) {
    case DimensionUndefined:
        return Value::null();
    case DimensionPixels:
        return Value(dimension.value);
    case DimensionAuto:
        return Value("auto");
    default:
        return Value();
    }
}

// Any other value is read as text and looked up by name; "default", an unknown name or a kind
// without text gives null.
RefPtr<Color> ZyUtils::colorValue(const Value& value) {
    // A colour object stands for the colour proxy of the view system until it exists.
    if (Color* color = value.objectAs<Color>()) return color;
    std::optional<std::string> text = textReading(value);
    if (!text) return nullptr;
    return colorNamed(*text).color;
}

// A dictionary is applied to a fresh font by updateWithDict; a string sets only the family, with
// size 14; any other kind returns def unchanged.
RefPtr<WebFont> ZyUtils::fontValue(const Value& value, RefPtr<WebFont> def) {
    if (value.isDictionary()) {
        Ref<WebFont> font = WebFont::create();
        font->updateWithDict(value, nullptr);
        return font;
    }
    if (value.isString()) {
        Ref<WebFont> font = WebFont::create();
        font->setFamily(value.string());
        font->setSize(14);
        return font;
    }
    return def;
}

Ref<WebFont> ZyUtils::fontValue(const Value& value) {
    RefPtr<WebFont> font = fontValue(value, nullptr);
    // Never null: when the value gives no font, WebFont::defaultFont() is used.
    return font ? font.releaseNonNull() : WebFont::defaultFont();
}

// Names are matched exactly and case-sensitively; any other string is parsed as an integer by the
// text reader.
int ZyUtils::orientationValue(const Value& value, int def) {
    if (value.isString()) {
        static const std::pair<std::string_view, int> names[] = {
            {"portrait", OrientationPortrait},
            {"landscape", OrientationLandscapeRight},
            {"UIInterfaceOrientationPortrait", OrientationPortrait},
            {"UIInterfaceOrientationPortraitUpsideDown", OrientationPortraitUpsideDown},
            {"UIInterfaceOrientationLandscapeLeft", OrientationLandscapeLeft},
            {"UIInterfaceOrientationLandscapeRight", OrientationLandscapeRight},
        };
        for (const auto& [name, orientation] : names)
            if (value.string() == name) return orientation;
        return intReading(value);
    }
    if (value.isNumber()) return intReading(value);
    return def;
}

int ZyUtils::textAlignmentValue(const Value& value) {
    if (value.isString()) {
        // Only "center" and "right" are recognised; any other string, "left" included, gives 0.
        if (value.string() == "center") return 1;
        if (value.string() == "right") return 2;
        return 0;
    }
    if (value.isNumber()) return intReading(value);
    return 0;
}

Point ZyUtils::pointValue(const Value& value) {
    // A point proxy of the view system (its platform point) is read here once it exists.
    if (!value.isDictionary()) return {};
    const Dictionary& d = value.dictionary();
    return {floatValue(d.get("x"), 0), floatValue(d.get("y"), 0)};
}

Rect ZyUtils::rectValue(const Value& value) {
    if (!value.isDictionary()) return {};
    // Each field goes through the key reader, so a missing or non-numeric field is 0.
    return Rect(floatValue("x", value, 0), floatValue("y", value, 0), floatValue("width", value, 0),
                floatValue("height", value, 0));
}

Insets ZyUtils::contentInsets(const Value& value) {
    if (!value.isDictionary()) return {};
    return {floatValue("top", value, 0), floatValue("left", value, 0), floatValue("bottom", value, 0),
            floatValue("right", value, 0)};
}

Point ZyUtils::pointValue(const Value& value, const Rect& bounds, const Point& defaultOffset) {
    // A point proxy of the view system gives its two dimensions here once it exists.
    ZyDimension x, y;
    // In a dictionary, a missing x or y reads as undefined and so resolves to defaultOffset times
    // the extent; e.g. offset 0.5 in bounds at x 10 and width 100 gives x = 10 + 50 = 60.
    if (value.isDictionary()) {
        x = dimensionValue("x", value);
        y = dimensionValue("y", value);
    }
    float width = text::narrowToFloat(bounds.width()), height = text::narrowToFloat(bounds.height());
    return {bounds.x() + resolveOnAxis(x, width, text::narrowToFloat(defaultOffset.x)),
            bounds.y() + resolveOnAxis(y, height, text::narrowToFloat(defaultOffset.y))};
}

// ---- values of one key ----

RefPtr<Color> ZyUtils::colorValue(const std::string& key, const Value& properties, RefPtr<Color> def,
                                  bool* exists) {
    // An absent key gives def with exists false; null or undefined gives null with exists true,
    // clearing the colour; "default" is also taken as null; unreadable or unknown names give def.
    const Value* v = entryOf(key, properties);
    if (!v) return missing(def, exists);
    if (v->isNull() || v->isUndefined()) return taken(RefPtr<Color>(), exists);
    std::optional<std::string> text = textReading(*v);
    if (!text) return missing(def, exists);
    NamedColor named = colorNamed(*text);
    return named.found ? taken(named.color, exists) : missing(def, exists);
}

RefPtr<Color> ZyUtils::colorValue(const std::string& key, const Value& properties) {
    return colorValue(key, properties, nullptr);
}

std::optional<std::string> ZyUtils::stringValue(const std::string& key, const Value& properties,
                                                std::optional<std::string> def, bool* exists) {
    // Null or undefined is an explicit nullopt marked as existing, while a value without text,
    // such as a dictionary, counts as missing.
    const Value* v = entryOf(key, properties);
    if (!v) return missing(def, exists);
    if (v->isNull() || v->isUndefined()) return taken(std::optional<std::string>(), exists);
    std::optional<std::string> text = textReading(*v);
    return text ? taken(text, exists) : missing(def, exists);
}

std::optional<std::string> ZyUtils::stringValue(const std::string& key, const Value& properties) {
    return stringValue(key, properties, std::nullopt);
}

// Each expansion defines the full reader and a short form with a fixed default; an entry that is
// not a number or string gives def with exists false.
#define ZY_READING_FOR_KEY(Type, name, reading, shortDefault)                                                \
    Type ZyUtils::name(const std::string& key, const Value& properties, Type def, bool* exists) {            \
        const Value* v = entryOf(key, properties);                                                           \
        if (!v || !hasNumberReading(*v)) return missing(def, exists);                                        \
        return taken(reading(*v), exists);                                                                   \
    }                                                                                                        \
    Type ZyUtils::name(const std::string& key, const Value& properties) {                                    \
        return name(key, properties, shortDefault);                                                          \
    }
ZY_READING_FOR_KEY(bool, boolValue, boolReading, false)
ZY_READING_FOR_KEY(int, intValue, intReading, 0)
ZY_READING_FOR_KEY(float, floatValue, floatReading, 0.0f)
ZY_READING_FOR_KEY(double, doubleValue, doubleReading, 0.0)
#undef ZY_READING_FOR_KEY

Point ZyUtils::pointValue(const std::string& key, const Value& properties, Point def, bool* exists) {
    // Only a dictionary entry counts as existing; a coordinate that is missing or non-numeric
    // keeps def's own value.
    const Value* v = entryOf(key, properties);
    if (!v || !v->isDictionary()) return missing(def, exists);
    const Dictionary& d = v->dictionary();
    auto coordinate = [&](const char* name, double fallback) {
        Value c = d.get(name);
        // Each coordinate is narrowed to float precision, as the other float readers do.
        return static_cast<double>(text::narrowToFloat(hasNumberReading(c) ? doubleReading(c) : fallback));
    };
    return taken(Point{coordinate("x", def.x), coordinate("y", def.y)}, exists);
}

Point ZyUtils::pointValue(const std::string& key, const Value& properties) {
    return pointValue(key, properties, Point{});
}

ZyDimension ZyUtils::dimensionValue(const std::string& key, const Value& properties, ZyDimension def,
                                    bool* exists) {
    // Any present entry counts as existing, even when dimensionValue cannot read it and returns
    // undefined.
    const Value* v = entryOf(key, properties);
    if (!v) return missing(def, exists);
    return taken(dimensionValue(*v), exists);
}

ZyDimension ZyUtils::dimensionValue(const std::string& key, const Value& properties) {
    return dimensionValue(key, properties, ZyDimension::undefined());
}

// ---- geometry as dictionaries ----

static Value floatNumber(double v) {
    // Rounded through float so the dictionaries carry the precision that floatValue gives when
    // read back.
    return Value(static_cast<double>(text::narrowToFloat(v)));
}

Ref<Dictionary> ZyUtils::sizeToDictionary(Size size) {
    return Dictionary::create({{"width", floatNumber(size.width)}, {"height", floatNumber(size.height)}});
}

Ref<Dictionary> ZyUtils::pointToDictionary(Point point) {
    return Dictionary::create({{"x", floatNumber(point.x)}, {"y", floatNumber(point.y)}});
}

Ref<Dictionary> ZyUtils::rectToDictionary(const Rect& rect) {
    return Dictionary::create({{"x", floatNumber(rect.x())},
                               {"y", floatNumber(rect.y())},
                               {"width", floatNumber(rect.width())},
                               {"height", floatNumber(rect.height())}});
}

// ---- URLs ----

RefPtr<URL> ZyUtils::toURL(const Value& value, const URL* base) {
    // Proxies pass their base URL (ZyProxy::_baseURL) as base.
    if (URL* url = value.objectAs<URL>()) return admittedWith2X(URL::create(url->absoluteString(), base));
    if (!value.isString()) return nullptr;
    std::string text = value.string();

    // A leading slash means a local path; a path with an embedded NUL is refused.
    if (text.starts_with('/')) {
        if (text.find('\0') != std::string::npos) return nullptr;
        return admittedWith2X(URL::fileURL(text).ptr());
    }
    // sms, tel and mailto URLs are built directly and skip admitted and the image-variant check.
    if (text.starts_with("sms:") || text.starts_with("tel:") || text.starts_with("mailto:"))
        return URL::create(text);
    if (text.starts_with("http") && text.size() >= 8) {
        if (size_t slash = text.find('/', 7); slash != std::string::npos)
            text = text.substr(0, slash) + escapeNonPrintable(std::string_view(text).substr(slash));
    }
    // If parsing fails, text with a query is retried with its parameters encoded, and text without
    // '?' is refused.
    if (RefPtr<URL> url = URL::create(text, base)) return admittedWith2X(url);
    size_t question = text.find('?');
    if (question == std::string::npos) return nullptr;
    std::string joined =
        format("%@?%@", text.substr(0, question), encodeURIParameters(text.substr(question + 1)));
    return admittedWith2X(URL::create(joined));
}

Ref<URL> ZyUtils::checkFor2XImage(const URL& url) {
    return checkFor2XImage(url, isRetinaDisplay(), isIPad());
}

Ref<URL> ZyUtils::checkFor2XImage(const URL& url, bool retina, bool pad) {
    Ref<URL> same(const_cast<URL&>(url));
    if (!url.isFileURL() || !retina) return same;
    std::string path = url.path();
    if (!path.ends_with(".png") && !path.ends_with(".jpg")) return same;
    std::string stem = path.substr(0, path.size() - 4), extension = path.substr(path.size() - 4);
    const char* device = pad ? "~ipad" : "~iphone";
    for (const std::string& candidate :
         {format("%@@2x%@%@", stem, device, extension), format("%@@2x%@", stem, extension),
          format("%@%@%@", stem, device, extension)}) {
        std::error_code ec;
        // An error from exists counts as absent.
        if (fs::exists(candidate, ec)) return URL::fileURL(candidate);
    }
    return same;
}

std::string ZyUtils::encodeQueryPart(std::string_view text) {
    // Besides what percentEncode leaves alone by itself, only - . _ ~ and & stay literal.
    return URL::percentEncode(text, "-._~&");
}

// Splits on every '&' and encodes the name and the value on each side of the first '='; the
// separators are put back, so an empty query stays empty.
std::string ZyUtils::encodeURIParameters(std::string_view query) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t amp = query.find('&', start);
        std::string_view piece =
            query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        if (size_t eq = piece.find('='); eq != std::string_view::npos)
            out += encodeQueryPart(piece.substr(0, eq)) + "=" + encodeQueryPart(piece.substr(eq + 1));
        else
            out += encodeQueryPart(piece);
        if (amp == std::string_view::npos) break;
        out += '&';
        start = amp + 1;
    }
    return out;
}

// ---- images ----

RefPtr<Image> ZyUtils::image(const Value& value, const URL* base) {
    // Same as toImage with an empty size, so the image is never resized.
    return loadImmediateImage(toURL(value, base), {});
}

RefPtr<Image> ZyUtils::toImage(const Value& value, const URL* base) {
    return toImage(value, base, Size{});
}

RefPtr<Image> ZyUtils::toImage(const Value& value, const URL* base, Size size) {
    // Blobs (their image) and file objects (the image of their path, through scaleImage) are
    // read here once the file objects exist.
    return loadImmediateImage(toURL(value, base), size);
}

Ref<Image> ZyUtils::scaleImage(const Ref<Image>& image, Size size) {
    // An empty size keeps the image, and a single zero side takes the image's own, so own 100x50
    // asked for 0x25 is resized to 100x25 without keeping the aspect. A failed resize also returns
    // the original.
    if (size.width == 0 && size.height == 0) return image;
    Size own = image->size();
    if (size.width == 0) size.width = own.width;
    if (size.height == 0) size.height = own.height;
    if (size == own) return image;
    RefPtr<Image> resized = resizeImage(*image, size, 1.0);
    return resized ? resized.releaseNonNull() : image;
}

// ---- embedded scripts ----

RefPtr<Data> ZyUtils::loadAppResource(const URL& url) {
    // Only file URLs and schemes starting with "app" are looked up.
    if (!url.isFileURL() && !url.scheme().starts_with("app")) return nullptr;
    std::string path = url.standardized()->path();
    std::string resources = Bundle::main().resourcePath().string();
    if (!resources.empty()) {
        // The resource folder is cut out where it first occurs, along with the slash after it.
        if (size_t at = path.find(resources); at != std::string::npos) {
            size_t after = at + resources.size();
            if (after < path.size() && path[after] == '/') ++after;
            path = path.substr(after);
        }
    }
    if (path.starts_with('/')) path.erase(0, 1);
    // Dots become underscores, so css/main.css is looked up as css/main_css.
    for (char& c : path)
        if (c == '.') c = '_';
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) return nullptr;
    return ApplicationRouting::resolveAppAsset(path);
}

// ---- device and screen ----

bool ZyUtils::isiPhoneOS3_2OrGreater() {
    return DeviceProfile::current().compareSystemVersion("3.2") >= 0;
}

bool ZyUtils::isIOS4OrGreater() {
    return DeviceProfile::current().compareSystemVersion("4.0") >= 0;
}

bool ZyUtils::isIOS4_2OrGreater() {
    return DeviceProfile::current().compareSystemVersion("4.2") >= 0;
}

bool ZyUtils::isIPad() {
    // The idiom is only asked from 3.2 on; earlier systems count as not a pad.
    return isiPhoneOS3_2OrGreater() && DeviceProfile::current().isPad();
}

bool ZyUtils::isRetinaDisplay() {
    DeviceFacts& facts = deviceFacts();
    std::lock_guard guard(facts.mutex);
    // A scale of 0 means not yet worked out; the first caller computes it under the lock.
    if (facts.scale == 0) {
        DeviceProfile device = DeviceProfile::current();
        // The interface idiom is answered from 3.2 on, the screen scale from 4.0 on.
        bool answersIdiom = device.compareSystemVersion("3.2") >= 0;
        // A model name containing "iPad" without a pad idiom caches scale 1 and answers false.
        if ((!answersIdiom || !device.isPad()) && device.model.find("iPad") != std::string::npos) {
            facts.scale = 1.0f; // a phone application running on a pad
            return false;
        }
        // Before 4.0, or without a positive device scale, scale stays 0, so the answer is false
        // and the next call works it out again.
        if (device.compareSystemVersion("4.0") >= 0 && device.scale > 0)
            facts.scale = text::narrowToFloat(device.scale);
    }
    return facts.scale > 1.0f;
}

bool ZyUtils::isIPhone4() {
    DeviceFacts& facts = deviceFacts();
    std::lock_guard guard(facts.mutex);
    if (!facts.iPhone4Known) {
        DeviceProfile device = DeviceProfile::current();
        bool answer = false;
        // The machine name is only read when the device is not reported as a pad; a failing uname
        // gives false.
        if (device.compareSystemVersion("3.2") < 0 || !device.isPad()) {
            struct utsname name {};
            answer = uname(&name) == 0 && std::string_view(name.machine) == "iPhone3,1";
        }
        facts.iPhone4 = answer;
        facts.iPhone4Known = true;
    }
    return facts.iPhone4;
}

// Clears the cache so that the next isRetinaDisplay and isIPhone4 calls recompute from the current
// device profile.
void ZyUtils::forgetDeviceFacts() {
    DeviceFacts& facts = deviceFacts();
    std::lock_guard guard(facts.mutex);
    facts.scale = 0;
    facts.iPhone4Known = false;
    facts.iPhone4 = false;
}

int ZyUtils::orientation() {
    int o = DeviceProfile::current().orientation;
    // An unknown orientation reads as portrait.
    return o == OrientationUnknown ? OrientationPortrait : o;
}

bool ZyUtils::isOrientationLandscape() {
    int o = orientation();
    return o == OrientationLandscapeRight || o == OrientationLandscapeLeft;
}

bool ZyUtils::isOrientationPortait() {
    int o = orientation();
    return o == OrientationPortrait || o == OrientationPortraitUpsideDown;
}

Rect ZyUtils::screenRect() {
    DeviceProfile device = DeviceProfile::current();
    return Rect(0, 0, device.screenWidth, device.screenHeight);
}

// Full screen width at the origin with height 44; navBarTitleViewRect takes a further 20 off the
// width.
Rect ZyUtils::navBarRect() {
    Rect r = screenRect();
    r.size.height = 44;
    return r;
}

Rect ZyUtils::navBarTitleViewRect() {
    Rect r = screenRect();
    r.size.width -= 20;
    r.size.height = 44;
    return r;
}

Size ZyUtils::navBarTitleViewSize() {
    return {screenRect().width() - 20, 44};
}

// With the status bar shown, the height loses 20, but y is 20 only when underStatusBar is asked;
// e.g. a 320x480 screen gives 0,0,320,460 or 0,20,320,460.
Rect ZyUtils::contentFrame(bool underStatusBar) {
    Rect screen = screenRect();
    bool shown = statusBarShown();
    Rect frame(0, shown ? kStatusBarHeight : 0, screen.width(),
               screen.height() - (shown ? kStatusBarHeight : 0));
    frame.origin.y = underStatusBar && shown ? kStatusBarHeight : 0;
    return frame;
}

// e.g. 100x50 in 0,0,300,200 gives 100,75; a size larger than rect gives a negative offset.
Point ZyUtils::centerSize(Size size, const Rect& rect) {
    return {rect.x() + (rect.width() - size.width) / 2, rect.y() + (rect.height() - size.height) / 2};
}

Rect ZyUtils::centerRect(const Rect& inner, const Rect& outer) {
    return Rect(centerSize(inner.size, outer), inner.size);
}

// ---- bar colours ----

static bool isClear(const Color* color) {
    // Compared by pointer, so only the shared clear colour object counts, not another colour with
    // the same components.
    return color && color == Color::clearColor().ptr();
}

// The clear colour gives style 1 and translucency; null or any other colour gives style 0, and
// barColorForColor gives null for null or clear.
int ZyUtils::barStyleForColor(const Color* color) {
    return isClear(color) ? 1 : 0;
}

RefPtr<Color> ZyUtils::barColorForColor(const Color* color) {
    if (!color || isClear(color)) return nullptr;
    return RefPtr<Color>(const_cast<Color*>(color));
}

bool ZyUtils::barTranslucencyForColor(const Color* color) {
    return isClear(color);
}

// ---- other ----

Value ZyUtils::exceptionMessage(const Value& value) {
    // Only a dictionary with both message and sourceURL is rewritten; anything else comes back
    // unchanged.
    if (!value.isDictionary()) return value;
    const Dictionary& d = value.dictionary();
    if (!d.contains("message") || !d.contains("sourceURL")) return value;
    std::string source = stringValue(d.get("sourceURL")).value_or("");
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    if (size_t slash = source.rfind('/'); slash != std::string::npos && source.size() > 1)
        source = source.substr(slash + 1);
    return Value(format("%@ at %@ (line %@)", d.get("message"), source, d.get("line")));
}

std::optional<std::string> ZyUtils::replaceString(const std::optional<std::string>& text,
                                                  std::string_view characters, std::string_view replacement) {
    // Whole UTF-8 sequences are compared, so each listed character, ASCII or not, becomes the full
    // replacement; e.g. "café" with characters "é" and replacement "e" gives "cafe". With no match
    // the input comes back unchanged, and nullopt stays nullopt.
    if (!text) return std::nullopt;
    auto inSet = [&](std::string_view cp) {
        for (size_t i = 0; i < characters.size();) {
            std::string_view c = codePointAt(characters, i);
            if (c == cp) return true;
            i += c.size();
        }
        return false;
    };
    std::string out;
    bool replaced = false;
    for (size_t i = 0; i < text->size();) {
        std::string_view cp = codePointAt(*text, i);
        if (inSet(cp)) {
            out += replacement;
            replaced = true;
        } else {
            out += cp;
        }
        i += cp.size();
    }
    return replaced ? out : *text;
}

std::string ZyUtils::createUUID() {
    std::random_device device;
    unsigned char bytes[16];
    // Each 32-bit draw from random_device fills four bytes, low byte first.
    for (int i = 0; i < 16; i += 4) {
        uint32_t r = device();
        for (int j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<unsigned char>(r >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    // Uppercase hex in 8-4-4-4-12 groups, with a dash before bytes 4, 6, 8 and 10.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string ZyUtils::UTCDateForDate(Date date) {
    // A date that is no number of seconds (an invalid script date), or lies beyond what the
    // calendar functions take, reads as the epoch.
    if (!std::isfinite(date.seconds) || std::fabs(date.seconds) > 1e15) date.seconds = 0;
    double whole = std::floor(date.seconds);
    // Milliseconds are floored, so 1.9996 s gives 999, and -0.5 s becomes second -1 with 500 ms.
    int millis = static_cast<int>(std::floor((date.seconds - whole) * 1000));
    if (millis > 999) millis = 999;
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    // gmtime_r gives UTC, so the offset is a fixed +0000; e.g. 0.25 s ends in ".250+0000".
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+0000", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buffer;
}

std::string ZyUtils::UTCDate() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return UTCDateForDate(Date{static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9});
}

std::optional<Date> ZyUtils::dateForUTCDate(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss.SSS+0000, exactly.
    static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.ddd+0000";
    if (text.size() != shape.size()) return std::nullopt;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
    }
    auto number = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v * 10 + (text[at + i] - '0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = number(0, 4) - 1900;
    tm.tm_mon = number(5, 2) - 1;
    tm.tm_mday = number(8, 2);
    tm.tm_hour = number(11, 2);
    tm.tm_min = number(14, 2);
    tm.tm_sec = number(17, 2);
    // A seconds value of 60 is let through for a leap second.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    std::tm check = tm;
    // timegm normalises a copy; a changed day means the date did not exist, e.g. day 31 of a
    // 30-day month rolls into the next month.
    std::time_t t = timegm(&check);
    if (check.tm_mday != tm.tm_mday) return std::nullopt; // 31 February and the like
    return Date{static_cast<double>(t) + number(20, 3) / 1000.0};
}

void ZyUtils::queueAnalytics(const Value& type, const Value& name, const Value& data) {
    // Nil arguments are replaced by null before going into the posted dictionary, which is sent
    // without a sender.
    auto orNull = [](const Value& v) { return v.isNil() ? Value::null() : v; };
    NotificationCenter::defaultCenter().post(
        "ZyAnalytics", nullptr,
        Value(Dictionary::create({{"type", orNull(type)}, {"name", orNull(name)}, {"data", orNull(data)}})));
}

} // namespace zy
