#pragma once

#include "Classes/support/ZyDimension.h"
#include "platform/base/Value.h"
#include "platform/render/Geometry.h"

#include <cstdint>
#include <optional>

namespace zy {

namespace ui {
class View;
}

enum LayoutStyle : int32_t {
    LayoutAbsolute = 0,
    LayoutVertical = 1,
    LayoutHorizontal = 2,
};

// The layout record of a view proxy: every length a script gave it, and how it arranges its
// children. Horizontal dimensions resolve against the parent's width, vertical ones against
// its height.
struct LayoutConstraint {
    ZyDimension centerX{};
    ZyDimension left{};
    ZyDimension right{};
    ZyDimension width{};
    ZyDimension centerY{};
    ZyDimension top{};
    ZyDimension bottom{};
    ZyDimension height{};
    int32_t layout = LayoutAbsolute;
    float minimumHeight = 0;
    float minimumWidth = 0;

    bool operator==(const LayoutConstraint&) const = default;
};

// The questions a layout asks of the proxy being sized. Each answer is optional: nullopt
// means the sizer does not answer that question, and the layout goes on without it.
class LayoutAutosizing {
public:
    virtual ~LayoutAutosizing() = default;
    virtual std::optional<float> autoWidthForWidth(float) { return std::nullopt; }
    virtual std::optional<float> autoHeightForWidth(float) { return std::nullopt; }
    virtual std::optional<float> verifyWidth(float) { return std::nullopt; }
    virtual std::optional<float> verifyHeight(float) { return std::nullopt; }
    virtual std::optional<unsigned> verifyAutoresizing(unsigned) { return std::nullopt; }
};

// The one parsing rule from script values to dimensions. A length that is not finite reads
// as 0 pixels: a NaN reaching the drawing would drop the view's frame.
ZyDimension DimensionFromValue(const Value& value);

// Pixels give the value, percent the fraction of the span, undefined and auto 0.
float ResolveDimension(const ZyDimension& dimension, float span);
float RemainingSpanAfterMargins(const ZyDimension& first, const ZyDimension& second, float span);
// The size within the parent; mask, when given, gets its flexible width and height flags.
Size SizeFromLayout(const LayoutConstraint& constraint, LayoutAutosizing* sizer, float parentWidth,
                    float parentHeight, unsigned* mask);
// Where the anchor point goes, relative to the parent's origin; mask gets the margin flags.
Point PositionFromLayout(const LayoutConstraint& constraint, float width, float height, float anchorX,
                         float anchorY, float parentWidth, float parentHeight, unsigned* mask);
// Sizes, places and sets the mask of a native view inside the rectangle; the view's proxy,
// when it has one, is the sizer.
void ApplyLayoutToView(const LayoutConstraint* constraint, ui::View& view, const Rect& bounds);

} // namespace zy
