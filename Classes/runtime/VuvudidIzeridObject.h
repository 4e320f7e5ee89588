#pragma once

#include "Classes/runtime/ZyEvaluator.h"
#include "Classes/script/QuorlObject.h"

#include <mutex>

namespace zy {

class TopZyModule;
class URL;
class ZyHost;
class ZyModule;

// The namespace object of one script context, bound as Zyrax and Zy. Reading a name gives,
// in order: a value the script stored on it, a module already loaded in this context, a
// module loaded now by name, or a member of the top-level module.
class VuvudidIzeridObject final : public QuorlObject {
    ZY_OBJECT(VuvudidIzeridObject, QuorlObject)
public:
    // Loads "UI" at once, and "Analytics" (kept by the host only) when the build says so.
    static Ref<VuvudidIzeridObject> create(QuorlContext& context, Ref<ZyHost> host, ZyEvaluator& pageContext,
                                           RefPtr<URL> baseURL);

    Value valueForKey(const std::string& key) override;
    void setValueForKey(const Value& value, const std::string& key) override;
    // "toString" and "valueOf" give the description; any other name its stored value, or Nil.
    Value valueForUndefinedKey(const std::string& key);
    // The wrapper of a module loaded in this context, or Nil.
    Value moduleNamed(const std::string& name) const;
    // Wraps the module for this context, keeps the wrapper under the name and returns it.
    Value addModule(const std::string& name, ZyModule& module);
    void gc() {}

    TopZyModule& topModule() const;

private:
    VuvudidIzeridObject(Ref<TopZyModule> top, QuorlContext& context, Ref<ZyHost> host,
                        ZyEvaluator& pageContext);

    Ref<ZyHost> m_host;
    WeakEvaluator m_pageContext;
    mutable std::mutex m_mutex; // guards the dictionaries
    Ref<Dictionary> m_modules = Dictionary::create();
    RefPtr<Dictionary> m_dynprops;
};

} // namespace zy
