/*
 * Edits one key zone by tying each control straight to a property of the zone's ValueTree.
 * SetZone() points the controls at another zone, and from then on a control's write goes through
 * the undo manager into the tree. The tree then calls valueTreePropertyChanged(), which updates
 * dependent controls and copies one stereo level to the other while the link is on. Key fields are
 * limited by the neighbouring zones, looked up at the time of the edit. Without a zone the
 * controls are disabled and bound to empty values.
 */
#include "KeyZoneComponent.h"

#include "CommonColours.h"
#include "ModelIdentifiers.h"
#include "MultiSample.h"
#include "NoteNames.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace Corvane::Common
{
namespace
{
const juce::Colour kPanelText { 0xffd9d9d9 };
const juce::Colour kLockColour { 0xffb3b3b3 };
const juce::Colour kNoZoneColour { 0xff262626 };
constexpr int kLowestKey = 0;
constexpr int kHighestKey = 127;

// Tune and levels are stored as whole tenths: 125 is shown as "12.5".
juce::String TenthsToText(int tenths)
{
    return juce::String(tenths / 10.0, 1);
}

// Decimal text to tenths, truncated toward zero (a hair of slack keeps "1.1" at 11).
int TextToTenths(const juce::String& text)
{
    // "-2.59" becomes -25.9 and is cut to -25; text without a number gives 0.
    const double tenths = text.getDoubleValue() * 10.0;
    return (int) (tenths + (tenths >= 0.0 ? 1e-9 : -1e-9));
}

void SetUpKeyField(ValueEditComponent& field)
{
    field.minimum = kLowestKey;
    field.maximum = kHighestKey;
    field.step = 1;
    // One octave in semitones.
    field.bigStep = 12;
    // Room for a letter, a sharp and a negative octave, as in "C#-1".
    field.maxTextLength = 4;
    field.allowedCharacters = "ABCDEFGabcdefg#-0123456789";
    field.valueToText = [](int key) { return NoteNumberToText(key); };
    field.textToValue = [](const juce::String& text) { return NoteTextToNumber(text); };
}

// The slider and the text field get the same limits in tenths, since both are bound to one
// property and have to accept the same values. A limit of 999 allows -99.9 to 99.9, with a big
// step of 1.0.
void SetUpTenthsControl(ValueSliderWithLabelAndEditComponent& control, int limit)
{
    control.slider.setRange(-limit, limit, 1.0);
    auto& field = control.edit;
    field.minimum = -limit;
    field.maximum = limit;
    field.step = 1;
    field.bigStep = 10;
    field.valueToText = TenthsToText;
    field.textToValue = TextToTenths;
}

// The rectangle, cut to what is left of the panel.
juce::Rectangle<int> Within(const juce::Component& panel, int x, int y, int w, int h)
{
    // In a panel that is too small a control is cut off, or becomes empty when it lies wholly
    // outside.
    return juce::Rectangle<int>(x, y, w, h).getIntersection(panel.getLocalBounds());
}
} // namespace

KeyZoneComponent::ColorSwatch::ColorSwatch(juce::UndoManager& undoManagerToUse, KeyZoneComponent& panelToServe)
    : undoManager(undoManagerToUse), panel(panelToServe)
{
}

KeyZoneComponent::ColorSwatch::~ColorSwatch()
{
    // A picker still open must not call back into a deleted swatch.
    if (auto* picker = dynamic_cast<juce::ColourSelector*>(openPicker.getComponent()))
        picker->removeChangeListener(this);
}

void KeyZoneComponent::ColorSwatch::mouseDown(const juce::MouseEvent&)
{
    auto* shown = panel.GetZone();
    if (shown == nullptr)
        return;
    // Opened once per click, before the picker exists, so the colours tried in it join one undo
    // step until another transaction begins.
    undoManager.beginNewTransaction("Change Zone Color");
    // Remembered here because the panel may show another zone by the time the picker reports a
    // colour.
    pickedZone = shown;
    auto selector = std::make_unique<juce::ColourSelector>(juce::ColourSelector::showColourspace);
    selector->setName("Zone Color");
    // Set silently and before the listener is added, so opening the picker writes nothing to the
    // zone.
    selector->setCurrentColour(juce::Colour((juce::uint32) shown->color.get()), juce::dontSendNotification);
    selector->setSize(200, 200);
    selector->addChangeListener(this);
    // Taken before the selector is moved away: the call-out box owns it from then on, and this
    // safe pointer turns null when the box deletes it.
    openPicker = selector.get();
    juce::CallOutBox::launchAsynchronously(std::move(selector), getScreenBounds(), nullptr);
}

void KeyZoneComponent::ColorSwatch::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*>(source);
    if (selector == nullptr || pickedZone == nullptr)
        return;
    // Zone colours are stored opaque, so 0x80ff0000 would be written as 0xffff0000.
    const auto argb = selector->getCurrentColour().withAlpha((juce::uint8) 255).getARGB();
    if (argb == (juce::uint32) pickedZone->color.get())
        return;
    // The tree holds the colour as a signed int: 0xff262626 is stored as -14277082, and readers
    // cast it back to uint32.
    pickedZone->GetState().setProperty(ModelIds::Color, (int) argb, &undoManager);
    // Repaints directly because the panel's listener does not reach its colour branch while the
    // levels are linked.
    repaint();
}

