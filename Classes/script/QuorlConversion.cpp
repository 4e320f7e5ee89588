#include "Classes/script/QuorlConversion.h"

#include "platform/base/Utf.h"

#include "Classes/script/EngineHeap.h"
#include "Classes/script/QuorlCallback.h"
#include "Classes/script/QuorlMethod.h"
#include "Classes/script/QuorlObject.h"
#include "Classes/script/ScriptError.h"
#include "Classes/script/SharedText.h"
#include "platform/base/Format.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace zy {

namespace {

[[noreturn]] void conversionError(std::string reason) {
    throw NativeException(kQuorlExceptionName, std::move(reason));
}

// The message of a script exception, read by name: error objects list no properties.
std::string exceptionMessage(JSContextRef ctx, JSValueRef exception) {
    JSValueRef text = exception;
    if (JSValueIsObject(ctx, exception)) {
        JSObjectRef object = JSValueToObject(ctx, exception, nullptr);
        JSValueRef ignored = nullptr;
        JSValueRef message =
            object ? JSObjectGetProperty(ctx, object, ScriptText("message"), &ignored) : nullptr;
        if (message && !ignored && !JSValueIsUndefined(ctx, message)) text = message;
    }
    JSValueRef ignored = nullptr;
    JSStringRef string = JSValueToStringCopy(ctx, text, &ignored);
    if (!string) return "script exception";
    std::string result = stringFromScript(string);
    JSStringRelease(string);
    return result;
}

[[noreturn]] void scriptFailure(JSContextRef ctx, JSValueRef exception) {
    conversionError(exceptionMessage(ctx, exception));
}

// Keeps one conversion's walk finite: a structure met again on its own path is a cycle, and
// the depth and the number of values are bounded (a shared substructure is converted each
// time it is met, so a small script value can otherwise stand for an enormous native one).
class Walk {
public:
    class Step {
    public:
        Step(Walk& walk, const void* node) : m_walk(walk) {
            for (const void* seen : walk.m_path) {
                if (seen == node) conversionError("cannot convert a cyclic structure");
            }
            if (walk.m_path.size() >= ConversionLimits::kMaxDepth) {
                conversionError(format("cannot convert a structure nested more than %d levels deep",
                                       static_cast<int>(ConversionLimits::kMaxDepth)));
            }
            walk.m_path.push_back(node);
        }
        ~Step() { m_walk.m_path.pop_back(); }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        Walk& m_walk;
    };

    void count() {
        if (++m_values > ConversionLimits::kMaxValues) {
            conversionError(format("cannot convert more than %d values at once",
                                   static_cast<int>(ConversionLimits::kMaxValues)));
        }
    }

private:
    std::vector<const void*> m_path;
    size_t m_values = 0;
};

class ToScript {
public:
    ToScript(JSContextRef ctx, QuorlContext& context) : m_ctx(ctx), m_context(context) {}

    JSValueRef convert(const Value& value) {
        m_walk.count();
        switch (value.type()) {
        case Value::Type::Nil:
        case Value::Type::Null:
            return JSValueMakeNull(m_ctx);
        case Value::Type::Undefined:
            return JSValueMakeUndefined(m_ctx);
        case Value::Type::String:
            return makeString(value.string());
        case Value::Type::Number:
            if (value.numberType() == 'c') return JSValueMakeBoolean(m_ctx, value.toBool());
            return JSValueMakeNumber(m_ctx, value.toDouble());
        case Value::Type::Array:
            return convertArray(value.array());
        case Value::Type::Dictionary:
            return convertDictionary(value.dictionary());
        case Value::Type::Exception:
            return makeError(value.exception().reason);
        case Value::Type::Date:
            return makeDate(value.date());
        case Value::Type::Data:
            return wrap(value.data());
        case Value::Type::Object:
            return convertObject(*value.object());
        }
        return JSValueMakeUndefined(m_ctx);
    }

private:
    JSValueRef makeString(const std::string& text) {
        ScriptText string(text);
        return JSValueMakeString(m_ctx, string);
    }

    JSValueRef makeError(const std::string& reason) {
        JSValueRef argument = makeString(reason);
        JSValueRef exception = nullptr;
        JSObjectRef error = JSObjectMakeError(m_ctx, 1, &argument, &exception);
        if (exception || !error) scriptFailure(m_ctx, exception);
        return error;
    }

    // Scripts keep whole milliseconds; rounding keeps seconds * 1000 from landing a hair
    // below the millisecond it stands for, which the engine would truncate.
    JSValueRef makeDate(Date date) {
        double ms = date.seconds * 1000.0;
        if (std::isfinite(ms)) ms = std::round(ms);
        JSValueRef argument = JSValueMakeNumber(m_ctx, ms);
        JSValueRef exception = nullptr;
        JSObjectRef object = JSObjectMakeDate(m_ctx, 1, &argument, &exception);
        if (exception || !object) scriptFailure(m_ctx, exception);
        return object;
    }

