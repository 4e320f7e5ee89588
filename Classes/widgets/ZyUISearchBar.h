#pragma once

#include "Classes/view/ZyUIView.h"
#include "platform/ui/SearchBar.h"

namespace zy {

// The native view of a search bar: owns one platform search bar, filling it, as that bar's
// delegate. Each call but the bookmark button first stores the text in the proxy's "value",
// fires its event, then hands the call to a further delegate (a table's search), held weakly:
// a delegate that is gone is told nothing. Main thread only.
class ZyUISearchBar : public ZyUIView, public ui::SearchBarDelegate {
    ZY_OBJECT(ZyUISearchBar, ZyUIView)
public:
    ZyUISearchBar();
    ~ZyUISearchBar() override;

    ui::SearchBar& searchView();
    // The further delegate; one that is not an Object cannot be held weakly and is refused.
    RefPtr<Object> delegate() const { return m_delegate.lock(); }
    void setDelegate(ui::SearchBarDelegate* delegate);

    void setValue_(const Value& value);
    void setHintText_(const Value& value);
    void setPrompt_(const Value& value);
    void setShowCancel_(const Value& value);
    void setBarColor_(const Value& value);
    void setAutocapitalization_(const Value& value);
    void setAutocorrect_(const Value& value);
    void setKeyboardType_(const Value& value);

    void focus(const Value& unused);
    void blur(const Value& unused);
    void frameSizeChanged(const Rect& frame, const Rect& bounds) override;

    void searchBarTextDidBeginEditing(ui::SearchBar& bar) override;
    void searchBarTextDidEndEditing(ui::SearchBar& bar) override;
    void searchBarTextDidChange(ui::SearchBar& bar, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    void searchBarCancelButtonClicked(ui::SearchBar& bar) override;
    void searchBarBookmarkButtonClicked(ui::SearchBar& bar) override;

private:
    void report(const char* type, bool propagate);
    template <class Fn> void tellDelegate(Fn&& call) const {
        RefPtr<Object> held = m_delegate.lock();
        if (auto* delegate = dynamic_cast<ui::SearchBarDelegate*>(held.get())) call(*delegate);
    }

    RefPtr<ui::SearchBar> m_searchView;
    WeakPtr<Object> m_delegate;
};

} // namespace zy
