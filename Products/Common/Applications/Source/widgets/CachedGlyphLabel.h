#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{
// A label that lays its text out once and repaints from the laid-out glyphs.
class CachedGlyphLabel : public juce::Label
{
public:
    CachedGlyphLabel(const juce::String& text, const juce::Font& font, juce::Justification justification);

    void resized() override;
    void paint(juce::Graphics&) override;

    virtual juce::Colour getTextColour();
    virtual juce::Colour getOutlineColour();

protected:
    void textWasChanged() override;

private:
    void RebuildGlyphs();

    juce::GlyphArrangement glyphs;
};
} // namespace Corvane::Common

// The text box of every combo box of the common look-and-feel.
class ComboBoxLabel : public Corvane::Common::CachedGlyphLabel
{
public:
    ComboBoxLabel(const juce::String& text, const juce::Font& font);
};
