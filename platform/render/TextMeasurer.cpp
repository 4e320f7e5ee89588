/*
 * Keeps the process-wide measurer in a function-local static. The first call to shared() creates a
 * Pango measurer when none has been set, including after a null has been set.
 */
#include "platform/render/TextMeasurer.h"

#include "platform/render/PangoTextMeasurer.h"

namespace zy {

namespace {
RefPtr<TextMeasurer>& sharedSlot() {
    static RefPtr<TextMeasurer> slot;
    return slot;
}
} // namespace

TextMeasurer& TextMeasurer::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = adoptRef(new PangoTextMeasurer);
    return *slot;
}

void TextMeasurer::setShared(RefPtr<TextMeasurer> measurer) {
    sharedSlot() = std::move(measurer);
}

} // namespace zy
