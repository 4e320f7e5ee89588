#include "Classes/runtime/CommonJSModule.h"

namespace zy {

std::string commonJSModuleSource(std::string_view source) {
    // The line breaks keep a last line that is a // comment from swallowing the closing text;
    // the source begins on the first line, so script errors name the module's own lines.
    std::string wrapped = "(function(exports){";
    wrapped += source;
    wrapped += "\nreturn exports;\n})({})";
    return wrapped;
}

} // namespace zy
