// Values crossing between scripts and native code: JSON text a script could hold (read by the
// engine, never run), and native values of every kind, converted each way and back. One
// script context serves the whole process; each input's values are gone when it returns.
// Fuzz it with ASAN_OPTIONS=detect_leaks=0: the engine keeps allocations of its own to the end.
#include "FuzzInput.h"

#include "Classes/script/QuorlContext.h"
#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlObject.h"
#include "platform/base/Latch.h"
#include "platform/base/Log.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

namespace {

using namespace zy;

class Delegate final : public Object, public QuorlDelegate {
public:
    Value require(QuorlContext&, const std::string& path) override {
        throw NativeException("org.vuvudidizerid.quorl", "Couldn't find module: " + path);
    }
    void didStartNewContext(QuorlContext&) override { started->open(); }
    Ref<Latch> started = Latch::create();
};

QuorlContext& scriptContext() {
    static QuorlContext* context = [] {
        static Ref<Delegate> delegate = adoptRef(new Delegate);
        Ref<QuorlContext> made = QuorlContext::create();
        made->setDelegate(delegate.ptr());
        made->start();
        if (!delegate->started->waitFor(std::chrono::seconds(60))) std::abort();
        // The script thread ends before the process does, not while statics go.
        std::atexit([] {
            scriptContext().stop();
            scriptContext().endedLatch()->waitFor(std::chrono::seconds(30));
        });
        return made.leakRef();
    }();
    return *context;
}

// A value's text with dictionaries' keys in order: a script object lists keys that read as
// array indexes first, so a dictionary's order may change on the way.
std::string canonical(const Value& value) {
    if (value.isArray()) {
        std::string out = "(";
        for (const Value& item : value.array())
            out += canonical(item) + ",";
        return out + ")";
    }
    if (value.isDictionary()) {
        std::map<std::string, std::string> sorted;
        for (const auto& [key, item] : value.dictionary())
            sorted[key] = canonical(item);
        std::string out = "{";
        for (const auto& [key, text] : sorted)
            out += key + "=" + text + ";";
        return out + "}";
    }
    return value.typeName() + ":" + value.description();
}

// Converting back what a conversion gave must give the same again.
void roundTrip(JSContextRef ctx, QuorlContext& context, const Value& value) {
    JSValueRef script = QuorlObject::toValue(ctx, context, value);
    Value back = QuorlObject::toID(ctx, context, script);
    JSValueRef again = QuorlObject::toValue(ctx, context, back);
    Value twice = QuorlObject::toID(ctx, context, again);
    if (canonical(twice) != canonical(back)) {
        std::fprintf(stderr, "given: %s\nonce: %s\ntwice: %s\n", value.description().c_str(),
                     back.description().c_str(), twice.description().c_str());
        std::abort();
    }
}

void fromJSON(JSContextRef ctx, QuorlContext& context, std::string_view text) {
    JSValueRef parsed = JSValueMakeFromJSONString(ctx, ScriptText(text));
    if (!parsed) return;
    Value value = QuorlObject::toID(ctx, context, parsed);
    roundTrip(ctx, context, value);
}

void crossText(std::string_view bytes) {
    // Text in and out of the engine's UTF-16, with its length: valid text comes back as it was.
    std::u16string units = utf16FromUTF8(bytes);
    std::string text = utf8FromUTF16(units.data(), units.size());
    if (utf8FromUTF16(utf16FromUTF8(text).data(), utf16FromUTF8(text).size()) != text) std::abort();
    JSStringRef string = createScriptString(bytes);
    if (stringFromScript(string) != text) std::abort();
    JSStringRelease(string);
    nameHash(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogCapture quiet;
    QuorlContext& context = scriptContext();
    Ref<Latch> done = Latch::create();
    context.invokeOnThread(
        [data, size](QuorlContext& c) {
            JSContextRef ctx = c.context();
            fuzz::Input input(data, size);
            try {
                switch (input.pick(3)) {
                case 0:
                    fromJSON(ctx, c, input.rest());
                    break;
                case 1:
                    roundTrip(ctx, c, input.value({"a", "b", "length", "getTime", "__proto__"}));
                    break;
                default:
                    crossText(input.rest());
                    break;
                }
            } catch (const NativeException&) {
                // Past the conversion limits: a clear error for the script.
            }
        },
        done);
    done->wait();
    return 0;
}
