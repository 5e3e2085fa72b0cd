// Draws the application's embedded images at build time:
//   tessary_resource_art <output folder> <bold TrueType font>
// The art is ours: a tile mark and the names, in the application's own colours.
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

namespace
{
const juce::Colour kHighlight { 0xff0060d4 };
const juce::Colour kHighlightBright { 0xff2a7adb };
const juce::Colour kLightText { 0xffd9d9d9 };
const juce::Colour kText { 0xffb3b3b3 };
const juce::Colour kDarkBackground { 0xff1c1c1c };
const juce::Colour kGreen { 0xff3c9a54 };

// A 3 x 3 mosaic of rounded tiles, the brand mark, fitted into area.
void DrawTileMark(juce::Graphics& g, juce::Rectangle<float> area)
{
    // The shorter side decides, so a non-square area still gets square tiles, centred. For a side
    // of 160 a cell is about 53.3, the gap 6.4 and a tile 46.9 wide.
    const float side = juce::jmin(area.getWidth(), area.getHeight());
    const auto square = area.withSizeKeepingCentre(side, side);
    const float cell = side / 3.0f;
    const float gap = cell * 0.12f;
    const juce::Colour tiles[9] = { kHighlight,       kHighlightBright, kLightText,       kHighlightBright, kHighlight,
                                    kHighlightBright, kGreen,           kHighlightBright, kHighlight };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
        {
            // The colours are listed row by row, so row 2, column 0 takes entry 6. Half a gap on
            // every side of a tile leaves a full gap between neighbours and half a gap at the
            // outer edge.
            g.setColour(tiles[row * 3 + column]);
            g.fillRoundedRectangle(square.getX() + column * cell + gap * 0.5f, square.getY() + row * cell + gap * 0.5f,
                                   cell - gap, cell - gap, cell * 0.18f);
        }
}

// Fits the word on a single line, left-aligned and centred vertically. A word too wide for the
// area is squeezed horizontally, down to half its natural width at the least.
void DrawWord(juce::Graphics& g, const juce::Font& font, const juce::String& word, juce::Rectangle<float> area,
              juce::Colour colour)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText(font, word, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         juce::Justification::centredLeft, 1, 0.5f);
    g.setColour(colour);
    glyphs.draw(g);
}

juce::Image ArrowDown()
{
    // The last argument clears the image, so everything outside the stroke stays transparent.
    juce::Image image(juce::Image::ARGB, 32, 32, true);
    juce::Graphics g(image);
    juce::Path chevron;
    chevron.startNewSubPath(8.0f, 12.0f);
    chevron.lineTo(16.0f, 20.0f);
    chevron.lineTo(24.0f, 12.0f);
    g.setColour(juce::Colours::white);
    g.strokePath(chevron, juce::PathStrokeType(3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    return image;
}

juce::Image ProductLogo(const juce::Font& bold)
{
    juce::Image image(juce::Image::ARGB, 756, 193, true);
    juce::Graphics g(image);
    DrawTileMark(g, { 10.0f, 16.0f, 160.0f, 160.0f });
    DrawWord(g, bold.withHeight(120.0f).withExtraKerningFactor(0.04f), "TESSARY", { 196.0f, 10.0f, 556.0f, 173.0f },
             kLightText);
    return image;
}

// All measures are fractions of the width and height, so one routine serves both the small and the
// large logo. The word's box ends at 0.86 of the height and the bar starts at 0.88, which keeps
// them apart.
juce::Image MakerLogo(const juce::Font& bold, int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    const float w = (float) width, h = (float) height;
    DrawWord(g, bold.withHeight(h * 0.78f).withExtraKerningFactor(0.12f), "TAVU",
             { w * 0.04f, 0.0f, w * 0.92f, h * 0.86f }, kText);
    g.setColour(kHighlight);
    // For 160 x 66 the bar is 144 wide and about 4 high. The minimum of 2 pixels takes over for
    // images less than about 33 high.
    g.fillRect(juce::Rectangle<float>(w * 0.05f, h * 0.88f, w * 0.9f, juce::jmax(2.0f, h * 0.06f)));
    return image;
}

juce::Image ApplicationIcon()
{
    juce::Image image(juce::Image::ARGB, 1024, 1024, true);
    juce::Graphics g(image);
    g.setColour(kDarkBackground);
    // The inset of 32 on each side (32 + 960 + 32 = 1024) and the rounded corners leave a
    // transparent border. The mark is centred likewise: 192 + 640 + 192 = 1024.
    g.fillRoundedRectangle(32.0f, 32.0f, 960.0f, 960.0f, 160.0f);
    DrawTileMark(g, { 192.0f, 192.0f, 640.0f, 640.0f });
    return image;
}

bool Write(const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file continues at its end, so without the deletion a
    // second run would append a new image behind the old one.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}
} // namespace

// Returns 0 when all images are written, 2 for a wrong argument count and 1 for every later
// failure, so a build step can stop on it.
int main(int argc, char* argv[])
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: tessary_resource_art <output folder> <bold font>\n");
        return 2;
    }
    const juce::File folder(juce::String::fromUTF8(argv[1]));
    juce::MemoryBlock fontData;
    if (!juce::File(juce::String::fromUTF8(argv[2])).loadFileAsData(fontData))
    {
        std::fprintf(stderr, "cannot read font %s\n", argv[2]);
        return 1;
    }
    auto typeface = juce::Typeface::createSystemTypefaceFor(fontData.getData(), fontData.getSize());
    if (typeface == nullptr || !folder.createDirectory())
        return 1;
    const juce::Font bold(typeface);

    // The chain stops at the first failure, and later images are then not even drawn. The file
    // names matter to the program: the identifiers in BinaryData.h derive from them, as
    // iconArrowDown.png becomes iconArrowDown_png. Write encodes PNG whatever the extension, so
    // the .azi file holds PNG data too.
    const bool ok = Write(ArrowDown(), folder.getChildFile("iconArrowDown.png"))
                    && Write(ProductLogo(bold), folder.getChildFile("Ravuzurererizadar.azi"))
                    && Write(MakerLogo(bold, 160, 66), folder.getChildFile("TavuLogosmall.png"))
                    && Write(MakerLogo(bold, 1078, 444), folder.getChildFile("TavuLogo-large.png"))
                    && Write(ApplicationIcon(), folder.getChildFile("Tessary-icon.png"));
    if (!ok)
        std::fprintf(stderr, "cannot write images into %s\n", argv[1]);
    return ok ? 0 : 1;
}
