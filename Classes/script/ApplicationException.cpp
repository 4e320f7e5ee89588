/*
 * Logs an exception_ptr as one error line, using what() for std::exception and a fixed text for
 * anything else.
 */
#include "Classes/script/ApplicationException.h"

#include "platform/base/Log.h"

#include <string>

namespace zy {

void logApplicationException(std::exception_ptr exception) {
    std::string description = "unknown exception";
    try {
        // A null pointer is not rethrown, so it keeps "unknown exception"; so does a non-std
        // exception caught below.
        if (exception) std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        // A ScriptException's reason is its error's description.
        description = e.what();
    } catch (...) {
    }
    log("[ERROR] application raised an exception. %@", description);
}

} // namespace zy
