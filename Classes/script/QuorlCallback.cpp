#include "Classes/script/QuorlCallback.h"

#include "Classes/script/QuorlConversion.h"
#include "Classes/script/QuorlObject.h"
#include "Classes/script/ScriptError.h"
#include "platform/base/Log.h"

#include <atomic>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zy {

ZY_REGISTER_CLASS(QuorlCallback, [](auto&) {})

// What a callback shares with the registry. The registry holds states, not callbacks, so a
// shutdown can work on a copy of its list without the registry lock while callbacks come and
// go; the state also outlives its callback until its protections have ended on the owning
// script thread.
struct QuorlCallback::State {
    // Held for a whole call and while the links change; recursive, so a callback that calls
    // itself again on its thread goes through.
    RecursiveLock lock;
    // Also held, after `lock`, while `context` or `thisObject` change, so that other threads
    // read them without waiting for a call in progress, which may itself wait for them.
    Lock linkLock;
    RefPtr<QuorlContext> context; // null once the context has shut down
    RefPtr<QuorlContext> owner;   // where the protections are dropped; null once they are
    QuorlContext* const ownerId;  // for matching only, never dereferenced
    JSGlobalContextRef jsContext;
    std::atomic<JSObjectRef> function;
    JSObjectRef thisObject;
    // Given when the protections end with the context, the same for every callback on one
    // function: equality outlives the function's protection. 0 until then.
    std::atomic<uint64_t> identity{0};
    // The registry's links, under its lock: the neighbours in the owner's list and the
    // registry's own reference, held while listed.
    State* previous = nullptr;
    State* next = nullptr;
    std::shared_ptr<State> self;

    State(QuorlContext& context, JSGlobalContextRef ctx, JSObjectRef function, JSObjectRef thisObject)
        : context(&context), owner(&context), ownerId(&context), jsContext(ctx), function(function),
          thisObject(thisObject) {}

    // Under `lock`, on the owner's script thread, outside any finalizer.
    RefPtr<QuorlContext> endProtections() {
        if (JSObjectRef fn = function.exchange(nullptr)) JSValueUnprotect(jsContext, fn);
        JSObjectRef object;
        {
            std::lock_guard guard(linkLock);
            object = std::exchange(thisObject, nullptr);
        }
        if (object) JSValueUnprotect(jsContext, object);
        return std::move(owner);
    }

    RefPtr<QuorlContext> takeContext() {
        std::lock_guard guard(linkLock);
        return std::move(context);
    }
};

namespace {

thread_local bool t_inFinalizer = false;

// Every state whose protections have not ended yet, in a list per owning context, so that
// making or releasing a callback costs the same however many are alive and a shutdown walks
// only its own. A listed state holds itself through `self`. Never held while a state's lock is
// taken.
struct CallbackRegistry {
    struct List {
        QuorlCallback::State* first = nullptr;
        QuorlCallback::State* last = nullptr;
    };
    std::mutex lock;
    std::unordered_map<const QuorlContext*, List> lists; // one entry per context with callbacks

