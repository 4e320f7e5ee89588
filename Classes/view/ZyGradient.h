#pragma once

#include "Classes/runtime/ZyPoint.h"
#include "Classes/runtime/ZyProxy.h"
#include "Classes/support/ZyDimension.h"
#include "platform/render/Color.h"
#include "platform/render/Geometry.h"
#include "platform/render/Gradient.h"

#include <mutex>
#include <vector>

namespace zy {

class Painter;

// A colour gradient that a view or table row paints behind its content: linear or radial,
// an ordered list of colours with optional offsets, start and end points in pixels or
// percentages of the painted area, radii for the radial kind, and flags that extend the end
// colours beyond the start and the end.
//
// Scripts set it on their threads while the main thread paints it: setters and painting take
// one lock, and painting works from a snapshot taken under it.
class ZyGradient : public ZyProxy {
    ZY_OBJECT(ZyGradient, ZyProxy)
public:
    enum Type : int32_t { Linear = 0, Radial = 1 };

    ZyGradient() = default;

    // A dictionary gives a new gradient in the proxy's execution context, given the
    // dictionary's keys through the setters; a gradient is returned unchanged; anything else
    // gives null. A setter's report is raised from here off the main thread.
    static RefPtr<ZyGradient> gradientFromObject(const Value& value, ZyProxy* proxy);

    // "radial" for a radial gradient, "linear" otherwise.
    std::string type() const;
    Type gradientType() const;
    // "linear" or "radial" in any letter case; anything else is reported and changes nothing.
    void setType(const Value& value);
    // An array of colours, or of dictionaries with "color" and "offset". Taken whole or not at
    // all: a bad entry is reported and the gradient keeps its colours. Offsets are clamped to
    // 0..1; a pattern colour counts as no colour.
    void setColors(const Value& value);
    // The first write makes a point of the value, later ones give it the value.
    void setStartPoint(const Value& value);
    void setEndPoint(const Value& value);
    void setStartRadius(const Value& value);
    void setEndRadius(const Value& value);
    bool backfillStart() const;
    bool backfillEnd() const;
    void setBackfillStart(const Value& value);
    void setBackfillEnd(const Value& value);

    // Room for at least count offsets (new ones -1, "not given"); never shrinks.
    void ensureOffsetArraySize(size_t count);
    // The platform gradient of the colour list, made on first need; null without colours.
    RefPtr<Gradient> cachedGradient();
    void clearCache();

    // Paints the gradient into the rectangle. Main thread.
    void paint(Painter& painter, const Rect& bounds);

private:
    struct Snapshot;
    Snapshot snapshot();
    RefPtr<Gradient> cachedGradientLocked();
    void setPoint(RefPtr<ZyPoint>& point, const Value& value);
    // The value is read from script before the lock is taken.
    template <typename T> void storeLocked(T& field, T value) {
        std::lock_guard guard(m_lock);
        field = std::move(value);
    }

    mutable std::mutex m_lock; // guards every field below
    Type m_type = Linear;
    RefPtr<ZyPoint> m_startPoint;
    RefPtr<ZyPoint> m_endPoint;
    ZyDimension m_startRadius;
    ZyDimension m_endRadius;
    bool m_backfillStart = false;
    bool m_backfillEnd = false;
    std::vector<Ref<Color>> m_colorValues;
    std::vector<float> m_colorOffsets; // -1 where no offset was given
    size_t m_offsetsDefined = 0;
    RefPtr<Gradient> m_cachedGradient;
};

} // namespace zy
