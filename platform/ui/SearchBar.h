#pragma once

#include "platform/render/Color.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

#include <string>

namespace zy::ui {

class SearchBar;
class SearchDisplayController;

// What a search bar reports. Every call has a default that does nothing.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual void searchBarTextDidChange(SearchBar&, const std::string&) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
    virtual void searchBarBookmarkButtonClicked(SearchBar&) {}
};

// A search field with an optional prompt line above it and a "Cancel" button beside it.
// A tap in the field starts editing (the keyboard shows); return is the search key. Text set
// by code reports nothing. The delegate is not owned. Main thread only.
class SearchBar : public View {
public:
    static constexpr double kHeight = 44;
    static constexpr double kPromptHeight = 31;

    static Ref<SearchBar> create(const Rect& frame = Rect());
    ~SearchBar() override;

    SearchBarDelegate* delegate() const { return m_delegate; }
    void setDelegate(SearchBarDelegate* delegate) { m_delegate = delegate; }
    // The search display that shows this bar's search (held weakly); told after the delegate.
    RefPtr<SearchDisplayController> displayController() const;
    void setDisplayController(SearchDisplayController* controller);

    const std::string& text() const;
    void setText(std::string text);
    const std::string& placeholder() const;
    void setPlaceholder(std::string placeholder);
    const std::string& prompt() const { return m_prompt; }
    void setPrompt(std::string prompt);
    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool shows);

    int barStyle() const { return m_barStyle; }
    void setBarStyle(int style);
    RefPtr<Color> tintColor() const { return m_tint; }
    void setTintColor(RefPtr<Color> tint);
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent) { m_translucent = translucent; }

    int autocapitalizationType() const { return m_autocapitalization; }
    void setAutocapitalizationType(int type) { m_autocapitalization = type; }
    int autocorrectionType() const { return m_autocorrection; }
    void setAutocorrectionType(int type) { m_autocorrection = type; }
    int keyboardType() const { return m_keyboardType; }
    void setKeyboardType(int type) { m_keyboardType = type; }

    TextField& field() const;
    Button* cancelButton() const { return m_cancel.get(); }
    Label* promptLabel() const { return m_promptLabel.get(); }
    bool isEditing() const;

    // The bookmark button is not drawn; this stands in for its tap.
    void bookmarkButtonTapped();

    // Full width, 44 high, 75 with a prompt.
    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;

private:
    class Field;
    explicit SearchBar(const Rect& frame);
    void cancelTapped();
    void beganEditing();
    void textChanged();

    SearchBarDelegate* m_delegate = nullptr;
    WeakPtr<SearchDisplayController> m_displayController;
    Ref<Field> m_field;
    RefPtr<Button> m_cancel;
    RefPtr<Label> m_promptLabel;
    std::string m_prompt;
    bool m_showsCancel = false;
    int m_barStyle = 0;
    RefPtr<Color> m_tint;
    bool m_translucent = false;
    int m_autocapitalization = 0;
    int m_autocorrection = 0;
    int m_keyboardType = 0;
};

} // namespace zy::ui
