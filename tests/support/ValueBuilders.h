#pragma once

// Values written inline, as tests spell their inputs.
#include "platform/base/Value.h"

#include <initializer_list>

namespace zy::test {

inline Value dict(std::initializer_list<Dictionary::Entry> entries) {
    return Value(Dictionary::create(entries));
}

inline Value list(std::initializer_list<Value> items) {
    return Value(Array::create(items));
}

inline Ref<Array> args(std::initializer_list<Value> items) {
    return Array::create(items);
}

} // namespace zy::test
