#pragma once

#include <curl/curl.h>

#include <string>

namespace zybench {

// One libcurl easy handle that gathers each reply's body in m_body, kept for the whole run so
// its connection stays open: the bare floor the HTTP benchmarks compare against.
class CurlEasy {
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

protected:
    CURL* m_easy = nullptr;
    std::string m_body;
};

} // namespace zybench