void KeyZoneComponent::ColorSwatch::paint(juce::Graphics& g)
{
    auto* shown = panel.GetZone();
    g.fillAll(shown != nullptr ? juce::Colour((juce::uint32) shown->color.get()) : kNoZoneColour);
}

KeyZoneComponent::LinkChannelsButton::LinkChannelsButton() : juce::Button("Link Channels")
{
    // The state flips before listeners hear of the click, so buttonClicked() already reads the new
    // one.
    setClickingTogglesState(true);
}

void KeyZoneComponent::LinkChannelsButton::paintButton(juce::Graphics& g, bool, bool)
{
    // Sized for the usual 27 x 28 button; the padlock sits at the left, centred.
    const float h = (float) getHeight();
    const bool on = getToggleState();
    const juce::Rectangle<float> body(2.0f, h * 0.5f - 1.0f, 10.0f, 9.0f);
    g.setColour(kLockColour);
    g.fillRoundedRectangle(body, 1.0f);

    // The shackle: a half ellipse over the body, lifted with its left leg open when off.
    const float left = body.getX() + 2.0f, right = body.getRight() - 2.0f;
    // At a height of 28 the body starts at y 13. When on, the arch peaks at 6 and both legs reach
    // the body; when off, it peaks at 3 and the left leg ends at 7, leaving a gap of 6.
    const float lift = on ? 0.0f : 3.0f;
    const float top = body.getY() - 7.0f - lift;
    juce::Path shackle;
    shackle.startNewSubPath(right, body.getY());
    shackle.lineTo(right, top + 3.0f);
    // JUCE measures arc angles clockwise from twelve o'clock, so this runs from the right side
    // over the top to the left.
    shackle.addCentredArc((left + right) * 0.5f, top + 3.0f, (right - left) * 0.5f, 3.0f, 0.0f,
                          juce::MathConstants<float>::halfPi, -juce::MathConstants<float>::halfPi);
    shackle.lineTo(left, on ? body.getY() : top + 4.0f);
    g.strokePath(shackle, juce::PathStrokeType(1.0f));

    if (on)
    {
        // The bracket joining the two level rows.
        const float x = body.getRight() + 6.5f, arm = 5.0f;
        juce::Path bracket;
        // The half-pixel offsets centre the 1 px stroke on a pixel row, which keeps the lines
        // sharp.
        bracket.startNewSubPath(x + arm, 0.5f);
        bracket.lineTo(x, 0.5f);
        bracket.lineTo(x, h - 0.5f);
        bracket.lineTo(x + arm, h - 0.5f);
        g.strokePath(bracket, juce::PathStrokeType(1.0f));
    }
}

