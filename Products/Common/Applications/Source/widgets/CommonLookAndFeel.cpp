#include "CommonLookAndFeel.h"

#include "BinaryData.h"
#include "CachedGlyphLabel.h"
#include "CommonColours.h"

namespace Corvane::Common
{
namespace
{
constexpr float kDisabledDarken = 0.25f;
constexpr float kHoverBrighten = 0.25f;

juce::Image ArrowImage()
{
    int size = 0;
    const char* data = BinaryData::getNamedResource("iconArrowDown_png", size);
    return data != nullptr ? juce::ImageCache::getFromMemory(data, size) : juce::Image();
}
} // namespace

CommonLookAndFeel::CommonLookAndFeel()
{
    const juce::uint32 schemeColours[numColourIds] = {
        CommonColours::highlight.getARGB(), // 0
        CommonColours::darkBackground.getARGB(),
        0xff262626,
        0xff262626, // dialog background
        0x8a000000, // dialog backdrop
        0xff505050, // dialog outline
        0xff555555,
        0xffffffff,
        0xffd48600,
        0xff2d2d2d,                           // read-only editor background
        CommonColours::transparent.getARGB(), // 10
        0xff2d2d2d,                           // disabled combo box background
        0xff555555,
        0xff1b1b1b, // even rows
        0xff242424, // odd rows
        0xff292929,
        0xff333333,
        0xff393939,
        CommonColours::highlight.getARGB(),
        0xffa0a0a0,
        0xff555555, // 20
        0xff555555,
        CommonColours::highlight.getARGB(),
        0xffa0a0a0,
        0xff4d4d4d,
        0xff358fff,
        0xff6dd400,
        0xfff7b500,
        0xffe02020,
        0xff505050,                              // divider
        0xff505050,                              // 30 disabled divider
        CommonColours::darkBackground.getARGB(), // tooltip background
        0xff505050,
        CommonColours::text.getARGB(),
        0xff3c9a54,
        CommonColours::text.getARGB(),
        0xff686868,                         // disabled label text
        CommonColours::lightText.getARGB(), // dialog title text
        CommonColours::lightText.getARGB(),
        0xff01cc70,
        0xff00b120, // 40
        0xffdf0505,
    };
    for (int id = 0; id < numColourIds; ++id)
        setColour(id, juce::Colour(schemeColours[id]));

    const auto text = CommonColours::text;
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xff333333));
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff555555));
    setColour(juce::TextButton::textColourOffId, text);
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xffffffff));
    setColour(juce::ToggleButton::textColourId, text);
    setColour(juce::TextEditor::backgroundColourId, CommonColours::darkBackground);
    setColour(juce::TextEditor::textColourId, text);
    setColour(juce::TextEditor::highlightColourId, juce::Colour(0xffbbbbbb));
    setColour(juce::TextEditor::highlightedTextColourId, CommonColours::black);
    setColour(juce::CaretComponent::caretColourId, text);
    setColour(juce::TextEditor::outlineColourId, CommonColours::transparent);
    setColour(juce::TextEditor::focusedOutlineColourId, CommonColours::transparent);
    setColour(juce::Label::textColourId, text);
    setColour(juce::ScrollBar::backgroundColourId, juce::Colour(0xff1d1d1d));
    setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff484848));
    setColour(juce::ScrollBar::trackColourId, juce::Colour(0xff1d1d1d));
    setColour(juce::PopupMenu::textColourId, text);
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff4a4a4a));
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffffffff));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, CommonColours::highlight);
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::ComboBox::backgroundColourId, CommonColours::darkBackground);
    setColour(juce::ComboBox::outlineColourId, CommonColours::transparent);
    setColour(juce::ComboBox::arrowColourId, text);
    setColour(juce::Slider::backgroundColourId, CommonColours::darkBackground);
    setColour(juce::Slider::thumbColourId, CommonColours::highlight);
    setColour(juce::Slider::trackColourId, CommonColours::highlight.darker(0.6f));
    setColour(juce::AlertWindow::backgroundColourId, juce::Colour(0xff262626));
    setColour(juce::AlertWindow::textColourId, text);
    setColour(juce::TooltipWindow::backgroundColourId, CommonColours::darkBackground);
    setColour(juce::TooltipWindow::textColourId, text);
    setColour(juce::ListBox::backgroundColourId, juce::Colour(0xff1b1b1b));
    setColour(juce::ListBox::textColourId, text);
    // The file dialogs' lists select as every other list and menu of the application does.
    setColour(juce::DirectoryContentsDisplayComponent::highlightColourId, CommonColours::highlight);
    setColour(juce::DirectoryContentsDisplayComponent::highlightedTextColourId, juce::Colour(0xffffffff));
    setColour(juce::TableHeaderComponent::textColourId, CommonColours::black);
    setColour(juce::TableHeaderComponent::backgroundColourId, juce::Colour(0xffa3a3a3));
}

void CommonLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width,
                                      int height, bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                      bool isMouseOver, bool)
{
    const auto thumb =
        isScrollbarVertical
            ? juce::Rectangle<int>(x + 2, thumbStartPosition, juce::jmax(width - 4, 0), juce::jmax(thumbSize, 0))
            : juce::Rectangle<int>(thumbStartPosition, y + 2, juce::jmax(thumbSize, 0), juce::jmax(height - 4, 0));
    auto colour = scrollbar.findColour(juce::ScrollBar::thumbColourId);
    g.setColour(isMouseOver ? colour.brighter(kHoverBrighten) : colour);
    g.fillRoundedRectangle(thumb.toFloat(), 2.0f);
}

int CommonLookAndFeel::getDefaultScrollbarWidth()
{
    return 8;
}

void CommonLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour, bool, bool)
{
    g.fillAll(button.isEnabled() ? backgroundColour : backgroundColour.darker(kDisabledDarken));
}

void CommonLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    const bool on = shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown || button.getToggleState();
    auto colour = button.findColour(on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.darker(kDisabledDarken);
    g.setColour(colour);
    g.setFont(getDefaultFont());
    g.drawFittedText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

void CommonLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    drawTickBox(g, button, 4.0f, (float) (button.getHeight() - 12) * 0.5f, 12.0f, 12.0f, button.getToggleState(),
                button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(getDefaultFont());
    if (!button.isEnabled())
        g.setOpacity(0.5f);
    g.drawFittedText(button.getButtonText(), 22, 0, juce::jmax(button.getWidth() - 24, 0), button.getHeight(),
                     juce::Justification::centredLeft, 1, 1.0f);
}

void CommonLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                    bool ticked, bool, bool, bool)
{
    // The tick-disabled colour serves as the box colour in this scheme.
    g.setColour(component.findColour(juce::ToggleButton::tickDisabledColourId));
    g.fillRect(x, y, w, h);
    if (ticked)
    {
        const auto tick = getTickShape(0.75f);
        g.setColour(component.findColour(juce::ToggleButton::tickColourId));
        g.fillPath(tick, tick.getTransformToScaleToFit(x + 2.0f, y + 2.0f, juce::jmax(w - 4.0f, 0.0f),
                                                       juce::jmax(h - 4.0f, 0.0f), false));
    }
}

void CommonLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    if (editor.isReadOnly() || !editor.isEnabled())
        g.fillAll(editor.findColour(readOnlyEditorBackgroundColourId));
    else
        g.fillAll(editor.findColour(juce::TextEditor::backgroundColourId));
}

void CommonLookAndFeel::drawTextEditorOutline(juce::Graphics&, int, int, juce::TextEditor&)
{
}

void CommonLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.setColour(juce::Colour(0xff060606));
    g.drawRect(0, 0, width, height, 1);
    g.setColour(juce::Colour(0xff555555));
    g.drawRect(1, 1, width - 2, height - 2, 1);
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRect(2, 2, width - 4, height - 4);
}

juce::Font CommonLookAndFeel::getPopupMenuFont()
{
    return juce::Font(14.0f);
}

void CommonLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    const int top = juce::jmin(height, 1);
    const int bottom = juce::jmin(height - top, 1);
    g.setColour(juce::Colour(0xff555555));
    g.fillRect(0, 0, width, top);
    g.fillRect(0, height - bottom, width, bottom);
    g.setColour(juce::Colour(0xff262626));
    g.fillRect(0, top, width, height - top - bottom);
}

void CommonLookAndFeel::DrawComboBoxFrame(juce::Graphics& g, juce::Component& component, int width, int height)
{
    const bool enabled = component.isEnabled();
    g.setColour(enabled ? component.findColour(juce::ComboBox::backgroundColourId)
                        : component.findColour(disabledComboBoxBackgroundColourId));
    g.fillRect(0, 0, width, height);

    auto arrowColour = component.findColour(juce::ComboBox::arrowColourId);
    if (arrowColour.getAlpha() == 0)
        return;
    const auto arrow = ArrowImage();
    if (!arrow.isValid())
        return;
    constexpr int kArrowSize = 16;
    g.setColour(enabled ? arrowColour : arrowColour.darker(kDisabledDarken));
    g.drawImage(arrow, width - getComboBoxArrowInset() - kArrowSize / 2, height / 2 - kArrowSize / 2, kArrowSize,
                kArrowSize, 0, 0, arrow.getWidth(), arrow.getHeight(), true);
}

void CommonLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    DrawComboBoxFrame(g, box, width, height);
}

juce::Font CommonLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return juce::Font(13.0f);
}

juce::Label* CommonLookAndFeel::createComboBoxTextBox(juce::ComboBox& box)
{
    return new ComboBoxLabel({}, getComboBoxFont(box));
}

void CommonLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Leaves room for the arrow at the right.
    label.setBounds(0, 0, box.getWidth() - 14, box.getHeight());
}

juce::Rectangle<int> CommonLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    text.append(tipText, juce::Font(13.0f, juce::Font::bold), juce::Colours::black);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths(text, 400.0f);

    const int w = (int) (layout.getWidth() + 14.0f);
    const int h = (int) (layout.getHeight() + 6.0f);
    const int x = screenPos.x + w > parentArea.getRight() ? parentArea.getRight() - w : screenPos.x;
    const int y = screenPos.y + 16 + h > parentArea.getBottom() ? parentArea.getBottom() - h - 28 : screenPos.y + 16;
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void CommonLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll(findColour(tooltipBackgroundColourId));
    g.setColour(CommonColours::text);
    g.setFont(getDefaultFont());
    g.drawFittedText(text, 0, 0, width, height, juce::Justification::centred, 1);
}

void CommonLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                              const juce::String& columnName, int, int width, int height,
                                              bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlight = header.findColour(juce::TableHeaderComponent::highlightColourId);
    if (isMouseDown)
        g.fillAll(highlight);
    else if (isMouseOver)
        g.fillAll(highlight.withMultipliedAlpha(0.625f));

    const auto textColour = header.findColour(juce::TableHeaderComponent::textColourId);
    g.setColour(textColour);
    g.drawFittedText(columnName, 4, 0, juce::jmax(width - 8, 0), height, juce::Justification::centredLeft, 1, 0.0f);

    constexpr int kSortedForwards = juce::TableHeaderComponent::sortedForwards;
    constexpr int kSortedBackwards = juce::TableHeaderComponent::sortedBackwards;
    if ((columnFlags & (kSortedForwards | kSortedBackwards)) == 0)
        return;
    const int nameWidth = (int) std::ceil(g.getCurrentFont().getStringWidthFloat(columnName));
    const int offset = juce::jmin(width - 8, nameWidth + 2);
    const juce::Rectangle<float> arrowArea((float) (4 + offset), 0.0f, (float) juce::jmin(10, width - 8 - offset),
                                           (float) height);
    const float tip = (columnFlags & kSortedForwards) != 0 ? -0.8f : 0.8f;
    juce::Path arrow;
    arrow.addTriangle(0.0f, 0.0f, 0.5f, tip, 1.0f, 0.0f);
    g.fillPath(arrow, arrow.getTransformToScaleToFit(arrowArea.withSizeKeepingCentre(8.0f, 6.0f), true));
}

void CommonLookAndFeel::drawStretchableLayoutResizerBar(juce::Graphics& g, int, int, bool, bool isMouseOver,
                                                        bool isMouseDragging)
{
    if (isMouseOver || isMouseDragging)
        g.fillAll(CommonColours::highlight);
}

juce::Font CommonLookAndFeel::getLargeFont()
{
    return juce::Font(14.0f);
}

void CommonLookAndFeel::drawTableCell(juce::Graphics& g, int, int, const juce::String&, int width, int height,
                                      bool rowIsSelected, const juce::var& value)
{
    if (value.isVoid())
        return;
    const auto colour = findColour(juce::ListBox::textColourId);
    g.setColour(rowIsSelected ? colour.brighter(1.0f) : colour);
    g.setFont(getLargeFont());
    g.drawFittedText(value.toString(), 4, 0, width - 8, height,
                     value.isString() ? juce::Justification::centredLeft : juce::Justification::centredRight, 1);
}

void CommonLookAndFeel::drawTableRowBackground(juce::Graphics& g, int row, int, int, bool rowIsSelected)
{
    g.fillAll(findColour(rowIsSelected ? highlightColourId : (row % 2 == 0 ? evenRowColourId : oddRowColourId)));
}

