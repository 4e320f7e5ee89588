#pragma once

#include "Classes/runtime/ZyModule.h"

#include <mutex>

namespace zy {

// The UI module: the named constants of the user interface, the view factories, the
// interface orientation, the application's background colour and image, and the Clipboard
// and iPhone namespaces, each made on first reading and kept until a memory warning.
class UIModule : public ZyModule {
    ZY_OBJECT(UIModule, ZyModule)
public:
    UIModule() = default;

    // Primes the factories whose classes are not named "ZyUI...Proxy": create2DMatrix.
    void startup() override;

    // createAnimation(properties, callback): a ZyAnimation with the module's page context.
    Value createAnimation(const Value& args);

    // The status bar's orientation; any thread.
    int orientation() const;
    // Turns the root controller (default portrait); from another thread, sent to the main one.
    void setOrientation(const Value& value);
    bool isPortrait(const Value& args) const;
    // Anything but portrait, upside down included.
    bool isLandscape(const Value& args) const;
    // A colour text or name for the root controller's background; "default" clears it.
    void setBackgroundColor(const Value& value);
    // An image URL (relative to the module), loaded at once, for the root's background.
    void setBackgroundImage(const Value& value);

    // Made on first reading with the module's page context, by class name.
    Value clipboard();
    Value iPhone();

    // Drops Clipboard and iPhone (made again when next read).
    void didReceiveMemoryWarning(const Value& notification) override;
    void destroy() override;

private:
    Value namespaceObject(RefPtr<ZyProxy>& slot, const char* className);

    std::mutex m_namespacesMutex; // Clipboard and iPhone: any script thread may read them
    RefPtr<ZyProxy> m_iphone;
    RefPtr<ZyProxy> m_clipboard;
};

} // namespace zy
