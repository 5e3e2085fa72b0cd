// Renders every widget and panel of the application layer in its main states into
// PNG files, so the look can be checked by eye:
//   tessary_screenshots [output folder]   (default: build/screenshots)
#include "CommonLookAndFeel.h"
#include "XDisplayAtoms.h"

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
struct Shot
{
    juce::String name;
    int width, height;
    std::function<std::unique_ptr<juce::Component>()> make;
};

std::vector<Shot> AllShots()
{
    std::vector<Shot> shots;
    shots.push_back({ "ComboBox", 160, 24, [] {
                         auto box = std::make_unique<juce::ComboBox>("Box");
                         box->addItem("First item", 1);
                         box->setSelectedId(1, juce::dontSendNotification);
                         return std::unique_ptr<juce::Component>(std::move(box));
                     } });
    return shots;
}

bool Render(const Shot& shot, const juce::File& folder)
{
    auto component = shot.make();
    component->setBounds(0, 0, shot.width, shot.height);
    // A dark canvas behind transparent widgets, as they sit in the application.
    juce::Image image(juce::Image::ARGB, shot.width, shot.height, true);
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff262626));
        component->paintEntireComponent(g, true);
    }
    const auto file = folder.getChildFile(shot.name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(image, stream);
}
} // namespace

int main(int argc, char* argv[])
{
    WidgetTest::InternWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    Corvane::Common::TessaryLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);

    const juce::File folder(argc > 1 ? juce::String::fromUTF8(argv[1]) : juce::String(TESSARY_SCREENSHOT_DIR));
    if (!folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    int failures = 0;
    for (const auto& shot : AllShots())
        if (!Render(shot, folder))
        {
            std::cerr << "cannot write " << shot.name << "\n";
            ++failures;
        }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    std::cout << "screenshots in " << folder.getFullPathName() << "\n";
    return failures == 0 ? 0 : 1;
}
