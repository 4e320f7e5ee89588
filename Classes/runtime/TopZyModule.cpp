#include "Classes/runtime/TopZyModule.h"

#include "Classes/runtime/ZyHost.h"
#include "Classes/support/BuildInfo.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/URL.h"

namespace zy {

// Not a module that names can make: only the namespace object makes it.
ZY_REGISTER_CLASS(TopZyModule, [](ClassBuilder<TopZyModule>& c) {
    c.property("version", &TopZyModule::version)
        .property("buildDate", &TopZyModule::buildDate)
        .property("buildHash", &TopZyModule::buildHash)
        .property("userAgent", &TopZyModule::userAgent)
        .method("include:", &TopZyModule::include);
})

std::string TopZyModule::version() const {
    return build::kVersion;
}

std::string TopZyModule::buildDate() const {
    return build::kBuildDate;
}

std::string TopZyModule::buildHash() const {
    return build::kBuildHash;
}

std::string TopZyModule::userAgent() const {
    RefPtr<ZyHost> host = this->host();
    return host ? host->userAgent() : std::string();
}

void TopZyModule::include(const Value& args) {
    if (!args.isArray()) return;
    RefPtr<URL> base = baseURL();
    // The script runs in the context that called include.
    EvaluatorRef context = executionContext();
    if (!context) context = pageContext();
    if (!context) return;
    std::string directory = base ? base->path() : std::string();
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    for (const Value& name : args.array()) {
        if (!name.isString()) continue;
        std::string path = URL::removeDotSegments(directory + "/" + name.string());
        context->evalFile(URL::fileURL(path)->absoluteString());
    }
}

} // namespace zy
