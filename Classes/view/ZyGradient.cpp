/*
 * Script-facing gradient whose setters check their input without the lock, then store under m_lock
 * and drop the cached platform gradient when colours or type change. Painting takes a Snapshot
 * under that lock, building the cached gradient on the way if needed. It then resolves points and
 * radii against the painted bounds outside the lock. Points and radii stay dimensions until then,
 * so percentages follow the rectangle being painted.
 */
#include "Classes/view/ZyGradient.h"

#include "Classes/runtime/ZyColor.h"
#include "Classes/runtime/ZyUtils.h"
#include "Classes/support/ArgumentErrors.h"
#include "platform/base/ClassRegistry.h"
#include "platform/render/Painter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <strings.h>

namespace zy {

// Type and the backfill flags are readable script properties; every setter is reachable under its
// selector name.
ZY_REGISTER_CLASS(ZyGradient, [](ClassBuilder<ZyGradient>& c) {
    c.property("type", &ZyGradient::type)
        .property("backfillStart", &ZyGradient::backfillStart)
        .property("backfillEnd", &ZyGradient::backfillEnd)
        .method("setType:", &ZyGradient::setType)
        .method("setColors:", &ZyGradient::setColors)
        .method("setStartPoint:", &ZyGradient::setStartPoint)
        .method("setEndPoint:", &ZyGradient::setEndPoint)
        .method("setStartRadius:", &ZyGradient::setStartRadius)
        .method("setEndRadius:", &ZyGradient::setEndRadius)
        .method("setBackfillStart:", &ZyGradient::setBackfillStart)
        .method("setBackfillEnd:", &ZyGradient::setBackfillEnd);
})

namespace {

// Marks an entry given no offset; a real offset is clamped to 0..1, so it can never equal this.
constexpr float kNoOffset = -1.0f;
constexpr const char* kColorsDetail = "Colors must be an array of colors or objects with a color property";

// The size check rejects a std::string that carries a NUL after a matching prefix, which
// strcasecmp on c_str alone would not see.
bool sameText(const std::string& text, const char* word) {
    return strcasecmp(text.c_str(), word) == 0 && text.size() == std::char_traits<char>::length(word);
}

// A radius in pixels; a percentage is a fraction of half the diagonal.
double radiusOf(const ZyDimension& radius, double halfDiagonal, double otherwise) {
    if (radius.type == DimensionPixels) return radius.value;
    if (radius.type == DimensionPercent) return radius.value * halfDiagonal;
    // Any other dimension type takes the caller's default: 0 for the start radius, the
    // half-diagonal for the end.
    return otherwise;
}

} // namespace

// Copies of everything paint needs, so drawing runs without holding m_lock.
struct ZyGradient::Snapshot {
    RefPtr<Gradient> gradient;
    Type type = Linear;
    ZyDimension startX, startY, endX, endY;
    ZyDimension startRadius, endRadius;
    unsigned extend = GradientExtendNone;
};

// An existing gradient is returned as is, not rebuilt; without a proxy the new one gets an empty
// execution context.
RefPtr<ZyGradient> ZyGradient::gradientFromObject(const Value& value, ZyProxy* proxy) {
    if (auto* gradient = value.objectAs<ZyGradient>()) return gradient;
    if (!value.isDictionary()) return nullptr;
    EvaluatorRef context = proxy ? proxy->executionContext() : EvaluatorRef();
    Ref<ZyGradient> made = ZyProxy::make<ZyGradient>(context.get());
    made->initWithProperties(value);
    return made;
}

std::string ZyGradient::type() const {
    // Any type other than Radial reads as "linear".
    return gradientType() == Radial ? "radial" : "linear";
}

ZyGradient::Type ZyGradient::gradientType() const {
    std::lock_guard guard(m_lock);
    return m_type;
}

void ZyGradient::setType(const Value& value) {
    // Reports are made without the lock: off the main thread they raise.
    if (!value.isString()) {
        throwException(kInvalidTypeReason, typeDetail("String", value.typeName()), ZY_ERROR_LOCATION);
        return;
    }
    // Both words are tested; they differ, so at most one matches.
    std::optional<Type> type;
    if (sameText(value.string(), "linear")) type = Linear;
    if (sameText(value.string(), "radial")) type = Radial;
    if (!type) {
        throwException(kInvalidTypeReason, "Must be either 'linear' or 'radial'", ZY_ERROR_LOCATION);
        return;
    }
    std::lock_guard guard(m_lock);
    m_cachedGradient = nullptr;
    m_type = *type;
}

void ZyGradient::setColors(const Value& value) {
    if (!value.isArray()) {
        throwException(kInvalidTypeReason, typeDetail("Array", value.typeName()), ZY_ERROR_LOCATION);
        return;
    }
    // The whole list is read before anything changes, so a bad entry leaves the old one.
    const Array& given = value.array();
    // Colours and offsets gather in locals, and the fields stay untouched until every entry has
    // passed.
    std::vector<Ref<Color>> colors;
    std::vector<float> offsets;
    colors.reserve(given.size());
    offsets.reserve(given.size());
    size_t defined = 0;
    for (const Value& entry : given) {
        float offset = kNoOffset;
        Value colorValue = entry;
        if (entry.isDictionary()) {
            // A dictionary entry gives its offset from "offset" (kNoOffset when absent) and its
            // colour from "color"; any other entry is itself the colour.
            offset = ZyUtils::floatValue("offset", entry, kNoOffset);
            colorValue = entry.dictionary().get("color");
        }
        RefPtr<ZyColor> color = ZyUtils::colorValue(colorValue);
        // A pattern has no colour to blend: it counts as an unknown colour.
        if (!color || !color->color() || color->color()->isPattern()) {
            throwException(kInvalidTypeReason, kColorsDetail, ZY_ERROR_LOCATION);
            return;
        }
        // Example: an offset of 1.4 is stored as 1.0 and counted in defined, while an entry
        // without one stays -1 and is not counted.
        if (offset != kNoOffset) {
            offset = std::clamp(offset, 0.0f, 1.0f);
            ++defined;
        }
        colors.push_back(Ref<Color>(*color->color()));
        offsets.push_back(offset);
    }
    // Grows the offset array before the copy below writes given.size() entries from its start; it
    // takes the non-recursive lock itself, so it must run before the guard.
    ensureOffsetArraySize(given.size());
    std::lock_guard guard(m_lock);
    m_colorValues = std::move(colors);
    std::copy(offsets.begin(), offsets.end(), m_colorOffsets.begin());
    // An empty array clears the colours, so cachedGradient returns null and paint draws nothing.
    m_offsetsDefined = defined;
    m_cachedGradient = nullptr;
}

// After the first write the same point object is reused and given the new value.
void ZyGradient::setPoint(RefPtr<ZyPoint>& point, const Value& value) {
    std::lock_guard guard(m_lock);
    if (point)
        point->setValues(value);
    else
        point = ZyPoint::create(value);
}

void ZyGradient::setStartPoint(const Value& value) {
    setPoint(m_startPoint, value);
}

void ZyGradient::setEndPoint(const Value& value) {
    setPoint(m_endPoint, value);
}

void ZyGradient::setStartRadius(const Value& value) {
    // The dimension is converted from the script value before storeLocked takes the lock.
    storeLocked(m_startRadius, ZyUtils::dimensionValue(value));
}

void ZyGradient::setEndRadius(const Value& value) {
    storeLocked(m_endRadius, ZyUtils::dimensionValue(value));
}

bool ZyGradient::backfillStart() const {
    std::lock_guard guard(m_lock);
    return m_backfillStart;
}

bool ZyGradient::backfillEnd() const {
    std::lock_guard guard(m_lock);
    return m_backfillEnd;
}

void ZyGradient::setBackfillStart(const Value& value) {
    storeLocked(m_backfillStart, ZyUtils::boolValue(value));
}

void ZyGradient::setBackfillEnd(const Value& value) {
    storeLocked(m_backfillEnd, ZyUtils::boolValue(value));
}

// Entries past count are kept but never read, since building the gradient reads only as many
// offsets as there are colours.
void ZyGradient::ensureOffsetArraySize(size_t count) {
    std::lock_guard guard(m_lock);
    if (m_colorOffsets.size() < count) m_colorOffsets.resize(count, kNoOffset);
}

RefPtr<Gradient> ZyGradient::cachedGradient() {
    std::lock_guard guard(m_lock);
    return cachedGradientLocked();
}

RefPtr<Gradient> ZyGradient::cachedGradientLocked() {
    // With no colours, null is returned and nothing is cached, so every later call checks again.
    if (m_cachedGradient || m_colorValues.empty()) return m_cachedGradient;
    size_t count = m_colorValues.size();
    // The offsets count only when every colour has one; otherwise the colours are spread.
    bool useOffsets = m_offsetsDefined == count;
    std::vector<GradientStop> stops;
    stops.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Example: three colours without offsets on all of them give stops at 0, 0.5 and 1; a
        // single colour sits at 0.
        double offset = useOffsets ? m_colorOffsets[i] : count > 1 ? double(i) / double(count - 1) : 0.0;
        stops.push_back(GradientStop::make(offset, m_colorValues[i].get()));
    }
    m_cachedGradient = Gradient::create(std::move(stops));
    return m_cachedGradient;
}

