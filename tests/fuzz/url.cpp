// URL text as scripts and servers write it: absolute, or relative to a base, with escapes and
// dot segments; then the parts a URL gives and the query encoding scripts ask for. The input
// is a base, a line break, then references to resolve against it, one a line.
#include "FuzzInput.h"

#include "Classes/support/UrlReading.h"
#include "platform/base/Log.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace zy;

void parts(const URL& url) {
    url.host();
    url.path();
    url.lastPathComponent();
    Ref<URL> standard = url.standardized();
    // A URL's own text makes the same URL again, and working out its dots twice changes nothing.
    RefPtr<URL> again = URL::create(url.absoluteString());
    if (!again || !again->isEqual(url)) std::abort();
    if (standard->standardized()->absoluteString() != standard->absoluteString()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogCapture quiet;
    fuzz::Input input(data, size);
    std::string_view baseText = input.text('\n');
    RefPtr<URL> base = URL::create(baseText);
    if (base) parts(*base);
    URL::schemeOf(baseText);
    URL::lastPathComponentOf(baseText);
    // Escapes decoded after encoding give the text back.
    if (URL::percentDecode(URL::percentEncode(baseText, "-._~")) != baseText) std::abort();
    URL::removeDotSegments(baseText);
    UrlReading::encodeURIParameters(baseText);
    UrlReading::encodeQueryPart(baseText);
    for (int n = 0; !input.empty() && n < 64; ++n) {
        std::string_view reference = input.text('\n');
        if (RefPtr<URL> url = URL::create(reference, base.get())) parts(*url);
        UrlReading::toURL(Value(std::string(reference)), base.get());
    }
    return 0;
}