    JSValueRef convertArray(const Array& array) {
        if (static_cast<double>(array.size()) > ConversionLimits::kMaxArrayLength) {
            conversionError(
                format("cannot convert an array of %d elements", static_cast<int64_t>(array.size())));
        }
        Walk::Step step(m_walk, &array);
        ScriptValueBuffer buffer(m_ctx, array.size());
        for (const Value& item : array)
            buffer.append(convert(item));
        JSValueRef exception = nullptr;
        JSObjectRef object =
            JSObjectMakeArray(m_ctx, buffer.size(), buffer.size() ? buffer.data() : nullptr, &exception);
        if (exception || !object) scriptFailure(m_ctx, exception);
        return object;
    }

    JSValueRef convertDictionary(const Dictionary& dictionary) {
        Walk::Step step(m_walk, &dictionary);
        // The engine's own constructor call: a script may have replaced the global Object.
        JSObjectRef object = JSObjectMake(m_ctx, nullptr, nullptr);
        // An entry named "__proto__" is the object's own property, not its prototype: entries
        // are set while the object has none, so the inherited setter never sees them.
        JSValueRef prototype = nullptr;
        if (dictionary.contains("__proto__")) {
            prototype = JSObjectGetPrototype(m_ctx, object);
            JSObjectSetPrototype(m_ctx, object, JSValueMakeNull(m_ctx));
        }
        for (const auto& [key, item] : dictionary) {
            JSValueRef converted = convert(item);
            JSValueRef exception = nullptr;
            JSObjectSetProperty(m_ctx, object, ScriptText(key), converted, kJSPropertyAttributeNone,
                                &exception);
            if (exception) scriptFailure(m_ctx, exception);
        }
        if (prototype) JSObjectSetPrototype(m_ctx, object, prototype);
        return object;
    }

    JSValueRef convertObject(Object& object) {
        if (auto* text = dynamic_cast<SharedText*>(&object)) return makeLargeString(m_ctx, text->utf8());
        if (auto* wrapper = dynamic_cast<QuorlObject*>(&object)) return wrapper->makeScriptObject(m_ctx);
        if (auto* callback = dynamic_cast<QuorlCallback*>(&object)) {
            // A callback whose context has gone no longer holds its function.
            JSObjectRef function = callback->function();
            return function ? function : JSValueMakeUndefined(m_ctx);
        }
        if (auto* array = dynamic_cast<Array*>(&object)) return convertArray(*array);
        if (auto* dictionary = dynamic_cast<Dictionary*>(&object)) return convertDictionary(*dictionary);
        if (auto* targetable = dynamic_cast<QuorlTargetable*>(&object)) {
            if (Value form = targetable->scriptForm(); !form.isNil()) return convert(form);
            countHeldBytes(targetable->takeUncountedBytes());
        }
        return wrap(object);
    }

    JSValueRef wrap(Object& object) {
        return QuorlObject::create(RefPtr<Object>(&object), m_context)->makeScriptObject(m_ctx);
    }

    // The engine collects as its own heap grows, and knows nothing of the bytes that a small
    // script object keeps alive outside it: a script dropping one large blob after another
    // would hold them all. Reported, they count towards its next collection.
    void countHeldBytes(size_t bytes) {
        if (bytes) JSReportExtraMemoryCost(m_ctx, bytes);
    }

    JSContextRef m_ctx;
    QuorlContext& m_context;
    Walk m_walk;
};

class ToNative {
public:
    ToNative(JSContextRef ctx, QuorlContext& context) : m_ctx(ctx), m_context(context) {}

    Value convert(JSValueRef value) {
        if (!value) return Value();
        m_walk.count();
        switch (JSValueGetType(m_ctx, value)) {
        // Native code sees one kind of nothing from scripts: undefined, null and the holes of
        // an array all arrive as the null marker, which collections can hold.
        case kJSTypeUndefined:
        case kJSTypeNull:
            return Value::null();
        case kJSTypeBoolean:
            return Value(JSValueToBoolean(m_ctx, value));
        case kJSTypeNumber:
            return Value(JSValueToNumber(m_ctx, value, nullptr));
        case kJSTypeString: {
            JSStringRef string = JSValueToStringCopy(m_ctx, value, nullptr);
            if (!string) return Value();
            std::string text = stringFromScript(string);
            JSStringRelease(string);
            return Value(std::move(text));
        }
        case kJSTypeObject:
            return convertObject(JSValueToObject(m_ctx, value, nullptr));
        default:
            return Value();
        }
    }

private:
    JSValueRef property(JSObjectRef object, const char* name) {
        JSValueRef exception = nullptr;
        JSValueRef value = JSObjectGetProperty(m_ctx, object, ScriptText(name), &exception);
        if (exception) scriptFailure(m_ctx, exception);
        return value;
    }