    static CallbackRegistry& shared() {
        static auto* registry = new CallbackRegistry; // outlives every static that may release a callback
        return *registry;
    }
    void add(const std::shared_ptr<QuorlCallback::State>& state) {
        std::lock_guard guard(lock);
        List& list = lists[state->ownerId];
        state->previous = list.last;
        state->next = nullptr;
        (list.last ? list.last->next : list.first) = state.get();
        list.last = state.get();
        state->self = state;
    }
    void remove(QuorlCallback::State* state) {
        std::shared_ptr<QuorlCallback::State> keep; // dropped after the lock
        std::lock_guard guard(lock);
        if (!state->self) return;
        auto it = lists.find(state->ownerId);
        List& list = it->second;
        (state->previous ? state->previous->next : list.first) = state->next;
        (state->next ? state->next->previous : list.last) = state->previous;
        state->previous = state->next = nullptr;
        keep = std::move(state->self);
        if (!list.first) lists.erase(it);
    }
    std::vector<std::shared_ptr<QuorlCallback::State>> ownedBy(QuorlContext& context) {
        std::vector<std::shared_ptr<QuorlCallback::State>> result;
        std::lock_guard guard(lock);
        auto it = lists.find(&context);
        if (it == lists.end()) return result;
        for (QuorlCallback::State* state = it->second.first; state; state = state->next)
            result.push_back(state->self);
        return result;
    }
};

// Ends a released callback's protections on its owner's script thread. Dropped unrun (the
// thread has ended), it only lets the state go: the engine context is gone by then.
class UnprotectItem final : public QuorlWorkItem {
public:
    explicit UnprotectItem(std::shared_ptr<QuorlCallback::State> state) : m_state(std::move(state)) {}
    ~UnprotectItem() override {
        if (!m_state) return;
        RefPtr<QuorlContext> owner;
        {
            std::lock_guard guard(m_state->lock);
            owner = std::move(m_state->owner);
        }
        CallbackRegistry::shared().remove(m_state.get());
    }
    void invoke(QuorlContext&) override {
        RefPtr<QuorlContext> owner;
        {
            std::lock_guard guard(m_state->lock);
            if (m_state->owner) owner = m_state->endProtections();
        }
        CallbackRegistry::shared().remove(m_state.get());
        m_state = nullptr;
    }

private:
    std::shared_ptr<QuorlCallback::State> m_state;
};

// Ends the protections of a released callback: at once on the owning script thread, else
// queued there. A state still protected stays in the registry, so the owner's shutdown ends
// it even when the queued item has not run yet.
void releaseState(const std::shared_ptr<QuorlCallback::State>& state) {
    RefPtr<QuorlContext> link;     // dropped after the lock
    RefPtr<QuorlContext> ended;    // the owner, when its protections ended here
    RefPtr<QuorlContext> handOver; // the owner, when they must end on its thread
    {
        std::lock_guard guard(state->lock);
        link = state->takeContext();
        if (state->owner) {
            if (state->owner->isScriptThread() && !FinalizerScope::active()) {
                ended = state->endProtections();
            } else {
                handOver = state->owner;
            }
        }
    }
    if (handOver) {
        handOver->enqueue(adoptRef(new UnprotectItem(state)));
        return;
    }
    CallbackRegistry::shared().remove(state.get());
}

class ProtectScope {
public:
    ProtectScope(JSContextRef ctx, JSValueRef value) : m_ctx(ctx), m_value(value) {
        if (m_value) JSValueProtect(m_ctx, m_value);
    }
    ~ProtectScope() {
        if (m_value) JSValueUnprotect(m_ctx, m_value);
    }
    ProtectScope(const ProtectScope&) = delete;
    ProtectScope& operator=(const ProtectScope&) = delete;

private:
    JSContextRef m_ctx;
    JSValueRef m_value;
};

} // namespace

FinalizerScope::FinalizerScope() : m_previous(t_inFinalizer) {
    t_inFinalizer = true;
}
FinalizerScope::~FinalizerScope() {
    t_inFinalizer = m_previous;
}
bool FinalizerScope::active() {
    return t_inFinalizer;
}

QuorlCallback::QuorlCallback(std::shared_ptr<State> state) : m_state(std::move(state)) {}

QuorlCallback::~QuorlCallback() = default;

Ref<QuorlCallback> QuorlCallback::create(JSValueRef function, JSObjectRef thisObject, QuorlContext& context) {
    JSGlobalContextRef ctx = context.context();
    if (!ctx) throw NativeException("org.vuvudidizerid.quorl", "the script context has ended");
    JSObjectRef object = function ? JSValueToObject(ctx, function, nullptr) : nullptr;
    if (!object || !JSObjectIsFunction(ctx, object)) {
        throw NativeException("org.vuvudidizerid.quorl", "a callback needs a script function");
    }
    JSValueProtect(ctx, object);
    if (thisObject) JSValueProtect(ctx, thisObject);
    auto state = std::make_shared<State>(context, ctx, object, thisObject);
    CallbackRegistry::shared().add(state);
    return adoptRef(new QuorlCallback(std::move(state)));
}

void QuorlCallback::willDestroy() {
    releaseState(m_state);
}

Value QuorlCallback::call(RefPtr<Array> args, const Value& thisObject) {
    Ref<QuorlCallback> protect(*this);
    RefPtr<QuorlContext> context = this->context();
    if (!context) return Value();
    if (!context->isScriptThread()) {
        // Queued without taking the call lock: a call in progress may be waiting for this thread.
        context->invokeEvent(Ref<QuorlCallable>(*this), std::move(args), thisObject);
        return Value();
    }
    std::unique_lock guard(m_state->lock);
    if (!m_state->context) return Value(); // shut down meanwhile
    return callOnScriptThread(*context, args, thisObject);
}

