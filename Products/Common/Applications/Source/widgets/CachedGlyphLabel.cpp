#include "CachedGlyphLabel.h"

#include "CommonLookAndFeel.h"

namespace Corvane::Common
{
CachedGlyphLabel::CachedGlyphLabel(const juce::String& text, const juce::Font& font, juce::Justification justification)
    : juce::Label(text, text)
{
    setFont(font);
    setJustificationType(justification);
}

void CachedGlyphLabel::resized()
{
    juce::Label::resized();
    RebuildGlyphs();
}

void CachedGlyphLabel::textWasChanged()
{
    RebuildGlyphs();
}

void CachedGlyphLabel::RebuildGlyphs()
{
    glyphs.clear();
    const auto border = getBorderSize();
    const int width = getWidth() - border.getLeftAndRight();
    const int height = getHeight() - border.getTopAndBottom();
    const auto text = getText();
    if (text.isEmpty() || width <= 0 || height <= 0)
        return;
    const auto font = getFont();
    const int maxLines = juce::jmax(1, (int) ((float) height / font.getHeight()));
    glyphs.addFittedText(font, text, (float) border.getLeft(), (float) border.getTop(), (float) width, (float) height,
                         getJustificationType(), maxLines, getMinimumHorizontalScale());
}

void CachedGlyphLabel::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::Label::backgroundColourId));
    if (getCurrentTextEditor() == nullptr)
    {
        if (g.clipRegionIntersects(getLocalBounds()))
        {
            g.setColour(getTextColour());
            g.setFont(getFont());
            glyphs.draw(g);
        }
        g.setColour(getOutlineColour());
    }
    else if (isEnabled())
    {
        g.setColour(getOutlineColour());
    }
    else
    {
        g.setColour(findColour(juce::Label::backgroundColourId));
    }
    g.drawRect(getLocalBounds(), 1);
}

juce::Colour CachedGlyphLabel::getTextColour()
{
    return isEnabled() ? findColour(juce::Label::textColourId)
                       : findColour(CommonLookAndFeel::disabledLabelTextColourId);
}

juce::Colour CachedGlyphLabel::getOutlineColour()
{
    const auto outline = findColour(juce::Label::outlineColourId);
    return isEnabled() ? outline : outline.darker(0.4f);
}
} // namespace Corvane::Common

ComboBoxLabel::ComboBoxLabel(const juce::String& text, const juce::Font& font)
    : CachedGlyphLabel(text, font, juce::Justification::centredLeft)
{
    setBufferedToImage(true);
    setBorderSize({ 0, 4, 0, 2 });
    setComponentID("ComboBoxCachedGlyphLabel");
}