    // Besides true arrays, any object with a list's pop, concat and length is taken as a list
    // (a script's own list type, say); inherited properties count.
    bool isListLike(JSObjectRef object) {
        for (const char* name : {"pop", "concat", "length"}) {
            if (!JSObjectHasProperty(m_ctx, object, ScriptText(name))) return false;
        }
        return true;
    }

    Value convertObject(JSObjectRef object) {
        if (!object) return Value();
        if (QuorlObject* wrapper = QuorlObject::fromScript(object)) return Value(wrapper->target());
        // A function is a callback before anything else: every function has a length, and one
        // given pop and concat (by itself or through a library's Object.prototype) is no list.
        if (JSObjectIsFunction(m_ctx, object)) {
            // The callback belongs to the context whose thread runs this conversion, where its
            // protections are taken and later dropped.
            QuorlContext* running = QuorlContext::current();
            return Value(QuorlCallback::create(object, JSContextGetGlobalObject(m_ctx),
                                               running ? *running : m_context));
        }
        if (JSValueIsArray(m_ctx, object) || isListLike(object)) return convertArray(object);

        JSValueRef getTime = property(object, "getTime");
        if (getTime && JSValueIsObject(m_ctx, getTime)) {
            JSObjectRef function = JSValueToObject(m_ctx, getTime, nullptr);
            if (function && JSObjectIsFunction(m_ctx, function)) {
                JSValueRef exception = nullptr;
                JSValueRef ms = JSObjectCallAsFunction(m_ctx, function, object, 0, nullptr, &exception);
                if (exception) scriptFailure(m_ctx, exception);
                double milliseconds = JSValueToNumber(m_ctx, ms, &exception);
                if (exception) scriptFailure(m_ctx, exception);
                return Value(Date{milliseconds / 1000.0});
            }
        }
        return convertDictionary(object);
    }

    Value convertArray(JSObjectRef object) {
        Walk::Step step(m_walk, object);
        JSValueRef exception = nullptr;
        double length = JSValueToNumber(m_ctx, property(object, "length"), &exception);
        if (exception) scriptFailure(m_ctx, exception);
        if (!(length >= 0)) length = 0;
        if (length > ConversionLimits::kMaxArrayLength) {
            conversionError(format("cannot convert an array of %.0f elements", length));
        }
        // Every index below the length, also below a fractional one.
        auto count = static_cast<unsigned>(std::ceil(length));
        std::vector<Value> items;
        items.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            JSValueRef item = JSObjectGetPropertyAtIndex(m_ctx, object, i, &exception);
            if (exception) scriptFailure(m_ctx, exception);
            items.push_back(convert(item));
        }
        return Value(Array::create(std::move(items)));
    }

    Value convertDictionary(JSObjectRef object) {
        Walk::Step step(m_walk, object);
        Ref<Dictionary> dictionary = Dictionary::create();
        JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(m_ctx, object);
        struct Release {
            JSPropertyNameArrayRef names;
            ~Release() { JSPropertyNameArrayRelease(names); }
        } release{names};
        size_t count = JSPropertyNameArrayGetCount(names);
        dictionary->reserve(count);
        for (size_t i = 0; i < count; ++i) {
            JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
            JSValueRef exception = nullptr;
            JSValueRef item = JSObjectGetProperty(m_ctx, object, name, &exception);
            if (exception) scriptFailure(m_ctx, exception);
            Value converted = convert(item);
            if (converted.isNil()) continue;
            dictionary->set(stringFromScript(name), std::move(converted));
        }
        return Value(std::move(dictionary));
    }

    JSContextRef m_ctx;
    QuorlContext& m_context;
    Walk m_walk;
};

} // namespace

std::u16string utf16FromUTF8(std::string_view utf8) {
    return utf::utf8ToUtf16(utf8);
}

std::string utf8FromUTF16(const char16_t* chars, size_t length) {
    return utf::utf16ToUtf8(chars, length);
}