Value QuorlCallback::callOnScriptThread(QuorlContext& context, const RefPtr<Array>& args,
                                        const Value& thisObject) {
    JSContextRef ctx = m_state->jsContext;
    try {
        ScriptValueBuffer argv(ctx, args ? args->size() : 0);
        if (args) {
            for (const Value& item : *args)
                argv.append(QuorlObject::toValue(ctx, context, item));
        }
        JSObjectRef thisScriptObject = m_state->thisObject;
        JSValueRef convertedThis = nullptr;
        if (!thisObject.isNothing()) {
            convertedThis = QuorlObject::toValue(ctx, context, thisObject);
            thisScriptObject = JSValueToObject(ctx, convertedThis, nullptr);
        }
        ProtectScope keepThis(ctx, convertedThis);
        ProtectScope keepThisObject(ctx,
                                    thisScriptObject != m_state->thisObject ? thisScriptObject : nullptr);

        JSValueRef exception = nullptr;
        JSValueRef result =
            JSObjectCallAsFunction(ctx, m_state->function.load(), thisScriptObject, argv.size(),
                                   argv.size() ? argv.data() : nullptr, &exception);
        if (exception) {
            log("[WARN] Exception in event callback. %@", ScriptError::describe(context, ctx, exception));
            return Value();
        }
        return result ? QuorlObject::toID(ctx, context, result) : Value();
    } catch (const std::exception& e) {
        log("[WARN] Exception in event callback. %@", e.what());
    } catch (...) {
        log("[WARN] Exception in event callback. %@", "unknown native exception");
    }
    return Value();
}

bool QuorlCallback::isEqual(const Object& other) const {
    auto* callback = dynamic_cast<const QuorlCallback*>(&other);
    if (!callback) return false;
    if (callback == this) return true;
    // Two script objects are strictly equal only when they are the same object.
    JSObjectRef mine = function();
    JSObjectRef theirs = callback->function();
    if (mine || theirs) return mine == theirs;
    // Both functions were let go with their context, which gave them their identities.
    uint64_t identity = m_state->identity.load();
    return identity && identity == callback->m_state->identity.load();
}

std::string QuorlCallback::description() const {
    return "<QuorlCallback>";
}

RefPtr<QuorlContext> QuorlCallback::context() const {
    std::lock_guard guard(m_state->linkLock);
    return m_state->context;
}

void QuorlCallback::setContext(RefPtr<QuorlContext> context) {
    RefPtr<QuorlContext> previous;
    {
        std::lock_guard guard(m_state->lock);
        std::lock_guard linkGuard(m_state->linkLock);
        previous = std::move(m_state->context);
        // A callback stays with the context that protected its function.
        if (context && context.get() == m_state->owner.get()) m_state->context = std::move(context);
    }
}

JSObjectRef QuorlCallback::function() const {
    return m_state->function.load();
}

JSObjectRef QuorlCallback::thisObject() const {
    std::lock_guard guard(m_state->linkLock);
    return m_state->thisObject;
}

std::string QuorlCallback::type() const {
    std::lock_guard guard(m_typeMutex);
    return m_type;
}

void QuorlCallback::setType(std::string type) {
    std::lock_guard guard(m_typeMutex);
    m_type = std::move(type);
}

void QuorlCallback::shutdownContext(QuorlContext& context) {
    // The list is copied and the registry lock released before any callback's lock is taken:
    // a call in progress may itself make or release callbacks, which takes the registry lock.
    std::vector<std::shared_ptr<State>> states = CallbackRegistry::shared().ownedBy(context);
    bool onScriptThread = context.isScriptThread() && !FinalizerScope::active();
    std::vector<RefPtr<QuorlContext>> dropped; // released after the locks
    std::unordered_map<JSObjectRef, uint64_t> identities;
    static std::atomic<uint64_t> lastIdentity{0};
    for (const auto& state : states) {
        std::lock_guard guard(state->lock); // waits for a call in progress on another thread
        dropped.push_back(state->takeContext());
        if (!onScriptThread || !state->owner) continue;
        if (JSObjectRef function = state->function.load()) {
            auto [entry, added] = identities.try_emplace(function, 0);
            if (added) entry->second = ++lastIdentity;
            state->identity = entry->second; // before the function is dropped
        }
        dropped.push_back(state->endProtections());
    }
    if (onScriptThread) {
        for (const auto& state : states)
            CallbackRegistry::shared().remove(state.get());
    }
}

[[maybe_unused]] static const bool s_shutdownHookInstalled = [] {
    QuorlContext::hooks().shutdownContext = [](QuorlContext& context) {
        QuorlCallback::shutdownContext(context);
    };
    return true;
}();

} // namespace zy
