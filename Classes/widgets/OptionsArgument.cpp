/*
 * Unwraps an argument list to its first element and accepts only a dictionary or nothing, raising
 * the type error otherwise.
 */
#include "Classes/widgets/OptionsArgument.h"

namespace zy {

bool OptionsArgument(const ZyProxy& proxy, const Value& args, Value& out) {
    Value given = args.isArray() ? args.array().get(0) : args;
    // out is reset first, so the empty and failing paths both leave it Nil.
    out = Value();
    if (given.isNothing()) return true;
    if (given.isDictionary()) {
        out = given;
        return true;
    }
    std::string type = given.object() ? given.object()->className() : given.typeName();
    proxy.throwException(kInvalidTypeReason, typeDetail("Dictionary", type), ZY_ERROR_LOCATION);
    return false;
}

} // namespace zy
