/*
 * Registers the classes that tests expose to scripts, mapping selector strings to member
 * functions, and implements them. QuorlTestProxy keeps a mutex-guarded key/value store and counts
 * reads and context changes. QuorlTestWidget appends each native call it receives, as a selector
 * and its arguments, to a log that tests read back with calls() and lastCall(). QuorlTestKeeper
 * keeps script callbacks and can call the first one again later. evaluateRaw runs script text
 * directly on a context's global script context and bypasses the test's ScriptThread.
 */
#include "QuorlTestSupport.h"

#include <stdexcept>

namespace zy::test {

ZY_REGISTER_CLASS(QuorlTestProxy, [](auto& c) { c.method("toString:", &QuorlTestProxy::toString); })

ZY_REGISTER_CLASS(QuorlTestTitled, [](auto& c) { c.method("title", &QuorlTestTitled::title); })

ZY_REGISTER_CLASS(QuorlTestWidget, [](auto& c) {
    using W = QuorlTestWidget;
    // Properties are registered separately from methods. "_secret" keeps its leading underscore in
    // the registered name.
    c.property("width", &W::width)
        .property("ratio", &W::ratio)
        .property("count", &W::count)
        .property("size", &W::size)
        .property("enabled", &W::enabled)
        .property("label", &W::label)
        .property("big", &W::big)
        .property("_secret", &W::secret)
        .property("explode", &W::explode);
    c.method("add:", &W::add)
        .method("echo:", &W::echo)
        .method("ping:", &W::ping)
        .method("setColor:", &W::setColor)
        .method("setFrame:withObject:", &W::setFrame)
        .method("setFrame:", &W::setFrameAlone)
        .method("setZIndex:", &W::setZIndex)
        .method("getSize:", &W::getSize)
        .method("settle:", &W::settle)
        .method("isReady", &W::isReady)
        .method("named:args:", &W::named)
        .method("createProxy:forName:context:", &W::createProxy)
        .method("fail:", &W::fail)
        .method("failOddly:", &W::failOddly)
        .method("makeCycle:", &W::makeCycle);
    // One method per return type, matched by the script calls in the return-type test.
    c.method("flag:", &W::flag)
        .method("letter:", &W::letter)
        .method("integer:", &W::integer)
        .method("longValue:", &W::longValue)
        .method("quad:", &W::quad)
        .method("unsignedQuad:", &W::unsignedQuad)
        .method("single:", &W::single)
        .method("precise:", &W::precise)
        .method("nothing:", &W::nothing);
    // These selectors are registered, yet the invalid-method test expects calls to them to be
    // rejected. The rejection therefore does not depend on a selector being absent from this
    // table.
    c.method("contextShutdown:", &W::contextShutdown)
        .method("destroy", &W::destroy)
        .method("setExecutionContext:", &W::internalSetExecutionContext)
        .method("_underscored:", &W::underscored)
        .method("initWithThing:", &W::initWithThing);
})

ZY_REGISTER_CLASS(QuorlTestKeeper, [](auto& c) {
    c.method("keep:", &QuorlTestKeeper::keep)
        .method("again:", &QuorlTestKeeper::again)
        .method("mark:", &QuorlTestKeeper::mark)
        .method("block:", &QuorlTestKeeper::block);
})

JSValueRef evaluateRaw(QuorlContext& context, const std::string& code) {
    JSGlobalContextRef ctx = context.context();
    JSValueRef exception = nullptr;
    JSValueRef result = JSEvaluateScript(ctx, ScriptText(code), nullptr, nullptr, 1, &exception);
    if (exception) throw std::runtime_error("script error in: " + code);
    return result;
}

// QuorlTestProxy

Value QuorlTestProxy::valueForKey(const std::string& key) {
    // The counter and the context snapshot are updated before the mutex is taken. The context is
    // read with an atomic load.
    ++m_storeReads;
    m_contextAtLastRead = m_executionContext.load();
    std::lock_guard guard(m_mutex);
    auto it = m_store.find(key);
    return it == m_store.end() ? Value() : it->second;
}

void QuorlTestProxy::setValueForKey(const Value& value, const std::string& key) {
    std::lock_guard guard(m_mutex);
    // nil is stored as null, so a written key stays present for hasStored. deleteKey is what
    // removes a key; store() below keeps nil as given.
    m_store[key] = value.isNil() ? Value::null() : value;
}

void QuorlTestProxy::deleteKey(const std::string& key) {
    std::lock_guard guard(m_mutex);
    m_store.erase(key);
}

void QuorlTestProxy::setExecutionContext(QuorlDelegate* context) {
    // Only non-null contexts are counted, but a null one still clears the current context.
    if (context) ++m_contextSets;
    m_executionContext = context;
}

// Returns nil for a missing key, like valueForKey, but does not count as a read.
Value QuorlTestProxy::stored(const std::string& key) const {
    std::lock_guard guard(m_mutex);
    auto it = m_store.find(key);
    return it == m_store.end() ? Value() : it->second;
}

void QuorlTestProxy::store(const std::string& key, Value value) {
    std::lock_guard guard(m_mutex);
    m_store[key] = std::move(value);
}

bool QuorlTestProxy::hasStored(const std::string& key) const {
    std::lock_guard guard(m_mutex);
    return m_store.count(key) > 0;
}

Value QuorlTestProxy::toString(const Value& args) {
    std::lock_guard guard(m_mutex);
    m_toStringArgs.push_back(args);
    return Value("[object TestProxy]");
}

// QuorlTestWidget

std::vector<QuorlTestWidget::Call> QuorlTestWidget::calls() const {
    std::lock_guard guard(m_callsMutex);
    // Returns a copy taken under the lock, so callers can iterate while other threads keep
    // recording.
    return m_calls;
}

std::optional<QuorlTestWidget::Call> QuorlTestWidget::lastCall(const std::string& selector) const {
    std::lock_guard guard(m_callsMutex);
    // Searches from the newest entry, so repeated selectors yield their latest arguments.
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
        if (it->selector == selector) return *it;
    }
    return std::nullopt;
}

