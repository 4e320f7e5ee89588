/*
 * A layout length tagged by its kind, with factories and ready-made constants for the undefined
 * and auto lengths.
 */
#pragma once

#include <cstdint>

namespace zy {

enum ZyDimensionType : int32_t {
    DimensionUndefined = 0,
    DimensionPixels = 1,
    DimensionAuto = 2,
    DimensionPercent = 3,
};

// One layout length: points for pixels, a fraction for percent (50% is 0.5), 0 otherwise.
struct ZyDimension {
    // Held as a plain integer, so any value can be stored, not only the enum's.
    int32_t type = DimensionUndefined;
    float value = 0;

    static constexpr ZyDimension undefined() { return {DimensionUndefined, 0}; }
    static constexpr ZyDimension autoSize() { return {DimensionAuto, 0}; }
    static constexpr ZyDimension pixels(float v) { return {DimensionPixels, v}; }
    static constexpr ZyDimension percent(float fraction) { return {DimensionPercent, fraction}; }

    // Compares both kind and value, so pixels(0) differs from undefined() and percent(0.5) differs
    // from pixels(0.5).
    bool operator==(const ZyDimension&) const = default;
};

inline constexpr ZyDimension ZyDimensionUndefined{DimensionUndefined, 0};
inline constexpr ZyDimension ZyDimensionAuto{DimensionAuto, 0};

} // namespace zy