// The swatch receives *this before zone, undoManager and document are constructed, as members are
// built in the order the class declares them. Its constructor may therefore store the reference
// but not call the panel.
KeyZoneComponent::KeyZoneComponent(juce::UndoManager& undoManagerToUse, MultiSample& documentToEdit)
    : title("KEY ZONE", "KEY ZONE"), bottomKey("Bottom Key", &undoManagerToUse, 85),
      originalKey("Original Key", &undoManagerToUse, 85), topKey("Top Key", &undoManagerToUse, 65),
      fixedPitch("Fixed Pitch", juce::Colour(0xff626262), CommonColours::highlight, juce::Colour(0xff000000),
                 juce::Justification(36)),
      tune("Tune (cents)", &undoManagerToUse, 80, 48), leftLevel("Left Level (%)", &undoManagerToUse, 98, 60),
      rightLevel("Right Level (%)", &undoManagerToUse, 98, 60), colorSwatch(undoManagerToUse, *this),
      undoManager(undoManagerToUse), document(documentToEdit)
{
    title.setColour(juce::Label::textColourId, kPanelText);
    fixedPitch.setClickingTogglesState(true);
    fixedPitch.undoManager = &undoManager;

    SetUpKeyField(bottomKey.edit);
    SetUpKeyField(originalKey.edit);
    SetUpKeyField(topKey.edit);
    // Zones never overlap and a zone's bottom never passes its top.
    bottomKey.edit.constrain = [this](int key) {
        if (zone == nullptr)
            return key;
        const auto below = document.GetKeyZoneBelow(zone.get());
        const int low = below != nullptr ? below->topKey.get() + 1 : kLowestKey;
        return key < low ? low : juce::jmin(key, zone->topKey.get());
    };
    // The mirror case: with this zone's bottom at 48 and the zone above starting at 61, 72 becomes
    // 60 and 40 becomes 48.
    topKey.edit.constrain = [this](int key) {
        if (zone == nullptr)
            return key;
        const auto above = document.GetKeyZoneAbove(zone.get());
        const int high = above != nullptr ? above->bottomKey.get() - 1 : kHighestKey;
        return key < zone->bottomKey.get() ? zone->bottomKey.get() : juce::jmin(key, high);
    };
    SetUpTenthsControl(tune, 999);
    SetUpTenthsControl(leftLevel, 1000);
    SetUpTenthsControl(rightLevel, 1000);

    linkButton.addListener(this);
    for (juce::Component* child :
         { (juce::Component*) &title, (juce::Component*) &bottomKey, (juce::Component*) &originalKey,
           (juce::Component*) &topKey, (juce::Component*) &fixedPitch, (juce::Component*) &tune,
           (juce::Component*) &leftLevel, (juce::Component*) &rightLevel, (juce::Component*) &linkButton,
           (juce::Component*) &colorSwatch })
        addAndMakeVisible(child);
    // Has to come after the children are made visible, because it hides the right level and the
    // link button again and disables the rest.
    SetZone(nullptr);
}

KeyZoneComponent::~KeyZoneComponent()
{
    if (zone != nullptr)
        zone->GetState().removeListener(this);
    linkButton.removeListener(this);
}

// Makes the control's Value share the tree property, so writes go through the undo manager and two
// controls bound to one property follow each other. With no zone, a fresh Value cuts the tie, so
// later input cannot reach the previous zone.
void KeyZoneComponent::Bind(const juce::Identifier& property, juce::Value& target)
{
    if (zone != nullptr)
        target.referTo(zone->GetState().getPropertyAsValue(property, &undoManager));
    else
        target.referTo(juce::Value());
}

void KeyZoneComponent::SetZone(KeyZone* newZone)
{
    if (zone != nullptr)
        zone->GetState().removeListener(this);
    zone = newZone;

    const bool hasZone = zone != nullptr;
    for (juce::Component* control :
         { (juce::Component*) &bottomKey, (juce::Component*) &topKey, (juce::Component*) &fixedPitch,
           (juce::Component*) &tune, (juce::Component*) &leftLevel })
        control->setEnabled(hasZone);
    // The same rule is applied again in valueTreePropertyChanged() when fixed pitch is switched;
    // keep the two in step.
    originalKey.setEnabled(hasZone && !zone->fixedPitch.get());

    const auto* audio = hasZone ? zone->GetSample().GetAudioData() : nullptr;
    // Missing audio data counts as not stereo, which leaves a single level control with the plain
    // caption.
    const bool stereo = audio != nullptr && audio->numChannels == 2;
    rightLevel.setVisible(stereo);
    linkButton.setVisible(stereo);
    leftLevel.caption.setText(stereo ? "Left Level (%)" : "Level (%)", juce::dontSendNotification);

    Bind(ModelIds::BottomKey, bottomKey.edit.getTextValue());
    Bind(ModelIds::OriginalKey, originalKey.edit.getTextValue());
    Bind(ModelIds::TopKey, topKey.edit.getTextValue());
    Bind(ModelIds::FixedPitch, fixedPitch.getToggleStateValue());
    Bind(ModelIds::TuneTenthsOfCents, tune.slider.getValueObject());
    Bind(ModelIds::TuneTenthsOfCents, tune.edit.getTextValue());
    Bind(ModelIds::LeftLevelSignedTenthsOfPercent, leftLevel.slider.getValueObject());
    Bind(ModelIds::LeftLevelSignedTenthsOfPercent, leftLevel.edit.getTextValue());
    Bind(ModelIds::RightLevelSignedTenthsOfPercent, rightLevel.slider.getValueObject());
    Bind(ModelIds::RightLevelSignedTenthsOfPercent, rightLevel.edit.getTextValue());

    // Registered only after the bindings, so a change made while rebinding does not run the link
    // logic.
    if (zone != nullptr)
        zone->GetState().addListener(this);
    colorSwatch.repaint();
}

