#pragma once

namespace zy {

// The orientation protocol of windows and the root controller. Allowed orientations are a bit
// set: bit n allows interface orientation n (1 portrait, 2 upside down, 3 landscape right,
// 4 landscape left). Main thread, but for orientationFlags, which windows keep atomically.
class ZyOrientationController {
public:
    virtual ~ZyOrientationController() = default;
    // A child's flags changed (the argument is the child; the root controller ignores it).
    virtual void childOrientationControllerChangedFlags(ZyOrientationController* child) = 0;
    virtual int orientationFlags() const = 0;
    // The parent is not owned: the root controller clears it when the window leaves its list.
    virtual ZyOrientationController* parentOrientationController() const = 0;
    virtual void setParentOrientationController(ZyOrientationController* parent) = 0;
};

} // namespace zy
