#pragma once

#include "Classes/runtime/ZyModule.h"

#include <string>

namespace zy {

// The module behind the namespace object's own members.
class TopZyModule final : public ZyModule {
    ZY_OBJECT(TopZyModule, ZyModule)
public:
    TopZyModule() = default;

    std::string version() const;
    std::string buildDate() const;
    std::string buildHash() const;
    // The host's user agent.
    std::string userAgent() const;
    // The viewer's canvas server root URL; read-only for scripts.
    std::string canvasServerURL() const;
    // Evaluates each named script, in order, relative to the base URL, in the calling context.
    void include(const Value& args);
};

} // namespace zy
