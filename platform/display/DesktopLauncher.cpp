/*
 * Opens URLs with the desktop's default application through GIO. Each launch call runs on a thread
 * of its own, which is kept in the list under the mutex, and the destructor joins every thread it
 * finds there.
 */
#include "platform/display/DesktopLauncher.h"

#include "platform/base/Log.h"
#include "platform/foundation/URL.h"

#include <gio/gio.h>

namespace zy::display {

DesktopLauncher::~DesktopLauncher() {
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(m_mutex);
        // The list is taken under the lock and joined outside it, so a thread is never joined
        // while the mutex is held.
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

bool DesktopLauncher::hasDefaultHandler(const std::string& url) {
    std::string scheme(URL::schemeOf(url));
    if (scheme.empty()) return false;
    // GIO hands back a reference that this code owns, and it is released at once because only its
    // presence matters.
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!info) return false;
    g_object_unref(info);
    return true;
}

void DesktopLauncher::launch(const std::string& url) {
    std::lock_guard guard(m_mutex);
    m_threads.emplace_back([url] { launchNow(url); });
}

void DesktopLauncher::launchNow(const std::string& url) {
    if (!hasDefaultHandler(url)) {
        log("[DEBUG] no desktop application opens %@", url);
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        log("[WARN] the desktop could not open %@: %@", url,
            std::string(error ? error->message : "unknown error"));
        if (error) g_error_free(error);
    }
}

} // namespace zy::display
