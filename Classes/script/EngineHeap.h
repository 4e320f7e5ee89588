#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>

// Exported by the engine library but left out of its installed headers. Both take the engine's
// lock; call them only on a thread that may enter the engine.
extern "C" {
// A full collection that has swept, and so run every finalizer it owes, when it returns.
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);
// Bytes that a new script object keeps alive outside the engine's heap: counted like the
// engine's own allocations towards its next collection.
JS_EXPORT void JSReportExtraMemoryCost(JSContextRef ctx, size_t size);
}
