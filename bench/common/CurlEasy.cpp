/*
 * Sets up one easy handle whose reply bodies are appended to m_body by append below, with NOSIGNAL
 * so libcurl never uses signals.
 */
#include "CurlEasy.h"

namespace zybench {

namespace {

size_t append(char* data, size_t size, size_t count, void* into) {
    // Returning size times count reports every byte taken; a smaller count would make libcurl fail
    // the transfer.
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

} // namespace

CurlEasy::CurlEasy() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_easy = curl_easy_init();
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_body);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
}

CurlEasy::~CurlEasy() {
    curl_easy_cleanup(m_easy);
}

} // namespace zybench
