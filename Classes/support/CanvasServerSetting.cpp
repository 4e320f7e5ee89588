/*
 * Picks the canvas server's root URL from the process-wide override, then the stored setting, then
 * the built-in default, warning once for each new bad stored value. The override and the last
 * warned value share one mutex, which is released before the settings are read.
 */
#include "Classes/support/CanvasServerSetting.h"

#include "platform/base/Log.h"
#include "platform/foundation/URL.h"

#include <mutex>

namespace zy {

namespace {

struct State {
    std::mutex mutex;
    std::optional<std::string> override;
    // The bad stored value last warned about, so that reading it again stays quiet.
    std::optional<std::string> warned;
};

// Allocated once and never deleted, so it has no destructor to run at exit.
State& state() {
    static State* shared = new State;
    return *shared;
}

} // namespace

bool CanvasServerSetting::isServerURL(std::string_view text) {
    RefPtr<URL> url = URL::create(text);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return false;
    return url->hasAuthority() && !url->host().empty();
}

void CanvasServerSetting::setOverride(std::optional<std::string> url) {
    std::lock_guard guard(state().mutex);
    state().override = std::move(url);
}

std::string CanvasServerSetting::url(const Settings& settings) {
    {
        std::lock_guard guard(state().mutex);
        if (state().override) return *state().override;
    }
    Value stored = settings.get(kSettingKey);
    if (stored.isNil()) return kDefaultURL;
    if (stored.isString() && isServerURL(stored.string())) return stored.string();
    std::string shown = stored.isString() ? stored.string() : stored.description();
    bool warn = false;
    {
        std::lock_guard guard(state().mutex);
        // Only the latest bad value is remembered, so a setting that alternates between two bad
        // values warns every time.
        warn = state().warned != shown;
        state().warned = shown;
    }
    if (warn)
        log("[WARN] %s in the settings is not an http or https URL: %s; using %s", kSettingKey, shown,
            kDefaultURL);
    return kDefaultURL;
}

} // namespace zy
