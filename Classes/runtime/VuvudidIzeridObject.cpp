/*
 * Implements the namespace object of one context, which targets a TopZyModule and layers two
 * dictionaries guarded by one mutex: values scripts stored on it and wrappers of modules loaded
 * here. A read tries those in turn, then asks the host for a module by name and caches its
 * wrapper, then falls back to the top module's members. Writes go only to the stored values, so a
 * script can shadow a module or top-level member but not replace it.
 */
#include "Classes/runtime/VuvudidIzeridObject.h"

#include "Classes/runtime/TopZyModule.h"
#include "Classes/runtime/ZyHost.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/support/BuildInfo.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/URL.h"

namespace zy {

ZY_REGISTER_CLASS(VuvudidIzeridObject, [](ClassBuilder<VuvudidIzeridObject>&) {})

VuvudidIzeridObject::VuvudidIzeridObject(Ref<TopZyModule> top, QuorlContext& context, Ref<ZyHost> host,
                                         ZyEvaluator& pageContext)
    : QuorlObject(RefPtr<Object>(top.ptr()), context, kPrivateKind), m_host(std::move(host)),
      m_pageContext(&pageContext) {}

Ref<VuvudidIzeridObject> VuvudidIzeridObject::create(QuorlContext& context, Ref<ZyHost> host,
                                                     ZyEvaluator& pageContext, RefPtr<URL> baseURL) {
    Ref<TopZyModule> top = ZyProxy::make<TopZyModule>(&pageContext);
    top->setHost(host.ptr());
    top->setBaseURL(std::move(baseURL));
    Ref<VuvudidIzeridObject> object = adoptRef(new VuvudidIzeridObject(top, context, host, pageContext));

    // UI is wrapped and cached at creation; Analytics is only loaded, not added, so its first read
    // takes the host lookup in valueForKey.
    if (RefPtr<ZyModule> ui = host->moduleNamed("UI", &pageContext)) object->addModule("UI", *ui);
    // The host keeps it; a later read of Zy.Analytics finds it there.
    if (build::analyticsEnabled()) host->moduleNamed("Analytics", &pageContext);
    return object;
}

TopZyModule& VuvudidIzeridObject::topModule() const {
    return static_cast<TopZyModule&>(*target());
}

Value VuvudidIzeridObject::valueForKey(const std::string& key) {
    {
        std::lock_guard guard(m_mutex);
        if (m_dynprops) {
            // A stored null reads as nil yet still hides any module or member of that name.
            if (const Value* stored = m_dynprops->find(key)) return stored->isNull() ? Value() : *stored;
        }
        if (const Value* module = m_modules->find(key)) return *module;
    }
    // The host is asked outside the lock; when the page context has gone, a null evaluator is
    // passed on.
    EvaluatorRef pageContext = m_pageContext.lock();
    if (RefPtr<ZyModule> module = m_host->moduleNamed(key, pageContext.get())) return addModule(key, *module);
    return QuorlObject::valueForKey(key);
}

void VuvudidIzeridObject::setValueForKey(const Value& value, const std::string& key) {
    std::lock_guard guard(m_mutex);
    if (!m_dynprops) m_dynprops = Dictionary::create();
    // Storing nothing as null keeps the key present, so it still shadows lookups further down.
    m_dynprops->set(key, value.isNothing() ? Value::null() : value);
}

Value VuvudidIzeridObject::valueForUndefinedKey(const std::string& key) {
    if (key == "toString" || key == "valueOf") return Value(description());
    std::lock_guard guard(m_mutex);
    return m_dynprops ? m_dynprops->get(key) : Value();
}

Value VuvudidIzeridObject::moduleNamed(const std::string& name) const {
    std::lock_guard guard(m_mutex);
    return m_modules->get(name);
}

Value VuvudidIzeridObject::addModule(const std::string& name, ZyModule& module) {
    // Each call makes a fresh wrapper, replacing any earlier one kept under the name.
    Value wrapper(QuorlObject::create(RefPtr<Object>(&module), context()));
    std::lock_guard guard(m_mutex);
    m_modules->set(name, wrapper);
    return wrapper;
}

} // namespace zy
