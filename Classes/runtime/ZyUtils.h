#pragma once

#include "Classes/support/ColorFontReading.h"
#include "Classes/support/DeviceChecks.h"
#include "Classes/support/ImageReading.h"
#include "Classes/support/TextAndDates.h"
#include "Classes/support/UrlReading.h"
#include "Classes/support/ValueReading.h"
#include "platform/base/Value.h"
#include "platform/foundation/URL.h"

namespace zy {

// The conversions and device questions under the one name scripts and native modules call:
// each group lives in Classes/support by what it is for (ValueReading, ColorFontReading,
// UrlReading, ImageReading, DeviceChecks, TextAndDates); what needs the runtime is here.
class ZyUtils : public ValueReading,
                public ColorFontReading,
                public UrlReading,
                public ImageReading,
                public DeviceChecks,
                public TextAndDates {
public:
    ZyUtils() = delete;

    // The bytes of an embedded application script named by a file URL in the resources (or a
    // URL whose scheme begins with "app"), or null. "app.js" at the top of the resources is
    // the script of key app_js (ApplicationRouting).
    static RefPtr<Data> loadAppResource(const URL& url);

    static void queueAnalytics(const Value& type, const Value& name, const Value& data);
};

} // namespace zy
