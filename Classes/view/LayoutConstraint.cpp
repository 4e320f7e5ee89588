/*
 * Turns a layout record into a view's size, position and autoresizing mask. ApplyLayoutToView
 * calls SizeFromLayout first; it writes the flexible width and height bits into the mask.
 * PositionFromLayout then reads those bits to decide which margins become flexible, so the two
 * must run in that order on the same mask. The optional sizer, a view's proxy, can supply auto
 * sizes and overrule width, height and mask. Dimensions that are neither pixels nor percent count
 * as absent.
 */
#include "Classes/view/LayoutConstraint.h"

#include "Classes/runtime/ZyUtils.h"
#include "Classes/view/ZyUIView.h"
#include "Classes/view/ZyViewProxy.h"
#include "platform/base/Log.h"
#include "platform/ui/View.h"

#include <cmath>

namespace zy {

ZyDimension DimensionFromValue(const Value& value) {
    ZyDimension dimension = ZyUtils::dimensionValue(value);
    // NaN and infinities become 0 pixels; finite values pass unchanged, whatever their type.
    if (!std::isfinite(dimension.value)) return ZyDimension::pixels(0);
    return dimension;
}

float ResolveDimension(const ZyDimension& dimension, float span) {
    // A percent value is a fraction: 0.5 against a span of 320 gives 160.
    if (dimension.type == DimensionPixels) return dimension.value;
    if (dimension.type == DimensionPercent) return dimension.value * span;
    return 0;
}

float RemainingSpanAfterMargins(const ZyDimension& first, const ZyDimension& second, float span) {
    // Left 10 pixels and right 0.2 of a span of 200 leave 200 - (10 + 40) = 150.
    return span - (ResolveDimension(first, span) + ResolveDimension(second, span));
}

Size SizeFromLayout(const LayoutConstraint& c, LayoutAutosizing* sizer, float parentWidth, float parentHeight,
                    unsigned* mask) {
    // Only the two flexible size bits are cleared first, so other bits the caller passed in
    // survive.
    if (mask) *mask &= ~unsigned(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto flexible = [mask](unsigned flag) {
        if (mask) *mask |= flag;
    };

    float width;
    if (c.width.type == DimensionPixels || c.width.type == DimensionPercent) {
        width = ResolveDimension(c.width, parentWidth);
    } else {
        // Without a fixed width the view fills between its margins: parent 300, left 10, right
        // unset gives 290. Only an auto width asks the sizer; with no answer, the width stays that
        // fill and is marked flexible.
        width = RemainingSpanAfterMargins(c.left, c.right, parentWidth);
        std::optional<float> answer;
        if (c.width.type == DimensionAuto && sizer) answer = sizer->autoWidthForWidth(width);
        if (answer)
            width = *answer;
        else
            flexible(ui::AutoresizingFlexibleWidth);
    }
    // The sizer may replace the width; nullopt keeps it.
    if (sizer) width = sizer->verifyWidth(width).value_or(width);

    float height;
    std::optional<float> autoHeight;
    // Asked after the width is final, so the auto height can depend on it.
    if (c.height.type == DimensionAuto && sizer) autoHeight = sizer->autoHeightForWidth(width);
    if (c.height.type == DimensionPixels || c.height.type == DimensionPercent) {
        height = ResolveDimension(c.height, parentHeight);
    } else if (autoHeight) {
        height = *autoHeight;
    } else {
        height = RemainingSpanAfterMargins(c.top, c.bottom, parentHeight);
        flexible(ui::AutoresizingFlexibleHeight);
    }
    if (sizer) height = sizer->verifyHeight(height).value_or(height);

    // Minimums are applied after the sizer's checks, so the sizer cannot go below them.
    if (height < c.minimumHeight) height = c.minimumHeight;
    if (width < c.minimumWidth) width = c.minimumWidth;
    // The sizer gets the last word on the mask.
    if (mask && sizer) *mask = sizer->verifyAutoresizing(*mask).value_or(*mask);
    return Size{width, height};
}

namespace {

// One axis of PositionFromLayout.
float placeOnAxis(const ZyDimension& center, const ZyDimension& leading, const ZyDimension& trailing,
                  float size, float anchor, float span, bool sizeFlexible, unsigned leadingFlag,
                  unsigned trailingFlag, unsigned* mask) {
    // A centre is used only when the size on this axis is fixed; otherwise the margins place the
    // view.
    if (!sizeFlexible && (center.type == DimensionPixels || center.type == DimensionPercent))
        return ResolveDimension(center, span);
    float sum = 0;
    int count = 0;
    if (leading.type == DimensionPixels || leading.type == DimensionPercent) {
        sum += ResolveDimension(leading, span);
        ++count;
    } else if (!sizeFlexible) {
        *mask |= leadingFlag;
    }
    if (trailing.type == DimensionPixels || trailing.type == DimensionPercent) {
        // The trailing margin is turned into a leading edge: span 300, size 100, right 40 gives
        // 160.
        sum += span - size - ResolveDimension(trailing, span);
        ++count;
    } else if (!sizeFlexible) {
        *mask |= trailingFlag;
    }
    // The leading edges are averaged, then shifted to the anchor: left 20 and right 40 in a span
    // of 300 with size 100 give (20 + 160) / 2 = 90, plus 0.5 × 100 = 140.
    if (count > 0) return sum / count + anchor * size;
    // With neither margin the view is centred: span 300, size 100 and anchor 0.5 give 150;
    // computed in double.
    return static_cast<float>(double(span) * 0.5 + double(size) * (double(anchor) - 0.5));
}

} // namespace

Point PositionFromLayout(const LayoutConstraint& c, float width, float height, float anchorX, float anchorY,
                         float parentWidth, float parentHeight, unsigned* mask) {
    // A local mask lets the margin logic run when the caller passes none.
    unsigned scratch = 0;
    if (!mask) mask = &scratch;
    *mask &= ~unsigned(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                       ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    // These bits come from SizeFromLayout; called alone, the position sees whatever the caller put
    // in the mask.
    bool widthFlexible = *mask & ui::AutoresizingFlexibleWidth;
    bool heightFlexible = *mask & ui::AutoresizingFlexibleHeight;
    float x = placeOnAxis(c.centerX, c.left, c.right, width, anchorX, parentWidth, widthFlexible,
                          ui::AutoresizingFlexibleLeftMargin, ui::AutoresizingFlexibleRightMargin, mask);
    float y = placeOnAxis(c.centerY, c.top, c.bottom, height, anchorY, parentHeight, heightFlexible,
                          ui::AutoresizingFlexibleTopMargin, ui::AutoresizingFlexibleBottomMargin, mask);
    return Point{x, y};
}

void ApplyLayoutToView(const LayoutConstraint* constraint, ui::View& view, const Rect& bounds) {
    // Without a record the view is left untouched.
    if (!constraint) {
        log("[ERROR] Trying to constraint a view without a proxy's layout.");
        return;
    }
    unsigned mask = 0;
    RefPtr<ZyViewProxy> proxy;
    // Only a ZyUIView has a proxy; any other view is sized with no sizer.
    if (auto* native = dynamic_cast<ZyUIView*>(&view)) proxy = native->viewProxy();
    auto w = static_cast<float>(bounds.width()), h = static_cast<float>(bounds.height());
    Size size = SizeFromLayout(*constraint, proxy.get(), w, h, &mask);
    Point anchor = view.layer().anchorPoint();
    Point position =
        PositionFromLayout(*constraint, static_cast<float>(size.width), static_cast<float>(size.height),
                           static_cast<float>(anchor.x), static_cast<float>(anchor.y), w, h, &mask);
    view.setAutoresizingMask(mask);
    // The position is relative to the rectangle's origin, so that origin is added.
    view.setCenter(Point{position.x + bounds.x(), position.y + bounds.y()});
    // The bounds keep a zero origin; only the size changes.
    view.setBounds(Rect(Point{}, size));
}

} // namespace zy
