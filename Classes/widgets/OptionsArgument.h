#pragma once

#include "Classes/runtime/ZyProxy.h"

namespace zy {

// The optional dictionary argument of a script method: the value itself or the first element
// of the argument list; null and undefined count as none (out is then Nil). Anything else is
// the argument error "Invalid type passed to function" ("expected: Dictionary, was: ..."),
// raised off the main thread and only logged on it, where false is returned and the argument
// is to be ignored.
bool OptionsArgument(const ZyProxy& proxy, const Value& args, Value& out);

} // namespace zy
