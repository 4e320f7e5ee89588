/*
 * Keeps a process-wide set of holder pointers and tells the shared image loader, or the installed
 * handler instead, only when that set goes from empty to non-empty or back to empty.
 */
#include "Classes/widgets/ImageLoaderHolds.h"

#include "Classes/view/ImageLoader.h"

#include <set>

namespace zy {

namespace {

std::set<const void*>& holders() {
    static std::set<const void*> all;
    return all;
}

std::function<void(bool)>& handler() {
    static std::function<void(bool)> current;
    return current;
}

void tell(bool suspended) {
    // An installed handler takes the place of the shared loader; the loader is not touched then.
    if (handler()) return handler()(suspended);
    Ref<ImageLoader> loader = ImageLoader::sharedLoader();
    if (suspended)
        loader->suspend();
    else
        loader->resume();
}

} // namespace

void ImageLoaderHolds::suspend(const void* holder) {
    // Read before inserting: a duplicate returns below without telling anyone.
    bool first = holders().empty();
    if (!holders().insert(holder).second) return;
    if (first) tell(true);
}

void ImageLoaderHolds::resume(const void* holder) {
    // A holder that held nothing erases nothing and leaves the state alone.
    if (holders().erase(holder) == 0) return;
    if (holders().empty()) tell(false);
}

bool ImageLoaderHolds::isHeldBy(const void* holder) {
    return holders().count(holder) != 0;
}

size_t ImageLoaderHolds::holderCount() {
    return holders().size();
}

void ImageLoaderHolds::setSuspendedHandler(std::function<void(bool)> handler_) {
    handler() = std::move(handler_);
}

} // namespace zy
