#pragma once

#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zy::test {

// A fresh folder under /tmp holding a "bundle" folder, which the main bundle points to while
// this lives; the earlier bundle comes back and the folder goes when it goes.
class TempBundle {
public:
    explicit TempBundle(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        m_root = pattern;
        std::filesystem::create_directories(bundle());
        m_previous = Bundle::main().resourcePath();
        Bundle::main().setResourcePath(bundle());
    }
    ~TempBundle() {
        Bundle::main().setResourcePath(m_previous);
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    TempBundle(const TempBundle&) = delete;
    TempBundle& operator=(const TempBundle&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path bundle() const { return m_root / "bundle"; }

private:
    std::filesystem::path m_root;
    std::filesystem::path m_previous;
};

} // namespace zy::test
