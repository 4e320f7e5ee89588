#pragma once

#include "BridgeTestSupport.h"
#include "Classes/runtime/ZyModule.h"
#include "Classes/runtime/ZyProxy.h"

#include <string>
#include <vector>

namespace zy::test {

// A proxy that records its hooks in the trace set by the test.
class ZyTestKnobProxy : public ZyProxy {
    ZY_OBJECT(ZyTestKnobProxy, ZyProxy)
public:
    static inline Trace* trace = nullptr;
    static void note(const std::string& entry) {
        if (trace) trace->add(entry);
    }

    void listenerAdded(const std::string& type, int count) override {
        note("added " + type + " " + std::to_string(count));
    }
    void listenerRemoved(const std::string& type, int count) override {
        note("removed " + type + " " + std::to_string(count));
    }
    void initWithCallback(const Value&) override { note("callback"); }
    void contextDestroyed() override { note("contextDestroyed"); }
    std::vector<std::string> keySequence() const override { return {"second", "first"}; }
    void setFirst(const Value& value) { note("setFirst " + value.description()); }
    void setSecond(const Value& value) { note("setSecond " + value.description()); }
    // Keeps the first argument (a function arrives as a QuorlCallback).
    void keep(const Value& args) { kept = args.isArray() ? args.array().get(0) : Value(); }
    Value kept;
};

// The module behind Zy.Probe; it records the lifecycle notifications it hears.
class ProbeModule : public ZyModule {
    ZY_OBJECT(ProbeModule, ZyModule)
public:
    void suspend(const Value& notification) override { heard.add("suspend " + notification.description()); }
    Trace heard;
};

class ZyProbeWidgetProxy : public ZyProxy {
    ZY_OBJECT(ZyProbeWidgetProxy, ZyProxy)
};

class GizmoWidgetProxy : public ZyProxy {
    ZY_OBJECT(GizmoWidgetProxy, ZyProxy)
};

// Fits the factory name pattern but was not registered as a proxy.
class ZyProbeGadgetProxy : public ZyProxy {
    ZY_OBJECT(ZyProbeGadgetProxy, ZyProxy)
};

// Registered as a proxy but not a ZyProxy.
class ZyProbeStrayProxy : public Object {
    ZY_OBJECT(ZyProbeStrayProxy, Object)
};

// Fits the module name pattern but was not registered as a module.
class SneakyModule : public ZyModule {
    ZY_OBJECT(SneakyModule, ZyModule)
};

// A native view with one setter of each form; it records what they receive and on which thread.
class ZyTestDialView : public Object {
    ZY_OBJECT(ZyTestDialView, Object)
public:
    static Ref<ZyTestDialView> create() { return adoptRef(new ZyTestDialView); }
    void setTitle(const Value& value, const Value& properties);
    void setColor(const Value& value);
    std::vector<std::string> calls() const { return m_trace.entries(); }

private:
    Trace m_trace;
};

} // namespace zy::test
