/*
 * Declares how the application layer's widgets are painted and measured. JUCE calls the overrides
 * itself whenever a component using one of these objects is painted or laid out, while the added
 * virtual methods are unknown to JUCE and run only when application code calls them through
 * CommonLookAndFeel. Two subclasses replace just the scroll bar or the text button methods and
 * inherit the rest. Components hold only a weak reference to a look-and-feel set on them, so
 * whoever creates one must keep it alive while it is in use.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// The dark flat style of every window of the application layer.
class CommonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The application layer's own colour ids; the ones without a name are part of the
    // scheme but read by no widget.
    enum ColourIds
    {
        // These ids lie far below the ones JUCE gives its own widgets, which start above
        // 0x1000000, so both kinds share one colour table without clashing. findColour() on an id
        // that was never set gives black, with an assertion in debug builds.
        highlightColourId = 0,
        dialogBackgroundColourId = 3,
        dialogBackdropColourId = 4,
        dialogOutlineColourId = 5,
        readOnlyEditorBackgroundColourId = 9,
        disabledComboBoxBackgroundColourId = 11,
        evenRowColourId = 13,
        oddRowColourId = 14,
        dividerColourId = 29,
        disabledDividerColourId = 30,
        tooltipBackgroundColourId = 31,
        disabledLabelTextColourId = 36,
        dialogTitleTextColourId = 37,
        // Not a colour but the end of the range: ids run from 0 to 41, gaps included, so an id
        // added beyond that has to move this value up too.
        numColourIds = 42
    };

    CommonLookAndFeel();

    // Scroll bar
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    // In pixels: the width of a vertical bar or the height of a horizontal one.
    int getDefaultScrollbarWidth() override;

    // Buttons
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                     bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Text editor
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    // Runs after the text is drawn, from the editor's paintOverChildren(), so an area filled here
    // would cover the text.
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Popup menu and menu bar
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    // JUCE also measures menu items with this font, so a change alters the size of menus as well
    // as their look.
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent&) override;

    // Combo box
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    // The combo box takes ownership of the returned label, so each call has to hand over a new
    // one.
    juce::Label* createComboBoxTextBox(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    // Tooltip
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    // The width and height are the size chosen by getTooltipBounds(), so both methods have to
    // agree on font and margins or the text no longer fits.
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

    // Table header and resizer bar
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;
    // isVerticalBar describes the bar itself: a vertical one is dragged left and right.
    void drawStretchableLayoutResizerBar(juce::Graphics&, int w, int h, bool isVerticalBar, bool isMouseOver,
                                         bool isMouseDragging) override;

    // Added operations
    virtual juce::Font getLargeFont();
    virtual void drawTableCell(juce::Graphics&, int row, int column, const juce::String& columnName, int width,
                               int height, bool rowIsSelected, const juce::var& value);
    virtual void drawTableRowBackground(juce::Graphics&, int row, int width, int height, bool rowIsSelected);
    virtual void drawComponentOutline(juce::Graphics&, juce::Component&);
    virtual int getComboBoxArrowInset();
    virtual void drawComboBoxLabel(juce::Graphics&, juce::Label&, const juce::String& text,
                                   juce::Justification justification);
    virtual juce::Font getDefaultFont();

private:
    // The box and arrow shared by closed combo boxes and combo-box labels.
    void DrawComboBoxFrame(juce::Graphics&, juce::Component&, int width, int height);
};

// The application's own look-and-feel; the context makes it every component's default.
class TessaryLookAndFeel : public CommonLookAndFeel
{
};

// Flat text buttons with their own colours, text justification and font ratio.
class SimpleButtonLookAndFeel : public CommonLookAndFeel
{
public:
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    // Plain public fields: assigning to them repaints nothing, so a button already on screen needs
    // a repaint() to show a change. Buttons that share one object share these settings.
    juce::Justification justification { juce::Justification::centred };
    float fontHeightRatio = 0.6f;
};
} // namespace Corvane::Common

// Wider scroll bars that show their track (the main window's scrolling views).
class ScrollBarLookAndFeel : public Corvane::Common::CommonLookAndFeel
{
public:
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                       int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    // Overridden along with drawScrollbar() because views reserve the bar's space from this value,
    // not from what is drawn.
    int getDefaultScrollbarWidth() override;
};
