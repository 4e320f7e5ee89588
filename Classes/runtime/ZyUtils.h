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

class ZyColor;
class ZyProxy;

// The conversions and device questions under the one name scripts and native modules call:
// each group lives in Classes/support by what it is for (ValueReading, ColorFontReading,
// UrlReading, ImageReading, DeviceChecks, TextAndDates); what needs the runtime is here,
// with the colour and point readings that give and take the value proxies ZyColor and ZyPoint.
class ZyUtils : public ValueReading,
                public ColorFontReading,
                public UrlReading,
                public ImageReading,
                public DeviceChecks,
                public TextAndDates {
public:
    ZyUtils() = delete;

    // A ZyColor unchanged; text (or a number's text) through ZyColor::colorNamed; null for
    // anything else and for text that names no colour.
    static RefPtr<ZyColor> colorValue(const Value& value);
    // The colour of one key, as ValueReading's keyed readings do: null is taken as no colour
    // (null); text that names a colour is taken; anything else, a ZyColor included, is
    // missing.
    static RefPtr<ZyColor> colorValue(const std::string& key, const Value& properties, RefPtr<ZyColor> def,
                                      bool* exists = nullptr);
    static RefPtr<ZyColor> colorValue(const std::string& key, const Value& properties);

    // As ValueReading's, and a ZyPoint gives its platform point, or its dimensions inside
    // bounds.
    using ValueReading::pointValue;
    static Point pointValue(const Value& value);
    static Point pointValue(const Value& value, const Rect& bounds, const Point& defaultOffset);

    // The bytes of an embedded application script named by a file URL in the resources (or a
    // URL whose scheme begins with "app"), or null. "app.js" at the top of the resources is
    // the script of key app_js (ApplicationRouting).
    static RefPtr<Data> loadAppResource(const URL& url);

    static void queueAnalytics(const Value& type, const Value& name, const Value& data);

    // A new empty temporary file with the extension, as a file object (ZyFile) that removes it
    // when released; null on error. Files live in the services layer, which installs the maker.
    using TempFileMaker = RefPtr<ZyProxy> (*)(const std::string& extension);
    static void installTempFileMaker(TempFileMaker maker);
    static RefPtr<ZyProxy> createTempFile(const std::string& extension);
};

} // namespace zy
