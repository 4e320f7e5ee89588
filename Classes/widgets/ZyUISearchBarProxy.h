#pragma once

#include "Classes/view/ZyViewProxy.h"

namespace zy {

namespace ui {
class SearchBar;
class SearchBarDelegate;
} // namespace ui

// A search bar; its view is a ZyUISearchBar. A table that uses it as its "search" hands it a
// delegate of its own.
class ZyUISearchBarProxy : public ZyViewProxy {
    ZY_OBJECT(ZyUISearchBarProxy, ZyViewProxy)
public:
    ZyUISearchBarProxy() = default;

    RefPtr<Dictionary> langConversionTable() const override;
    // Main thread only; the view is made when needed.
    ui::SearchBar& searchBar();
    void setDelegate(ui::SearchBarDelegate* delegate);

    // Script methods: on the main thread, without waiting.
    void focus(const Value& unused);
    void blur(const Value& unused);
};

} // namespace zy
