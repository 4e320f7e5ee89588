/*
 * Script-facing side of the search bar. It registers focus and blur, maps the localisation keys
 * promptid and hinttextid onto the prompt and hintText properties, and reaches the platform bar
 * through its ZyUISearchBar view.
 */
#include "Classes/widgets/ZyUISearchBarProxy.h"

#include "Classes/runtime/ClassKinds.h"
#include "Classes/widgets/ZyUISearchBar.h"
#include "platform/base/ClassRegistry.h"
#include "platform/foundation/RunLoop.h"

namespace zy {

ZY_REGISTER_CLASS(ZyUISearchBarProxy, [](ClassBuilder<ZyUISearchBarProxy>& c) {
    c.method("focus:", &ZyUISearchBarProxy::focus)
        .method("blur:", &ZyUISearchBarProxy::blur)
        .kind(KindProxy)
        .defaultFactory();
})

RefPtr<Dictionary> ZyUISearchBarProxy::langConversionTable() const {
    return Dictionary::create({{"promptid", Value("prompt")}, {"hinttextid", Value("hintText")}});
}

ui::SearchBar& ZyUISearchBarProxy::searchBar() {
    return static_cast<ZyUISearchBar&>(view()).searchView();
}

void ZyUISearchBarProxy::setDelegate(ui::SearchBarDelegate* delegate) {
    static_cast<ZyUISearchBar&>(view()).setDelegate(delegate);
}

void ZyUISearchBarProxy::focus(const Value&) {
    // The posted block holds the proxy until the main thread runs it; the dynamic_cast there skips
    // a view of any other type.
    Ref<ZyUISearchBarProxy> self(*this);
    RunLoop::main().post([self] {
        if (auto* bar = dynamic_cast<ZyUISearchBar*>(&self->view())) bar->focus(Value());
    });
}

void ZyUISearchBarProxy::blur(const Value&) {
    Ref<ZyUISearchBarProxy> self(*this);
    RunLoop::main().post([self] {
        if (auto* bar = dynamic_cast<ZyUISearchBar*>(&self->view())) bar->blur(Value());
    });
}

} // namespace zy