void ZyGradient::clearCache() {
    std::lock_guard guard(m_lock);
    m_cachedGradient = nullptr;
}

ZyGradient::Snapshot ZyGradient::snapshot() {
    std::lock_guard guard(m_lock);
    Snapshot s;
    // The cached gradient is built here under the same lock, so the colours and offsets cannot
    // change halfway through.
    s.gradient = cachedGradientLocked();
    s.type = m_type;
    // Without a point the snapshot keeps default-constructed dimensions for pointInBounds to
    // resolve.
    if (m_startPoint) {
        s.startX = m_startPoint->xDimension();
        s.startY = m_startPoint->yDimension();
    }
    if (m_endPoint) {
        s.endX = m_endPoint->xDimension();
        s.endY = m_endPoint->yDimension();
    }
    s.startRadius = m_startRadius;
    s.endRadius = m_endRadius;
    // Each backfill flag adds its extend bit; with neither set the painter gets
    // GradientExtendNone.
    s.extend = (m_backfillStart ? GradientExtendBefore : 0u) | (m_backfillEnd ? GradientExtendAfter : 0u);
    return s;
}

void ZyGradient::paint(Painter& painter, const Rect& bounds) {
    Snapshot s = snapshot();
    // No colours means nothing is painted.
    if (!s.gradient) return;
    if (s.type == Linear) {
        Point start = ZyUtils::pointInBounds(s.startX, s.startY, bounds, {0, 0});
        Point end = ZyUtils::pointInBounds(s.endX, s.endY, bounds, {0, 1});
        painter.fillLinearGradient(bounds, *s.gradient, start, end, s.extend);
        return;
    }
    // Example: 300 by 400 bounds give a hypotenuse of 500 and a half-diagonal of 250, the distance
    // from the centre to each corner.
    double halfDiagonal = std::hypot(bounds.width(), bounds.height()) / 2;
    double startRadius = radiusOf(s.startRadius, halfDiagonal, 0);
    double endRadius = radiusOf(s.endRadius, halfDiagonal, halfDiagonal);
    // Both centres use the same fallback, so a radial gradient without points is concentric.
    Point startCentre = ZyUtils::pointInBounds(s.startX, s.startY, bounds, {0.5, 0.5});
    Point endCentre = ZyUtils::pointInBounds(s.endX, s.endY, bounds, {0.5, 0.5});
    painter.fillRadialGradient(bounds, *s.gradient, startCentre, startRadius, endCentre, endRadius, s.extend);
}

} // namespace zy
