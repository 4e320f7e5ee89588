#pragma once

#include "platform/base/Object.h"
#include "platform/base/Value.h"
#include "platform/base/WeakPtr.h"

#include <string>

namespace zy {

class QuorlContext;
class ZyHost;

// What a proxy may ask of the script context it belongs to. The bridge of each script
// context implements it; proxies never own it.
class ZyEvaluator {
public:
    virtual ~ZyEvaluator() = default;

    // The reference-counted object behind this interface (the bridge itself).
    virtual Object& evaluatorObject() = 0;

    // A registered proxy stays alive until it unregisters or the context shuts down.
    virtual void registerProxy(Ref<Object> proxy) = 0;
    virtual void unregisterProxy(Object& proxy) = 0;
    // A proxy it does not keep, observed weakly: one still alive when the context ends is torn
    // down with the kept ones.
    virtual void watchProxy(Object& proxy) { (void)proxy; }
    virtual RefPtr<QuorlContext> quorlContext() const = 0;
    // The value under key in the preload entry of the module name, or Nil.
    virtual Value preloadForKey(const std::string& key, const std::string& name) const = 0;
    // Queues a call of the listener (a QuorlCallback) on the script thread with the event as
    // its only argument; never calls it before returning.
    virtual void fireEvent(const Value& listener, const Value& event, bool remove,
                           const Value& thisObject) = 0;
    // Script thread only.
    virtual Value evalJSAndWait(const std::string& code) = 0;
    virtual void evalFile(std::string path) = 0;
    // As evalFile, but on the script thread a script file that cannot be read raises
    // NativeException in the caller instead of being reported.
    virtual void includeFile(std::string path) { evalFile(std::move(path)); }
    virtual void evalJSWithoutResult(std::string code) = 0;
    virtual std::string basename() = 0;
    // The host of the context (the application object); never null while the context runs.
    virtual RefPtr<ZyHost> host() const = 0;
};

// A strong hold on an evaluator: keeps the object behind it alive while the handle lives.
class EvaluatorRef {
public:
    EvaluatorRef() = default;
    EvaluatorRef(std::nullptr_t) {}
    explicit EvaluatorRef(ZyEvaluator* evaluator)
        : m_object(evaluator ? &evaluator->evaluatorObject() : nullptr), m_evaluator(evaluator) {}
    EvaluatorRef(ZyEvaluator& evaluator) : EvaluatorRef(&evaluator) {}

    ZyEvaluator* get() const { return m_evaluator; }
    ZyEvaluator* operator->() const { return m_evaluator; }
    ZyEvaluator& operator*() const { return *m_evaluator; }
    explicit operator bool() const { return m_evaluator != nullptr; }
    bool operator==(const EvaluatorRef& other) const { return m_evaluator == other.m_evaluator; }
    bool operator==(const ZyEvaluator* other) const { return m_evaluator == other; }

private:
    RefPtr<Object> m_object;
    ZyEvaluator* m_evaluator = nullptr;
};

// A link to an evaluator that does not keep it alive; lock() gives a hold while it lives.
class WeakEvaluator {
public:
    WeakEvaluator() = default;
    WeakEvaluator(ZyEvaluator* evaluator)
        : m_object(evaluator ? &evaluator->evaluatorObject() : nullptr), m_evaluator(evaluator) {}

    EvaluatorRef lock() const {
        if (!m_evaluator) return {};
        RefPtr<Object> object = m_object.lock();
        return object ? EvaluatorRef(m_evaluator) : EvaluatorRef();
    }
    // The evaluator's address, for comparison only; it may have gone.
    const ZyEvaluator* address() const { return m_evaluator; }

private:
    WeakPtr<Object> m_object;
    ZyEvaluator* m_evaluator = nullptr;
};

} // namespace zy
