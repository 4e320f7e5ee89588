#pragma once

#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zy::test {

// A fresh folder under /tmp, its own for every test (so tests run in parallel never share
// one), removed with everything in it when this goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string string() const { return m_path.string(); }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// A fresh folder under /tmp holding a "bundle" folder, which the main bundle points to while
// this lives; the earlier bundle comes back and the folder goes when it goes.
class TempBundle {
public:
    explicit TempBundle(const std::string& prefix) : m_root(prefix) {
        std::filesystem::create_directories(bundle());
        m_previous = Bundle::main().resourcePath();
        Bundle::main().setResourcePath(bundle());
    }
    ~TempBundle() { Bundle::main().setResourcePath(m_previous); }
    TempBundle(const TempBundle&) = delete;
    TempBundle& operator=(const TempBundle&) = delete;

    const std::filesystem::path& root() const { return m_root.path(); }
    std::filesystem::path bundle() const { return m_root / "bundle"; }

private:
    TempFolder m_root;
    std::filesystem::path m_previous;
};

} // namespace zy::test
