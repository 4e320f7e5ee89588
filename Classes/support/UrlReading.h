#pragma once

#include "platform/base/Value.h"
#include "platform/foundation/URL.h"

#include <string>
#include <string_view>

namespace zy {

// Script text (or a URL object) as a URL the runtime may use, and query encoding.
class UrlReading {
public:
    UrlReading() = delete;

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
};

} // namespace zy
