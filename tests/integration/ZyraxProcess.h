#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The folder of the scripts these tests start.
inline const std::string kScripts = std::string(ZY_SOURCE_DIR) + "/tests/integration/scripts/";

// Runs build/bin/zyrax with its standard output and error read line by line.
class ZyraxProcess {
public:
    // environment: extra "NAME=value" entries; "NAME" alone removes the variable.
    ZyraxProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
    ~ZyraxProcess();
    ZyraxProcess(const ZyraxProcess&) = delete;
    ZyraxProcess& operator=(const ZyraxProcess&) = delete;

    // Reads until a line contains the text; false at the end of the output (or, as a safety
    // net against a hanging program, after a long time).
    bool waitForLine(std::string_view text);
    void signal(int signal);
    // Reads the rest of the output and gives the exit status (-1 when it did not exit).
    int wait();
    const std::vector<std::string>& lines() const { return m_lines; }
    int pid() const { return m_pid; }
    std::string output() const;
    // What a script logged as "'tag: message' at ..." in its "[ERROR]" and "[WARN]" lines, in
    // order; others, when given, receives those lines that carry no such message.
    std::vector<std::string> announced(std::string_view tag,
                                       std::vector<std::string>* others = nullptr) const;

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);
    int m_pid = -1;
    int m_fd = -1;
    std::string m_partial;
    std::vector<std::string> m_lines;
    int m_status = -1;
    bool m_waited = false;
};

// The arguments of a run with its data under folder/data, driven by the commands (written to
// folder/commands), then the extra ones.
std::vector<std::string> drivenRun(const std::filesystem::path& folder, const std::string& commands,
                                   const std::vector<std::string>& extra = {});
