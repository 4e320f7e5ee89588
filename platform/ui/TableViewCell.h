#pragma once

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

#include <string>

namespace zy::ui {

// Numbered as the platform numbers them.
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellAccessory {
    None = 0,
    DisclosureIndicator = 1,
    DetailDisclosureButton = 2,
    Checkmark = 3
};
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableViewSeparatorStyle { None = 0, SingleLine = 1 };

// One row's view in a table: a content view (sized in layoutSubviews to what the accessory,
// the editing controls and the indentation leave), a text label and an image view in it, the
// accessory, the backgrounds and the selection. Tables reuse cells by their identifier.
// Main thread only.
class TableViewCell : public View {
public:
    static Ref<TableViewCell> create(TableViewCellStyle style = TableViewCellStyle::Default,
                                     std::string reuseIdentifier = {});

    static constexpr double kIndentationWidth = 10;
    static constexpr double kEditingControlWidth = 32;
    static constexpr double kReorderControlWidth = 32;
    static constexpr double kAccessoryWidth = 20;
    static constexpr double kMargin = 10;

    TableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    View& contentView() const { return m_contentView.get(); }
    Label& textLabel() const { return m_textLabel.get(); }
    ImageView& imageView() const { return m_imageView.get(); }

    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle style);
    TableViewCellAccessory accessoryType() const { return m_accessoryType; }
    void setAccessoryType(TableViewCellAccessory type);
    // Shown instead of the accessory type.
    View* accessoryView() const { return m_accessoryView.get(); }
    void setAccessoryView(RefPtr<View> view);
    View* backgroundView() const { return m_backgroundView.get(); }
    void setBackgroundView(RefPtr<View> view);
    // Shown while selected or highlighted; without one the selection style paints the cell.
    View* selectedBackgroundView() const { return m_selectedBackgroundView.get(); }
    void setSelectedBackgroundView(RefPtr<View> view);
    int indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(int level);
    double indentationWidth() const { return m_indentationWidth; }
    void setIndentationWidth(double width);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // Editing: the table sets these from its data source and delegate.
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);
    TableViewCellEditingStyle editingStyle() const { return m_editingStyle; }
    void setEditingStyle(TableViewCellEditingStyle style);
    bool showsReorderControl() const { return m_showsReorderControl; }
    void setShowsReorderControl(bool shows);
    bool shouldIndentWhileEditing() const { return m_indentWhileEditing; }
    void setShouldIndentWhileEditing(bool indent);
    bool isShowingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    void setShowingDeleteConfirmation(bool showing, std::string title = "Delete");

    // The controls' rectangles in the cell; empty when not shown.
    Rect editingControlRect() const;
    Rect reorderControlRect() const;
    Rect deleteButtonRect() const;
    std::vector<DrawnTitle> drawnTitles() const override;
    Rect accessoryRect() const;

    // The line along the bottom edge.
    void setSeparator(TableViewSeparatorStyle style, RefPtr<Color> color);

    // Back to a fresh look before a table hands the cell out again.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);

private:
    bool showsSelection() const {
        return (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    }
    void updateSelectionLook();
    double deleteButtonWidth() const;

    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    Ref<View> m_contentView;
    Ref<Label> m_textLabel;
    Ref<ImageView> m_imageView;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Blue;
    TableViewCellAccessory m_accessoryType = TableViewCellAccessory::None;
    RefPtr<View> m_accessoryView;
    RefPtr<View> m_backgroundView;
    RefPtr<View> m_selectedBackgroundView;
    int m_indentationLevel = 0;
    double m_indentationWidth = kIndentationWidth;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_editing = false;
    TableViewCellEditingStyle m_editingStyle = TableViewCellEditingStyle::Delete;
    bool m_showsReorderControl = false;
    bool m_indentWhileEditing = true;
    bool m_showingDeleteConfirmation = false;
    std::string m_deleteTitle = "Delete";
    TableViewSeparatorStyle m_separatorStyle = TableViewSeparatorStyle::None;
    RefPtr<Color> m_separatorColor;
};

} // namespace zy::ui