void KeyZoneComponent::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree also reports changes in its child trees, hence the comparison.
    if (zone == nullptr || tree != zone->GetState())
        return;
    if (property == ModelIds::FixedPitch)
    {
        originalKey.setEnabled(!(bool) tree[ModelIds::FixedPitch]);
        return;
    }
    // Undo and redo restore both levels from their own recorded changes, so copying then would
    // attempt new edits in the middle of the undo.
    if (linkButton.getToggleState() && !undoManager.isPerformingUndoRedo())
    {
        // Setting left to 250 (25.0 %) sets the right slider, whose write calls this method again.
        // That call sets left to 250, which it already is, so nothing changes and the exchange
        // ends.
        if (property == ModelIds::LeftLevelSignedTenthsOfPercent)
            rightLevel.slider.setValue((int) tree[ModelIds::LeftLevelSignedTenthsOfPercent],
                                       juce::sendNotificationSync);
        else if (property == ModelIds::RightLevelSignedTenthsOfPercent)
            leftLevel.slider.setValue((int) tree[ModelIds::RightLevelSignedTenthsOfPercent],
                                      juce::sendNotificationSync);
        return;
    }
    if (property == ModelIds::Color)
        colorSwatch.repaint();
}

void KeyZoneComponent::buttonClicked(juce::Button* button)
{
    // Only switching the link on resets the levels; switching it off leaves them as they are.
    if (button != &linkButton || zone == nullptr || !linkButton.getToggleState())
        return;
    undoManager.beginNewTransaction("Change Stereo Levels");
    leftLevel.slider.setValue(0.0, juce::sendNotificationSync);
    // Not redundant: if left was already 0, the line above changes nothing and so copies nothing
    // to the right.
    rightLevel.slider.setValue(0.0, juce::sendNotificationSync);
}

void KeyZoneComponent::resized()
{
    // Positions are fixed pixels. The top key field and the fixed pitch button both end at x 314,
    // the level block starts at 375 and the tune control spans 755 to 1030, so a panel narrower
    // than 1030 cuts off the right end first.
    constexpr int kRowTop = 35, kRowHeight = 23, kRowGap = 5;
    constexpr int kSecondRowTop = kRowTop + kRowHeight + kRowGap;
    constexpr int kLeft = 15;
    title.setBounds(Within(*this, 0, 0, 75, 30));
    colorSwatch.setBounds(Within(*this, 75, 8, 30, 14));
    bottomKey.setBounds(Within(*this, kLeft, kRowTop, 150, kRowHeight));
    topKey.setBounds(Within(*this, kLeft + 150 + 15, kRowTop, 134, kRowHeight));
    originalKey.setBounds(Within(*this, kLeft, kSecondRowTop, 150, kRowHeight));
    fixedPitch.setBounds(Within(*this, kLeft + 150 + 29, kSecondRowTop, 120, kRowHeight));

    // The level block, 60 px after the first block of 300.
    constexpr int kLevelBlock = 300 + 60 + kLeft;
    constexpr int kRowsHeight = 2 * kRowHeight + kRowGap;
    // Centres the 28 px button on the two key rows: 35 + (51 - 28) / 2 gives a top of 46.
    linkButton.setBounds(Within(*this, kLevelBlock, kRowTop + (kRowsHeight - 28) / 2, 27, 28));
    leftLevel.setBounds(Within(*this, kLevelBlock + 27, kRowTop, 293, 20));
    rightLevel.setBounds(Within(*this, kLevelBlock + 27, kRowTop + 20 + 5, 293, 20));

    constexpr int kTuneLeft = kLevelBlock + 27 + 293 + 60;
    tune.setBounds(Within(*this, kTuneLeft, kRowTop, 275, 20));
}
} // namespace Corvane::Common