void QuorlTestWidget::record(std::string selector, std::vector<Value> args) {
    std::lock_guard guard(m_callsMutex);
    m_calls.push_back({std::move(selector), std::move(args)});
}

Value QuorlTestWidget::add(const Value& args) {
    record("add:", {args});
    double sum = 0;
    if (args.isArray()) {
        for (const Value& item : args.array())
            sum += item.toDouble();
    }
    return Value(sum);
}

Value QuorlTestWidget::echo(const Value& args) {
    record("echo:", {args});
    // [5] yields 5; an empty array or a non-array yields nil.
    return args.isArray() && !args.array().empty() ? args.array().at(0) : Value();
}

Value QuorlTestWidget::ping(const Value& args) {
    record("ping:", {args});
    // Classifies what arrived: nil gives "nil", an array gives "array", anything else gives
    // "other". The method tests compare these strings.
    return Value(args.isNil() ? "nil" : args.isArray() ? "array" : "other");
}

void QuorlTestWidget::setColor(const Value& value) {
    record("setColor:", {value});
}
void QuorlTestWidget::setFrame(const Value& first, const Value& second) {
    record("setFrame:withObject:", {first, second});
}
void QuorlTestWidget::setFrameAlone(const Value& value) {
    record("setFrame:", {value});
}
void QuorlTestWidget::setZIndex(int index) {
    record("setZIndex:", {Value(index)});
}

Value QuorlTestWidget::getSize(const Value& args) {
    record("getSize:", {args});
    return Value("size by getSize:");
}

Value QuorlTestWidget::settle(const Value& args) {
    record("settle:", {args});
    return Value("settled");
}

Value QuorlTestWidget::named(const Value& name, const Value& args) {
    record("named:args:", {name, args});
    // Returns the name, so the named-arguments case gets "nm" back.
    return name;
}

Value QuorlTestWidget::createProxy(const Value& args, const std::string& name, const Value& bridge) {
    // The bridge is recorded third, and the new proxy keeps the name and arguments it received.
    record("createProxy:forName:context:", {args, Value(name), bridge});
    Ref<QuorlTestProxy> made = QuorlTestProxy::create();
    made->store("name", Value(name));
    made->store("args", args);
    return Value(made);
}

Value QuorlTestWidget::fail(const Value&) {
    throw NativeException("org.vuvudidizerid.test", "the native call failed");
}

Value QuorlTestWidget::failOddly(const Value&) {
    // Throws an int rather than a NativeException.
    throw 42;
}

Value QuorlTestWidget::makeCycle(const Value&) {
    Ref<Array> array = Array::create({Value(1)});
    // The array now contains itself. Keeping it in the store holds a reference after it is
    // returned.
    array->append(Value(array));
    // The test breaks the cycle again once the script has seen it.
    store("cycle", Value(array));
    return Value(array);
}

// QuorlTestKeeper

void QuorlTestKeeper::keep(const Value& args) {
    // Non-array arguments are ignored. Only elements holding a QuorlCallback are kept, each in its
    // own Ref.
    if (!args.isArray()) return;
    std::lock_guard guard(m_mutex);
    for (const Value& item : args.array()) {
        if (auto* callback = item.objectAs<QuorlCallback>()) m_kept.push_back(Ref<QuorlCallback>(*callback));
    }
}

Value QuorlTestKeeper::again(const Value& args) {
    RefPtr<QuorlCallback> first;
    {
        std::lock_guard guard(m_mutex);
        // Only the first callback is copied under the lock. The call below runs unlocked, so a
        // callback that re-enters keep: does not block on this non-recursive mutex.
        if (!m_kept.empty()) first = m_kept.front().ptr();
    }
    if (!first) return Value();
    // Array arguments are passed through; anything else becomes a null array, and the second
    // argument is always nil.
    return first->call(args.isArray() ? RefPtr<Array>(&args.array()) : nullptr, Value());
}

void QuorlTestKeeper::mark(const Value&) {
    // Records whether a script context is current on the calling thread.
    m_markOnScriptThread = QuorlContext::current() != nullptr;
    ++m_marks;
}

void QuorlTestKeeper::block(const Value&) {
    if (m_blockHook) m_blockHook();
}

std::vector<Ref<QuorlCallback>> QuorlTestKeeper::kept() const {
    std::lock_guard guard(m_mutex);
    return m_kept;
}

void QuorlTestKeeper::clear() {
    // dropped is declared before the guard, so the guard is destroyed first. The old callbacks are
    // therefore released after the mutex is unlocked.
    std::vector<Ref<QuorlCallback>> dropped;
    std::lock_guard guard(m_mutex);
    dropped.swap(m_kept);
}

} // namespace zy::test