JSValueRef makeLargeString(JSContextRef ctx, std::string_view utf8) {
    constexpr size_t kPiece = 64u << 10;
    if (utf8.size() <= kPiece) return JSValueMakeString(ctx, ScriptText(utf8));
    // Made a piece at a time and joined by the engine: ASCII pieces stay one byte a character,
    // and no whole copy of the text is made on our side.
    std::vector<JSValueRef> pieces;
    std::string piece;
    piece.reserve(kPiece + 4);
    for (size_t at = 0; at < utf8.size();) {
        size_t end = std::min(utf8.size(), at + kPiece);
        // Never between the bytes of one character.
        while (end < utf8.size() && end > at && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        if (end == at) end = std::min(utf8.size(), at + kPiece);
        std::string_view part = utf8.substr(at, end - at);
        JSStringRef string = nullptr;
        if (part.find('\0') == std::string_view::npos) {
            piece.assign(part);
            string = JSStringCreateWithUTF8CString(piece.c_str());
            // The engine gives an empty string for malformed text.
            if (JSStringGetLength(string) == 0) {
                JSStringRelease(string);
                string = nullptr;
            }
        }
        if (!string) string = createScriptString(part);
        JSValueRef value = JSValueMakeString(ctx, string);
        JSStringRelease(string);
        JSValueProtect(ctx, value);
        pieces.push_back(value);
        at = end;
    }
    ScriptText join("var s = ''; for (var i = 0; i < arguments.length; ++i) s += arguments[i]; return s;");
    JSObjectRef function = JSObjectMakeFunction(ctx, nullptr, 0, nullptr, join, nullptr, 1, nullptr);
    JSValueRef exception = nullptr;
    JSValueRef joined =
        function ? JSObjectCallAsFunction(ctx, function, nullptr, pieces.size(), pieces.data(), &exception)
                 : nullptr;
    for (JSValueRef value : pieces)
        JSValueUnprotect(ctx, value);
    if (!joined || exception) scriptFailure(ctx, exception);
    return joined;
}

JSStringRef createScriptString(std::string_view utf8) {
    std::array<char16_t, 64> small;
    bool ascii = utf8.size() <= small.size();
    for (size_t i = 0; ascii && i < utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) ascii = false;
        small[i] = static_cast<char16_t>(utf8[i]);
    }
    static_assert(sizeof(JSChar) == sizeof(char16_t));
    if (ascii)
        return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(small.data()), utf8.size());
    std::u16string wide = utf16FromUTF8(utf8);
    return JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(wide.data()), wide.size());
}

std::string stringFromScript(JSStringRef string) {
    if (!string) return {};
    return utf8FromUTF16(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string)),
                         JSStringGetLength(string));
}

ScriptName::ScriptName(JSStringRef string) : m_string(string) {
    m_length = string ? JSStringGetLength(string) : 0;
    // An ASCII text of `length` characters writes exactly `length` ASCII bytes; anything else
    // writes more bytes, non-ASCII ones, or stops early.
    if (string && m_length < kInline) m_written = JSStringGetUTF8CString(string, m_buffer, sizeof m_buffer);
}

void ScriptName::settleText() {
    m_settled = true;
    if (!m_string) {
        m_inline = true;
        m_hash = nameHash({});
        return;
    }
    if (m_written == m_length + 1) {
        // Whole words of the buffer (a multiple of eight bytes long), the bytes past the text
        // masked off: the ASCII test and nameHash in one pass.
        static_assert(kInline % 8 == 0);
        uint64_t h = m_length * 0x9e3779b97f4a7c15ull;
        uint64_t high = 0;
        for (size_t i = 0; i < m_length; i += 8) {
            uint64_t word;
            std::memcpy(&word, m_buffer + i, 8);
            if (size_t count = m_length - i; count < 8) {
                uint64_t low = (uint64_t(1) << (8 * count)) - 1;
                word &= std::endian::native == std::endian::little ? low : ~(~uint64_t(0) >> (8 * count));
            }
            high |= word;
            h = (h ^ word) * 0xff51afd7ed558ccdull;
        }
        if (!(high & 0x8080808080808080ull)) {
            m_inline = true;
            m_hash = h ^ (h >> 32);
            return;
        }
    }
    m_text = stringFromScript(m_string);
    m_hash = nameHash(m_text);
}

JSValueRef QuorlObject::toValue(QuorlContext& context, const Value& value) {
    JSGlobalContextRef ctx = context.context();
    if (!ctx) conversionError("the script context has ended");
    return toValue(ctx, context, value);
}

JSValueRef QuorlObject::convertToValue(JSContextRef ctx, QuorlContext& context, const Value& value) {
    return ToScript(ctx, context).convert(value);
}

Value QuorlObject::toID(QuorlContext& context, JSValueRef value) {
    JSGlobalContextRef ctx = context.context();
    if (!ctx) conversionError("the script context has ended");
    return toID(ctx, context, value);
}

Value QuorlObject::toID(JSContextRef ctx, QuorlContext& context, JSValueRef value) {
    return ToNative(ctx, context).convert(value);
}

Value QuorlObject::nonNull(const Value& value) {
    return value.isNull() || value.isUndefined() ? Value() : value;
}

// The context converts the results of its evaluations through these rules.
[[maybe_unused]] static const bool s_toNativeInstalled = [] {
    QuorlContext::hooks().toNative = [](QuorlContext& context, JSValueRef value) {
        return QuorlObject::toID(context, value);
    };
    return true;
}();

} // namespace zy
