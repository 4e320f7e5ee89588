#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zy::test {

// The file in which a "tcp:" driver on this port keeps its token, when its XDG_RUNTIME_DIR is
// runtimeFolder (a folder of ours alone).
inline std::filesystem::path driverTokenFile(const std::filesystem::path& runtimeFolder, int port) {
    return runtimeFolder / "zyrax" / ("driver-token-" + std::to_string(port));
}

// The token as the driver's first line "auth TOKEN" needs it; "" while there is none.
inline std::string driverToken(const std::filesystem::path& runtimeFolder, int port) {
    std::ifstream in(driverTokenFile(runtimeFolder, port));
    std::string token;
    std::getline(in, token);
    return token;
}

// An environment variable set (or, given none, unset) while this lives, as it was afterwards:
// drivers opened in this process read XDG_RUNTIME_DIR and TMPDIR.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* was = std::getenv(name)) m_previous = was;
        set(value);
    }
    ~ScopedVariable() { set(m_previous); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            setenv(m_name.c_str(), value->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    std::string m_name;
    std::optional<std::string> m_previous;
};

} // namespace zy::test
