#include "Classes/runtime/TopZyModule.h"

#include "Classes/runtime/ZyHost.h"
#include "Classes/support/BuildInfo.h"
#include "Classes/support/CanvasServerSetting.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/URL.h"

#include <filesystem>
#include <optional>

namespace zy {

// Not a module that names can make: only the namespace object makes it.
ZY_REGISTER_CLASS(TopZyModule, [](ClassBuilder<TopZyModule>& c) {
    c.property("version", &TopZyModule::version)
        .property("buildDate", &TopZyModule::buildDate)
        .property("buildHash", &TopZyModule::buildHash)
        .property("userAgent", &TopZyModule::userAgent)
        .property("canvasServerURL", &TopZyModule::canvasServerURL)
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

std::string TopZyModule::canvasServerURL() const {
    return CanvasServerSetting::url();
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
    // A script in the bundle includes from anywhere in it; one elsewhere only from its own
    // folder. Both lexically and once links are followed, as for require and the start page.
    std::filesystem::path bundle = Bundle::main().resourcePath();
    std::filesystem::path root = directory.empty() ? bundle : std::filesystem::path(directory);
    if (Bundle::containedPath(bundle, std::filesystem::path(directory).lexically_relative(bundle).string()))
        root = bundle;
    for (const Value& name : args.array()) {
        if (!name.isString()) continue;
        std::filesystem::path path = URL::removeDotSegments(directory + "/" + name.string());
        std::string relative = path.lexically_relative(root).string();
        std::optional<std::filesystem::path> inside;
        if (!relative.empty() && *std::filesystem::path(relative).begin() != "..")
            inside = Bundle::containedPath(root, relative);
        if (!inside) {
            throwException("Zy.include takes only files inside the application bundle", name.string());
            return;
        }
        context->includeFile(URL::fileURL(inside->string())->absoluteString());
    }
}

} // namespace zy
