#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"

namespace zy {

// What a table action does; the numbers are part of the action record.
enum TableActionType : int32_t {
    TableActionUpdateRow = 0,
    TableActionDeleteRow = 1,
    TableActionInsertRowBefore = 2,
    TableActionInsertRowBeforeWithSection = 3,
    TableActionInsertRowAfter = 4,
    TableActionInsertRowAfterWithSection = 5,
    TableActionAppendRow = 6,
    TableActionAppendRowWithSection = 7,
    TableActionReloadSection = 8,
    TableActionReloadRow = 9,
    TableActionReplaceData = 10,
};

// The row animations by number: fade, right, left, top, bottom, none.
inline constexpr int32_t kRowAnimationNone = 5;

// One change for a table view to apply on the main thread: the object acted on (a row, a
// section, or the new list of sections), the row animation and the action code.
class ZyUITableViewAction final : public Object {
    ZY_OBJECT(ZyUITableViewAction, Object)
public:
    static Ref<ZyUITableViewAction> create(Value object, const Value& properties, int32_t type);

    // The integer "animationStyle" when there is one; else 0 when "animated" is true, 5 when not.
    static int32_t animationStyleForProperties(const Value& properties);

    int32_t animation() const { return m_animation; }
    int32_t type() const { return m_type; }
    const Value& obj() const { return m_object; }

private:
    ZyUITableViewAction(Value object, int32_t animation, int32_t type)
        : m_object(std::move(object)), m_animation(animation), m_type(type) {}
    Value m_object;
    int32_t m_animation;
    int32_t m_type;
};

} // namespace zy