void CommonLookAndFeel::drawComponentOutline(juce::Graphics& g, juce::Component& component)
{
    g.setColour(juce::Colour(0xffd48600));
    g.drawRect(component.getLocalBounds(), 1);
}

int CommonLookAndFeel::getComboBoxArrowInset()
{
    return 7;
}

void CommonLookAndFeel::drawComboBoxLabel(juce::Graphics& g, juce::Label& label, const juce::String& text,
                                          juce::Justification justification)
{
    DrawComboBoxFrame(g, label, label.getWidth(), label.getHeight());
    auto colour = label.findColour(juce::ComboBox::textColourId);
    g.setColour(label.isEnabled() ? colour : colour.darker(kDisabledDarken));
    g.setFont(label.getFont());
    const auto border = label.getBorderSize();
    g.drawText(text, border.getLeft(), 0, label.getWidth() - border.getLeftAndRight(), label.getHeight(), justification,
               true);
}

juce::Font CommonLookAndFeel::getDefaultFont()
{
    return juce::Font(13.0f);
}

void SimpleButtonLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                                   const juce::Colour& backgroundColour,
                                                   bool shouldDrawButtonAsHighlighted, bool)
{
    const juce::Rectangle<float> area(0.5f, 0.5f, (float) juce::jmax(button.getWidth() - 1, 0),
                                      (float) juce::jmax(button.getHeight() - 1, 0));
    auto fill = juce::Colour(0xff626262);
    if (button.isEnabled())
        fill = shouldDrawButtonAsHighlighted ? backgroundColour.darker(0.08f) : backgroundColour;
    const auto outline = button.findColour(juce::ComboBox::outlineColourId);
    constexpr float kCorner = 2.0f;

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    if (!(left || right || top || bottom))
    {
        g.setColour(fill);
        g.fillRoundedRectangle(area, kCorner);
        g.setColour(outline);
        g.drawRoundedRectangle(area, kCorner, 1.0f);
        return;
    }
    juce::Path shape;
    shape.addRoundedRectangle(area.getX(), area.getY(), area.getWidth(), area.getHeight(), kCorner, kCorner,
                              !(left || top), !(right || top), !(left || bottom), !(right || bottom));
    g.setColour(fill);
    g.fillPath(shape);
    g.setColour(outline);
    g.strokePath(shape, juce::PathStrokeType(1.0f));
}

void SimpleButtonLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int height = button.getHeight();
    const float fontHeight = juce::jmin((float) height * fontHeightRatio, 16.0f);
    g.setFont(juce::Font(fontHeight));
    auto colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);

    const int yIndent = juce::jmin(4, juce::roundToInt((float) height * 0.3f));
    const int roundedFontHeight = juce::roundToInt(fontHeight * 0.6f);
    int leftIndent = juce::jmin(roundedFontHeight, 2 + 2 / (button.isConnectedOnLeft() ? 4 : 2));
    int rightIndent = juce::jmin(roundedFontHeight, 2 + 2 / (button.isConnectedOnRight() ? 4 : 2));
    if (justification.testFlags(juce::Justification::left))
        leftIndent += 2;
    if (justification.testFlags(juce::Justification::right))
        rightIndent += 2;
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        g.drawFittedText(button.getButtonText(), leftIndent, yIndent, textWidth, height - 2 * yIndent, justification, 2,
                         0.0f);
}
} // namespace Corvane::Common

void ScrollBarLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width,
                                         int height, bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool)
{
    g.setColour(scrollbar.findColour(juce::ScrollBar::backgroundColourId));
    g.fillRect(x, y, width, height);
    g.setColour(scrollbar.findColour(juce::ScrollBar::trackColourId));
    g.fillRect(x + 1, y + 1, juce::jmax(width - 2, 0), juce::jmax(height - 2, 0));

    const auto thumb = (isScrollbarVertical ? juce::Rectangle<int>(x, thumbStartPosition, width, thumbSize)
                                            : juce::Rectangle<int>(thumbStartPosition, y, thumbSize, height));
    const juce::Rectangle<int> inner(thumb.getX() + 3, thumb.getY() + 3, juce::jmax(thumb.getWidth() - 6, 0),
                                     juce::jmax(thumb.getHeight() - 6, 0));
    const auto colour = scrollbar.findColour(juce::ScrollBar::thumbColourId);
    g.setColour(isMouseOver ? colour.brighter(0.25f) : colour);
    g.fillRoundedRectangle(inner.toFloat(), 4.0f);
}

int ScrollBarLookAndFeel::getDefaultScrollbarWidth()
{
    return 12;
}
