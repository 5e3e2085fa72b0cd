/*
 * Edits the sample of one key zone by binding the controls straight to properties of its value
 * tree, so that typed offsets, button clicks and undo steps all meet in the same data. SetKeyZone
 * is the hub: it drops the old sample's listener, switches controls on or off, hands the zone to
 * the waveform and rebinds the controls through Bind. The offset fields check a value against the
 * sample's other offsets as they stand when the constraint runs. A change of the one-shot property
 * comes back through valueTreePropertyChanged, which keeps the loop controls in step.
 */
#include "SampleEditorComponent.h"

#include "CommonColours.h"
#include "ModelIdentifiers.h"
#include "WaveformComponent.h"

namespace Corvane::Common
{
namespace sample_editor
{
namespace
{
const juce::Colour kButtonColour { 0xff626262 };
const juce::Colour kButtonTextColour { 0xff000000 };
constexpr int kTitleHeight = 30;
constexpr int kTitleGap = 5;
constexpr int kSideMargin = 15;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 23;
constexpr int kLoopTuneWidth = 315;
constexpr int kRowHeight = 20;
constexpr int kRowGap = 5;
constexpr int kSwatchWidth = 8;
constexpr int kSwatchGap = 4;
constexpr int kLoopTuneLimit = 999;
constexpr int kMinFramesBeforeEnd = Sample::kMinFramesBeforeEnd;

// The stored unit is a tenth of a cent, shown with one decimal: -125 becomes "-12.5". Dividing by
// 10.0 rather than 10 keeps the fraction.
juce::String TenthsToText(int tenths)
{
    return juce::String(tenths / 10.0, 1);
}

// Typed cents to tenths, in single precision and truncated toward zero: "12.34" is 123.
int TextToTenths(const juce::String& text)
{
    return (int) ((float) text.getDoubleValue() * 10.0f);
}
} // namespace
} // namespace sample_editor

SampleEditorComponent::SampleEditorComponent(ApplicationContext& contextToUse, juce::UndoManager& undoManagerToUse)
    : title("SAMPLE", "SAMPLE"), oneShot("One Shot", sample_editor::kButtonColour, CommonColours::highlightBright,
                                         sample_editor::kButtonTextColour, juce::Justification::centred),
      boost("Boost 12dB", sample_editor::kButtonColour, CommonColours::highlightBright,
            sample_editor::kButtonTextColour, juce::Justification::centred),
      loopTune("Loop Tune (cents)", &undoManagerToUse, 110, 48), offsetsLabel("OFFSETS", "OFFSETS"),
      start("Start", &undoManagerToUse, 85), end("End", &undoManagerToUse, 85),
      loopStart("Loop Start", &undoManagerToUse, 85), context(contextToUse), undoManager(undoManagerToUse)
{
    setWantsKeyboardFocus(true);
    title.setColour(juce::Label::textColourId, CommonColours::lightText);
    waveform = std::make_unique<WaveformComponent>(context, *this, undoManager);
    for (auto* button : { &oneShot, &boost })
    {
        // A click has to flip the toggle state, because that state is what SetKeyZone binds to the
        // sample's property.
        button->setClickingTogglesState(true);
        button->undoManager = &undoManager;
    }
    offsetsLabel.setJustificationType(juce::Justification::centred);
    offsetsLabel.setColour(juce::Label::textColourId, CommonColours::lightText);

    // The slider works in the stored tenths, so 999 means 99.9 cents either way and one step is
    // 0.1 cent.
    loopTune.slider.setRange(-sample_editor::kLoopTuneLimit, sample_editor::kLoopTuneLimit, 1.0);
    auto& tuneEdit = loopTune.edit;
    tuneEdit.minimum = -sample_editor::kLoopTuneLimit;
    tuneEdit.maximum = sample_editor::kLoopTuneLimit;
    tuneEdit.step = 1;
    tuneEdit.bigStep = 10;
    tuneEdit.valueToText = sample_editor::TenthsToText;
    tuneEdit.textToValue = sample_editor::TextToTenths;

    // The offsets keep start <= loop start <= end - 8 (start <= end - 8 for a one-shot
    // sample) and end < frames, whatever is typed.
    start.edit.constrain = [this](int value) {
        if (zone == nullptr)
            return value;
        const Sample& sample = zone->GetSample();
        // A one-shot sample ignores its loop start, so the end sets the limit: with the end at
        // 1000, start may go up to 992. In a looped sample with the loop start at 600, the limit
        // is 600.
        const int high = sample.oneShot.get() ? sample.endOffset.get() - sample_editor::kMinFramesBeforeEnd
                                              : sample.loopStartOffset.get();
        return value < 0 ? 0 : juce::jmin(value, high);
    };
    end.edit.constrain = [this](int value) {
        if (zone == nullptr)
            return value;
        const Sample& sample = zone->GetSample();
        // The counterpart of the limit on start: with a loop start of 500, a typed end of 503
        // becomes 508.
        const int low = (sample.oneShot.get() ? sample.normalStartOffset.get() : sample.loopStartOffset.get())
                        + sample_editor::kMinFramesBeforeEnd;
        if (value < low)
            return low;
        const int frames = SampleFrames();
        // Frames count from 0, so a sample of 48000 frames ends at 47999 at most. A count of 0
        // means there is no audio data to measure, and no upper limit applies.
        return frames > 0 ? juce::jmin(value, frames - 1) : value;
    };
    loopStart.edit.constrain = [this](int value) {
        if (zone == nullptr)
            return value;
        const Sample& sample = zone->GetSample();
        const int low = sample.normalStartOffset.get();
        // With start at 100 and end at 1000, a typed 50 becomes 100 and a typed 995 becomes 992.
        return value < low ? low : juce::jmin(value, sample.endOffset.get() - sample_editor::kMinFramesBeforeEnd);
    };

    addAndMakeVisible(title);
    addAndMakeVisible(*waveform);
    for (juce::Component* child :
         { (juce::Component*) &oneShot, (juce::Component*) &boost, (juce::Component*) &loopTune,
           (juce::Component*) &divider, (juce::Component*) &offsetsLabel, (juce::Component*) &start,
           (juce::Component*) &end, (juce::Component*) &loopStart })
        addAndMakeVisible(child);
    for (int i = 0; i < kNumMarkers; ++i)
    {
        swatches[(size_t) i].setFill(juce::FillType(CommonColours::markerColours[i]));
        addAndMakeVisible(swatches[(size_t) i]);
    }
    // Puts the controls in their disabled, unbound state. This has to follow the creation of the
    // waveform, which SetKeyZone dereferences without a check.
    SetKeyZone(nullptr);
}

SampleEditorComponent::~SampleEditorComponent()
{
    // Detaches the listener and the bindings while the waveform still exists; resetting the
    // waveform first would leave SetKeyZone with a null pointer.
    SetKeyZone(nullptr);
    waveform.reset();
}

ValueEditWithLabelComponent& SampleEditorComponent::GetOffsetEdit(int marker)
{
    return marker == kStartMarker ? start : marker == kLoopStartMarker ? loopStart : end;
}

// Zero covers both a missing zone and a sample without audio data; the end constraint tests for
// it.
int SampleEditorComponent::SampleFrames() const
{
    if (zone == nullptr)
        return 0;
    const auto* audio = zone->GetSample().GetAudioData();
    return audio != nullptr ? audio->numFrames : 0;
}

// Makes a control's value share the sample property, with changes recorded by the undo manager.
// Without a zone the control gets a fresh value of its own, so it can no longer write into the
// sample shown before.
void SampleEditorComponent::Bind(juce::Value& target, const juce::Identifier& property)
{
    if (zone != nullptr)
        target.referTo(zone->GetSample().GetState().getPropertyAsValue(property, &undoManager));
    else
        target.referTo(juce::Value());
}

void SampleEditorComponent::SetKeyZone(KeyZone* newZone)
{
    // The listener must leave the old tree before the handle is replaced, or changes to a sample
    // no longer shown would still arrive here.
    if (observedSample.isValid())
        observedSample.removeListener(this);
    observedSample = juce::ValueTree();
    zone = newZone;

    const bool hasSample = zone != nullptr;
    const bool looped = hasSample && !zone->GetSample().oneShot.get();
    oneShot.setEnabled(hasSample);
    boost.setEnabled(hasSample);
    start.setEnabled(hasSample);
    end.setEnabled(hasSample);
    loopTune.setEnabled(looped);
    loopStart.setEnabled(looped);

    waveform->SetKeyZone(zone.get());

    Bind(start.edit.getTextValue(), ModelIds::NormalStartOffsetSampleFrames);
    Bind(end.edit.getTextValue(), ModelIds::EndOffsetSampleFrames);
    Bind(loopStart.edit.getTextValue(), ModelIds::LoopStartOffsetSampleFrames);
    Bind(oneShot.getToggleStateValue(), ModelIds::OneShotId);
    Bind(boost.getToggleStateValue(), ModelIds::Boost12dB);
    // Slider and edit field share one property, so moving either updates the other.
    Bind(loopTune.slider.getValueObject(), ModelIds::LoopTuneTenthsOfCents);
    Bind(loopTune.edit.getTextValue(), ModelIds::LoopTuneTenthsOfCents);

    if (zone == nullptr)
        return;
    observedSample = zone->GetSample().GetState();
    observedSample.addListener(this);
    const int frames = SampleFrames();
    // Without audio data the fields keep the range they already had.
    if (zone->GetSample().GetAudioData() != nullptr)
        for (auto* offset : { &start, &end, &loopStart })
        {
            offset->edit.minimum = 0;
            offset->edit.maximum = frames - 1;
            offset->edit.step = 1;
            offset->edit.bigStep = 10;
        }
}

void SampleEditorComponent::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // A value tree also reports changes in its children, hence the test that the sample's own tree
    // is meant.
    if (tree != observedSample || property != ModelIds::OneShotId)
        return;
    // Undoing or redoing a one-shot click changes the property too, so the loop controls follow in
    // that case as well.
    const bool looped = !(bool) tree[ModelIds::OneShotId];
    loopStart.setEnabled(looped);
    loopTune.setEnabled(looped);
}

void SampleEditorComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int titleHeight = juce::jmin(H, sample_editor::kTitleHeight);
    title.setBounds(0, 0, W, titleHeight);

    const int top = juce::jmin(H, titleHeight + sample_editor::kTitleGap);
    const int w = W > 2 * sample_editor::kSideMargin ? W - 2 * sample_editor::kSideMargin : 0;
    // The waveform takes three quarters of the width inside the margins. A width of 800 gives w =
    // 770, ww = 577, and a right column of 193 starting at 592.
    const int ww = juce::jmin(w, (int) (w * 0.75));
    waveform->setBounds(sample_editor::kSideMargin, top, ww, H - top);

    // The right column, top to bottom, each element cut to the height left.
    const int x = ww + sample_editor::kSideMargin, cw = w - ww;
    int y = top;
    // Stopping y at the bottom edge keeps H - y from going negative, so rows that no longer fit
    // shrink to zero height.
    auto gap = [&](int height) { y = juce::jmin(H, y + height); };
    // Only computes an area and leaves y alone, which lets two elements share a row; the gap call
    // after them moves on.
    auto row = [&](int left, int width, int height) {
        const juce::Rectangle<int> area(left, y, juce::jmax(width, 0), juce::jmin(height, H - y));
        return area;
    };

    gap(18);
    const int oneShotWidth = juce::jmin(cw, sample_editor::kButtonWidth);
    oneShot.setBounds(row(x, oneShotWidth, sample_editor::kButtonHeight));
    // Boost gets what One Shot leaves, up to its full width. In a column of 193 that is 73, and
    // the two buttons touch without overlapping.
    const int boostWidth = juce::jmin(cw - oneShotWidth, sample_editor::kButtonWidth);
    boost.setBounds(row(x + cw - boostWidth, boostWidth, sample_editor::kButtonHeight));
    gap(sample_editor::kButtonHeight);

    gap(15);
    loopTune.setBounds(row(x, juce::jmin(cw, sample_editor::kLoopTuneWidth), sample_editor::kRowHeight));
    gap(sample_editor::kRowHeight);

    gap(15);
    divider.setBounds(row(x, cw, 1));
    gap(1);

    gap(5);
    offsetsLabel.setBounds(row(x, cw, 30));
    gap(30);

    gap(5);
    for (int marker : { (int) kStartMarker, (int) kLoopStartMarker, (int) kEndMarker })
    {
        // Leaves 12 pixels for the swatch and its gap. In a very narrow column this width is
        // negative, and row turns it into 0.
        GetOffsetEdit(marker).setBounds(
            row(x, cw - sample_editor::kSwatchWidth - sample_editor::kSwatchGap, sample_editor::kRowHeight));
        const int swatchWidth = juce::jmin(cw, sample_editor::kSwatchWidth);
        const auto swatchArea = row(x + cw - swatchWidth, swatchWidth, sample_editor::kRowHeight).toFloat();
        auto& swatch = swatches[(size_t) marker];
        if (swatch.getRectangle() != juce::Parallelogram<float>(swatchArea))
            swatch.setRectangle(juce::Parallelogram<float>(swatchArea));
        gap(sample_editor::kRowHeight);
        gap(sample_editor::kRowGap);
    }
}
} // namespace Corvane::Common
