/*
 * Draws the audio of one key zone's sample with its start, loop start and end markers, and lets
 * the user zoom, scroll and drag them. SetKeyZone connects a zone: it feeds the thumbnail, sets
 * the scroll range and listens to the sample's state tree. The visible range in seconds is the
 * shared state: zoom, scroll bar and marker drags all change it through SetVisibleRange, and
 * painting and hit testing convert frames to pixels with it. Marker edits go through undoable
 * values of the state tree, whose change callback then selects the marker and repaints.
 */
#include "WaveformComponent.h"

#include "AudioFileNames.h"
#include "ApplicationContext.h"
#include "CommonColours.h"
#include "ModelIdentifiers.h"
#include "MultiSampleEditorComponent.h"
#include "SampleAudioFormatReader.h"

#include <cmath>

namespace Corvane::Common
{
namespace waveform_view
{
namespace
{
const juce::Colour kChannelLineColour { 0xff505050 };
const juce::Colour kZoomTrackColour { 0xff1c1c1c };
const juce::Colour kZoomThumbColour { 0xffb3b3b3 };
constexpr float kEmptyTextHeight = 16.0f;
// Added on both sides, so a marker one pixel wide can be grabbed over 3 + 1 + 3 = 7 pixels.
constexpr int kMarkerHitSlack = 3;
constexpr int kMinFramesBeforeEnd = Sample::kMinFramesBeforeEnd;
// Up to this many frames a pixel the exact minimum and maximum are drawn.
constexpr double kExactFramesPerPixel = 256.0;
// Beyond this many pixels a frame, each frame gets a dot.
constexpr double kDotPixelsPerFrame = 10.0;
constexpr double kZoomKeyStep = 0.1;
constexpr int kVerticalZoomWidth = 18;
constexpr int kHorizontalZoomWidth = 100;
constexpr int kLabelHeight = 18;
constexpr int kLabelGap = 20;
constexpr int kScrollBarHeight = 14;
constexpr int kVerticalZoomHeight = 100;

// Any value other than the start and loop start markers maps to the end offset, so callers must
// not pass -1.
const juce::Identifier& MarkerProperty(int marker)
{
    return marker == SampleEditorComponent::kStartMarker       ? ModelIds::NormalStartOffsetSampleFrames
           : marker == SampleEditorComponent::kLoopStartMarker ? ModelIds::LoopStartOffsetSampleFrames
                                                               : ModelIds::EndOffsetSampleFrames;
}

// Accepts crossed limits, on which juce::jlimit would assert: Clamp(5, 10, 8) gives 10 and
// Clamp(12, 10, 8) gives 8. Limits can cross in a very short sample.
int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

// Reads frames of every channel of the reader into a buffer; false when nothing is there.
bool ReadFrames(juce::AudioFormatReader& reader, juce::int64 first, int count, juce::AudioBuffer<float>& buffer)
{
    // The count is zero or negative when the view starts at or past the end of the audio.
    if (count <= 0 || reader.numChannels == 0)
        return false;
    // Old content is neither kept nor cleared, since the read that follows fills the buffer.
    buffer.setSize((int) reader.numChannels, count, false, false, true);
    return reader.read(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), first, count);
}
} // namespace
} // namespace waveform_view

// Picks one of three ways to draw by the number of frames per pixel. At 44100 Hz and 600 pixels,
// 0.01 seconds are 441 frames, fewer than the pixels, and become a line. One second is 73.5 frames
// a pixel and gets exact extremes. Ten seconds are 735 a pixel and go to JUCE's own thumbnail,
// which draws from its reduced data.
void SampleEditorComponent::WaveformComponent::MyAudioThumbnail::drawChannel(juce::Graphics& g,
                                                                             const juce::Rectangle<int>& area,
                                                                             double startTime, double endTime,
                                                                             int channelNum, float verticalZoomFactor)
{
    const double rate = reader != nullptr ? reader->sampleRate : 0.0;
    const double span = endTime - startTime;
    const int pixels = area.getWidth();
    if (reader == nullptr || rate <= 0.0 || span <= 0.0 || pixels <= 0)
    {
        juce::AudioThumbnail::drawChannel(g, area, startTime, endTime, channelNum, verticalZoomFactor);
        return;
    }
    const double visibleFrames = rate * span;
    const float top = (float) area.getY(), bottom = (float) area.getBottom();
    // Level zero lies on the middle line and positive values go up. In an area from 0 to 100 at
    // zoom 1, both mid and scale are 50, so a level of 0.5 lands at y 25.
    const float mid = (top + bottom) / 2.0f;
    const float scale = (float) area.getHeight() * verticalZoomFactor / 2.0f;
    const juce::int64 length = reader->lengthInSamples;
    // The start is rounded down to a whole frame, which is why the count needs one extra. A view
    // of 10 frames from position 100.5 reaches 110.5, so frames 100 to 110 are read, 11 in all.
    const juce::int64 first = juce::jmax((juce::int64)(rate * startTime), (juce::int64) 0);
    // One frame more than the span covers, never past the end.
    const int count = (int) juce::jmin((juce::int64) std::ceil(visibleFrames) + 1, length - first);
    const bool exactPath = (double) pixels > visibleFrames;
    const bool exactLevels = !exactPath && visibleFrames / pixels <= waveform_view::kExactFramesPerPixel;
    // Leaving before the read also bounds the buffer: the exact ways read at most about 256 frames
    // per pixel of width.
    if (!exactPath && !exactLevels)
    {
        juce::AudioThumbnail::drawChannel(g, area, startTime, endTime, channelNum, verticalZoomFactor);
        return;
    }
    juce::AudioBuffer<float> frames;
    // Every channel is read although one is drawn, so the channel number is checked against what
    // the reader delivered.
    if (!waveform_view::ReadFrames(*reader, first, count, frames) || channelNum < 0
        || channelNum >= frames.getNumChannels())
        return;
    const float* values = frames.getReadPointer(channelNum);

    if (exactPath)
    {
        // A frame covers more than a pixel: a line through the frames themselves.
        const double pixelsPerFrame = pixels / visibleFrames;
        juce::Path path;
        for (int k = 0; k < count; ++k)
        {
            // Uses the frame's own time and not its index, because the first frame may lie
            // slightly left of the view.
            const double time = (double) (first + k) / rate;
            const float x = (float) ((time - startTime) / span * pixels) + (float) area.getX();
            // Only the top is limited here; whatever falls below the area is left to the clip
            // region that paint sets.
            const float y = juce::jmax(top, mid - values[k] * scale);
            if (k == 0)
                path.startNewSubPath(x, y);
            else
                path.lineTo(x, y);
            // Marks the frame with a square of 2 by 2 pixels, centred on its point of the line.
            if (pixelsPerFrame > waveform_view::kDotPixelsPerFrame && x >= 1.0f)
                g.fillRect(juce::jmax(0.0f, x - 1.0f), juce::jmax(0.0f, y - 1.0f), 2.0f, 2.0f);
        }
        g.strokePath(path, juce::PathStrokeType(1.0f));
        return;
    }

    // Up to 256 frames a pixel: the exact extremes of every pixel column, joined to their
    // neighbours so the outline has no gaps.
    const double framesPerPixel = visibleFrames / pixels;
    // The unrounded start keeps the columns aligned with the time axis; rounding happens once per
    // column edge.
    const double firstFrame = rate * startTime;
    juce::RectangleList<float> columns;
    float previousMin = 0.0f, previousMax = 0.0f;
    for (int j = 0; j < pixels; ++j)
    {
        // Each column ends at the frame where the next begins, so none is skipped or counted
        // twice. With a start of 100.5 and 2.5 frames a pixel, column 0 covers indices 0 to 2 and
        // column 1 covers 3 and 4.
        const int from = (int) (std::floor(firstFrame + j * framesPerPixel) - (double) first);
        int to = (int) (std::floor(firstFrame + (j + 1) * framesPerPixel) - (double) first);
        // Guarantees one frame per column, so the search for extremes has a value to start from.
        to = juce::jmax(to, from + 1);
        if (from < 0 || from >= count)
            continue;
        to = juce::jmin(to, count);
        float low = values[from], high = values[from];
        for (int k = from + 1; k < to; ++k)
        {
            low = juce::jmin(low, values[k]);
            high = juce::jmax(high, values[k]);
        }
        // If the last column reached from -0.2 to 0.1 and this one from 0.3 to 0.5, its low is
        // pulled down to 0.1 and the two touch. The first column has no neighbour and must not be
        // stretched towards the initial zeros.
        if (j > 0)
        {
            if (low > previousMax)
                low = previousMax;
            else if (high < previousMin)
                high = previousMin;
        }
        previousMin = low;
        previousMax = high;
        const float y1 = juce::jmax(top, mid - high * scale);
        const float y2 = juce::jmin(bottom, mid - low * scale);
        // A column with equal extremes, as in digital silence, adds nothing; the centre line that
        // paint draws later shows there.
        if (y2 - y1 > 0.0f)
            columns.addWithoutMerging({ (float) (area.getX() + j), y1, 1.0f, y2 - y1 });
    }
    g.fillRectList(columns);
}

// Horizontal values run from 0, the whole sample, to 1, the closest view. Vertical values are a
// gain on the drawn height from 0.25 to 4, with 1 as neutral. The zero interval makes both
// continuous.
SampleEditorComponent::WaveformComponent::ZoomSlider::ZoomSlider(bool horizontal)
{
    setSliderStyle(horizontal ? juce::Slider::LinearHorizontal : juce::Slider::LinearVertical);
    setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
    setRange(horizontal ? 0.0 : 0.25, horizontal ? 1.0 : 4.0, 0.0);
    setValue(horizontal ? 0.0 : 1.0, juce::dontSendNotification);
}

void SampleEditorComponent::WaveformComponent::ZoomSlider::paint(juce::Graphics& g)
{
    const auto bounds = getLookAndFeel().getSliderLayout(*this).sliderBounds.toFloat();
    const bool enabled = isEnabled();
    const bool horizontal = isHorizontal();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    g.setColour(enabled ? waveform_view::kZoomTrackColour : waveform_view::kZoomTrackColour.withMultipliedAlpha(0.3f));
    if (horizontal)
        g.fillRect(x, y + (h - 3.0f) / 2.0f, w, 3.0f);
    else
        g.fillRect(x + (w - 3.0f) / 2.0f, y, 3.0f, h);

    const float alpha = !enabled ? 0.35f : (isMouseOverOrDragging() ? 1.0f : 0.7f);
    g.setColour(waveform_view::kZoomThumbColour.withAlpha(alpha));
    // JUCE gives the thumb position in component coordinates along the slider's axis, so it needs
    // no offset from the track.
    const float p = (float) getPositionOfValue(getValue());
    if (horizontal)
        g.fillRect(p - 1.0f, y + h / 2.0f - (h - 6.0f) / 2.0f, 3.0f, h - 6.0f);
    else
        g.fillRect(x + w / 2.0f - (w - 6.0f) / 2.0f, p - 1.0f, w - 6.0f, 3.0f);
}

// Returns to the neutral value that the constructor set, and notifies at once so the view follows.
void SampleEditorComponent::WaveformComponent::ZoomSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    setValue(isHorizontal() ? 0.0 : 1.0, juce::sendNotificationSync);
}

SampleEditorComponent::WaveformComponent::WaveformComponent(ApplicationContext& contextToUse,
                                                            SampleEditorComponent& ownerToServe,
                                                            juce::UndoManager& undoManagerToUse)
    : context(contextToUse), owner(ownerToServe), undoManager(undoManagerToUse), information("Name")
{
    setWantsKeyboardFocus(true);
    information.setColour(juce::Label::textColourId, CommonColours::text);
    // The format manager takes ownership of the format object.
    formatManager.registerFormat(new juce::WavAudioFormat(), true);
    horizontalZoom.addListener(this);
    verticalZoom.addListener(this);
    scrollBar.addListener(this);
    addAndMakeVisible(information);
    addAndMakeVisible(horizontalZoom);
    addAndMakeVisible(verticalZoom);
    addAndMakeVisible(scrollBar);
    thumbnail.addChangeListener(this);
    // Focus is observed for the whole desktop, because the offset edits are not children of this
    // component.
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

// Each registration is undone here, since the desktop and the sample's state tree can outlive this
// component.
SampleEditorComponent::WaveformComponent::~WaveformComponent()
{
    thumbnail.removeChangeListener(this);
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    // Detaches from the state tree and empties the thumbnail. It resets the zoom too, which may
    // call back into this object, so it runs while all members still exist.
    SetKeyZone(nullptr);
    scrollBar.removeListener(this);
    verticalZoom.removeListener(this);
    horizontalZoom.removeListener(this);
}

// Null without a zone and also for a zone whose sample has no audio data, so callers need only
// this one check.
const SampleAudioData* SampleEditorComponent::WaveformComponent::AudioData() const
{
    return zone != nullptr ? zone->GetSample().GetAudioData() : nullptr;
}

// Zero stands for "no usable rate"; callers test for it before dividing.
double SampleEditorComponent::WaveformComponent::SampleRate() const
{
    const auto* audio = AudioData();
    return audio != nullptr && audio->sampleRate > 0 ? (double) audio->sampleRate : 0.0;
}

bool SampleEditorComponent::WaveformComponent::IsOneShot() const
{
    return zone != nullptr && zone->GetSample().oneShot.get();
}

// Reads the state tree directly, so the result is current during a drag and after an undo. Without
// a zone it is 0.
int SampleEditorComponent::WaveformComponent::MarkerFrames(int marker) const
{
    return zone != nullptr ? (int) zone->GetSample().GetState()[waveform_view::MarkerProperty(marker)] : 0;
}

// Null is allowed and shows the empty view. The old sample is let go completely before the new one
// is attached. The selected marker and the zoom values are kept between samples with audio, so the
// new sample opens at the same zoom setting.
void SampleEditorComponent::WaveformComponent::SetKeyZone(KeyZone* newZone)
{
    if (observedSample.isValid())
        observedSample.removeListener(this);
    observedSample = juce::ValueTree();
    zone = newZone;
    // A drag belongs to the sample it began on.
    draggedMarker = -1;
    hoveredMarker = -1;
    // Unbinds the value of the last drag, so nothing written to it can reach the previous sample.
    markerValue.referTo(juce::Value());

    const SampleAudioData* audio = AudioData();
    const bool show = audio != nullptr;
    information.setVisible(show);
    horizontalZoom.setVisible(show);
    verticalZoom.setVisible(show);

    if (show)
    {
        Sample& sample = zone->GetSample();
        auto* reader = new SampleAudioFormatReader(zone);
        // Thumbnails are cached by the path, so a sample shown before is drawn at once.
        const juce::String path = sample.GetFilePath().getFullPathName();
        thumbnail.setReader(reader, path.hashCode64());
        // setReader took ownership; this is a borrowed pointer with which drawChannel reads exact
        // frames.
        thumbnail.reader = reader;
        const double length = juce::jmax(thumbnail.getTotalLength(), 0.0);
        // The limits come before the visible range, because the scroll bar confines its current
        // range to them.
        scrollBar.setRangeLimits(0.0, length, juce::dontSendNotification);
        SetVisibleRange({ 0.0, length });
        information.setText(FileNameOf(path) + "   " + juce::String(audio->bytesPerSample * 8) + "-bit   "
                                + juce::String(audio->sampleRate) + " Hz",
                            juce::dontSendNotification);
        observedSample = sample.GetState();
        observedSample.addListener(this);
        // Starts from the full range just set, so without a selected marker the zoom centres on
        // the middle of the sample.
        UpdateZoom();
    }
    else
    {
        thumbnail.clear();
        // Clearing the thumbnail releases the reader, so the borrowed pointer must not stay
        // behind.
        thumbnail.reader = nullptr;
        ResetZoom();
    }
    repaint();
}

// Notifies synchronously, so the listener runs before this returns. With an empty thumbnail
// UpdateZoom leaves early and the range stays as it was.
void SampleEditorComponent::WaveformComponent::ResetZoom()
{
    horizontalZoom.setValue(0.0, juce::sendNotificationSync);
    verticalZoom.setValue(1.0, juce::sendNotificationSync);
}

// Derives the visible range from the horizontal zoom, centred on the selected marker or, without
// one, on the current view.
void SampleEditorComponent::WaveformComponent::UpdateZoom()
{
    const double total = thumbnail.getTotalLength();
    const double rate = SampleRate();
    if (total <= 0.0 || rate <= 0.0)
        return;
    const double z = horizontalZoom.getValue();
    // The cube makes the zoom finer towards close views: in a 10 second sample, 0.5 shows 10 *
    // 0.125 = 1.25 seconds. At 1 the result would be zero, so the shortest duration takes over.
    const double duration = juce::jmax(total * std::pow(1.0 - z, 3.0), kShortestVisibleSeconds);
    const double centre = selectedMarker >= 0 ? MarkerFrames(selectedMarker) / rate : (visibleStart + visibleEnd) / 2.0;
    double start = centre - duration / 2.0, end = centre + duration / 2.0;
    // At an edge the range is shifted and keeps its length. With 4 seconds centred on second 1,
    // the range from -1 to 3 becomes 0 to 4.
    if (start < 0.0)
    {
        end -= start;
        start = 0.0;
    }
    if (end > total)
    {
        start -= end - total;
        end = total;
    }
    // Matters when the shortest duration exceeds the whole sample: shifting then leaves a negative
    // start, and the range is cut to the sample.
    start = juce::jmax(0.0, start);
    end = juce::jmax(start, juce::jmin(total, end));
    SetVisibleRange({ start, end });
    // One step moves a tenth of the view, or a single frame once the view is a millisecond or
    // less.
    scrollBar.setSingleStepSize(duration > 0.001 ? duration / 10.0 : 1.0 / rate);
}

void SampleEditorComponent::WaveformComponent::SetVisibleRange(juce::Range<double> range)
{
    visibleStart = range.getStart();
    visibleEnd = juce::jmax(range.getStart(), range.getEnd());
    // Silent, because a notification would return through scrollBarMoved and set the range again.
    scrollBar.setCurrentRange(visibleStart, visibleEnd - visibleStart, juce::dontSendNotification);
    repaint();
}

// Measures the children as they are now, so resized must have placed them first. The caps keep
// width and height from going negative in a tiny component.
juce::Rectangle<int> SampleEditorComponent::WaveformComponent::GetWaveformArea() const
{
    const int W = getWidth(), H = getHeight();
    const int lh = juce::jmin(H, information.getHeight());
    const int sh = juce::jmin(H - lh, scrollBar.getHeight());
    const int vw = verticalZoom.getWidth();
    return { 0, lh, W - juce::jmin(W, vw), H - lh - sh };
}

// Assigning to the result writes the sample's property through the undo manager.
juce::Value SampleEditorComponent::WaveformComponent::GetMarkerValue(int marker) const
{
    if (zone == nullptr)
        return {};
    return zone->GetSample().GetState().getPropertyAsValue(waveform_view::MarkerProperty(marker), &undoManager);
}

// With a view from 1 to 3 seconds over 400 pixels, a marker at 2 seconds gets 200 - 0.5 = 199.5,
// so its pixel is centred on the position. A marker outside the view gets an x outside the area.
juce::Rectangle<float> SampleEditorComponent::WaveformComponent::GetMarkerBounds(int marker) const
{
    const auto area = GetWaveformArea().toFloat();
    const double duration = visibleEnd - visibleStart;
    const double rate = SampleRate();
    float x = -0.5f;
    if (duration > 0.0 && rate > 0.0)
        x = (float) ((MarkerFrames(marker) / rate - visibleStart) / duration * area.getWidth()) - 0.5f;
    return { x, area.getY(), 1.0f, area.getHeight() };
}

int SampleEditorComponent::WaveformComponent::HitTestMarker(juce::Point<float> point) const
{
    if (zone == nullptr)
        return -1;
    // The reverse of the drawing order, so the marker painted on top is the one that is hit. If
    // start and loop start coincide, the loop start is grabbed.
    for (int marker : { (int) kEndMarker, (int) kLoopStartMarker, (int) kStartMarker })
    {
        // Paint leaves out this marker for a one-shot sample, so it can't be grabbed either.
        if (marker == kLoopStartMarker && IsOneShot())
            continue;
        const auto bounds = GetMarkerBounds(marker);
        const float left = bounds.getX() - (float) waveform_view::kMarkerHitSlack;
        if (left <= point.x && point.x < left + bounds.getWidth() + 2.0f * waveform_view::kMarkerHitSlack
            && bounds.getY() <= point.y && point.y < bounds.getBottom())
            return marker;
    }
    return -1;
}

void SampleEditorComponent::WaveformComponent::paint(juce::Graphics& g)
{
    const auto area = GetWaveformArea();
    // Markers and waveform may reach outside the area; the clip keeps them off the neighbouring
    // controls.
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(area);
    g.setColour(CommonColours::darkBackground);
    g.fillRect(area);
    g.setColour(CommonColours::text);
    if (thumbnail.getTotalLength() <= 0.0)
    {
        g.setFont(waveform_view::kEmptyTextHeight);
        g.drawText("Please Open a Multisample or Import an Audio File", area, juce::Justification::centred, true);
        return;
    }
    thumbnail.drawChannels(g, area, visibleStart, visibleEnd, (float) verticalZoom.getValue());

    g.setColour(waveform_view::kChannelLineColour);
    const int channels = thumbnail.getNumChannels();
    const float h = (float) area.getHeight();
    for (int i = 0; i < channels; ++i)
    {
        const float bandTop = (float) i * h / (float) channels;
        const float bandBottom = (float) (i + 1) * h / (float) channels;
        // Each channel has an equal band. Two channels in 172 pixels get 86 each, so the first
        // line lies 43 - 1 = 42 below the top.
        const float y = (float) area.getY() + bandTop + (bandBottom - bandTop) / 2.0f - 1.0f;
        g.fillRect((float) area.getX(), y, (float) area.getWidth(), 1.0f);
    }

    for (int marker : { (int) kStartMarker, (int) kLoopStartMarker, (int) kEndMarker })
    {
        if (marker == kLoopStartMarker && IsOneShot())
            continue;
        auto bounds = GetMarkerBounds(marker);
        if (marker == draggedMarker || marker == hoveredMarker)
            bounds = bounds.withX(bounds.getX() - 1.0f).withWidth(3.0f);
        // The marker number is the index, so the colours must be in the order of the marker
        // constants.
        g.setColour(CommonColours::markerColours[marker]);
        g.fillRect(bounds);
    }
}

// Gives the vertical zoom the right edge and divides the rest. At a width of 600 it takes 18, the
// horizontal zoom spans 482 to 582, and the label gets 482 - 20 = 462. The caps stop sizes from
// going negative.
void SampleEditorComponent::WaveformComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    const int vw = juce::jmin(W, waveform_view::kVerticalZoomWidth);
    const int b = W - vw;
    const int hw = juce::jmin(b, waveform_view::kHorizontalZoomWidth);
    const int lh = juce::jmin(H, waveform_view::kLabelHeight);
    horizontalZoom.setBounds(b - hw, 0, hw, lh);
    information.setBounds(0, 0, (b - hw) - juce::jmin(b - hw, waveform_view::kLabelGap), lh);
    const int sh = juce::jmin(H - lh, waveform_view::kScrollBarHeight);
    scrollBar.setBounds(2, H - sh + 2, b > 4 ? b - 4 : 0, juce::jmax(sh - 4, 0));
    const int zh = juce::jmin(H - lh, waveform_view::kVerticalZoomHeight);
    verticalZoom.setBounds(b, H - zh, vw, zh);
}

void SampleEditorComponent::WaveformComponent::mouseMove(const juce::MouseEvent& event)
{
    if (zone == nullptr || draggedMarker != -1)
        return;
    const int hit = HitTestMarker(event.position);
    // Repaints only when the marker under the mouse changes, not on every move.
    if (hit != hoveredMarker)
    {
        hoveredMarker = hit;
        repaint();
    }
}

void SampleEditorComponent::WaveformComponent::mouseDown(const juce::MouseEvent& event)
{
    if (zone == nullptr)
        return;
    if (event.mods.isRightButtonDown())
    {
        if (auto* editor = findParentComponentOfClass<MultiSampleEditorComponent>())
            editor->ShowZoneContextMenu();
        return;
    }
    draggedMarker = HitTestMarker(event.position);
    if (draggedMarker < 0)
        return;
    // Begun at the press, before the first write, so the drag is kept apart from earlier edits in
    // the undo history.
    undoManager.beginNewTransaction("Change Offset");
    markerValue.referTo(GetMarkerValue(draggedMarker));
    // The drag is measured from this value, so rounding does not add up over many mouse events.
    dragStartValue = (int) markerValue.getValue();
    selectedMarker = draggedMarker;
}

void SampleEditorComponent::WaveformComponent::mouseDrag(const juce::MouseEvent& event)
{
    const SampleAudioData* audio = AudioData();
    const double rate = SampleRate();
    const auto area = GetWaveformArea();
    if (draggedMarker < 0 || audio == nullptr || rate <= 0.0 || area.getWidth() <= 0)
        return;
    const int dx = event.getDistanceFromDragStartX();
    const float secondsPerPixel = (float) ((visibleEnd - visibleStart) / area.getWidth());
    // With 2 seconds over 400 pixels at 44100 Hz, a move of 10 pixels is 0.05 seconds, or about
    // 2205 frames.
    int value = dragStartValue + (int) (rate * dx * secondsPerPixel);
    const int frames = audio->numFrames;
    value = value < 0 ? 0 : juce::jmin(value, frames);

    const Sample& sample = zone->GetSample();
    const int s = sample.normalStartOffset.get(), l = sample.loopStartOffset.get(), e = sample.endOffset.get();
    const bool oneShot = sample.oneShot.get();
    // Keeps the order start <= loop start, with the end at least the minimum distance after the
    // loop start and no later than the last frame. For a one-shot sample the loop start is
    // ignored, and the start is held against the end directly.
    if (draggedMarker == kStartMarker)
        value = waveform_view::Clamp(value, 0, oneShot ? e - waveform_view::kMinFramesBeforeEnd : l);
    else if (draggedMarker == kLoopStartMarker)
        value = waveform_view::Clamp(value, s, e - waveform_view::kMinFramesBeforeEnd);
    else
        value = waveform_view::Clamp(value, (oneShot ? s : l) + waveform_view::kMinFramesBeforeEnd, frames - 1);
    // Inside the transaction begun at the press: one drag is one undo step.
    markerValue = value;
    hoveredMarker = -1;

    // The view follows a marker dragged out of it.
    const double time = value / rate;
    // Moves the view just far enough: a view from 1 to 3 with the marker at 3.2 becomes 1.2 to
    // 3.2, at the same zoom.
    const double shift = time > visibleEnd ? time - visibleEnd : (time < visibleStart ? time - visibleStart : 0.0);
    if (shift != 0.0)
        SetVisibleRange({ visibleStart + shift, visibleEnd + shift });
}

void SampleEditorComponent::WaveformComponent::mouseUp(const juce::MouseEvent&)
{
    draggedMarker = -1;
    repaint();
}

// Without shift the scroll bar handles the key. With shift, left and right change the horizontal
// zoom and up and down the vertical one. Returning false lets other keys travel on.
bool SampleEditorComponent::WaveformComponent::keyPressed(const juce::KeyPress& key)
{
    if (!key.getModifiers().isShiftDown())
        return scrollBar.keyPressed(key);
    auto step = [](juce::Slider& slider, double direction) {
        const double range = slider.getMaximum() - slider.getMinimum();
        // A step is a tenth of the slider's range: 0.1 horizontally and 3.75 / 10 = 0.375
        // vertically. The slider itself holds the value within its limits.
        slider.setValue(slider.getValue() + direction * waveform_view::kZoomKeyStep * range,
                        juce::sendNotificationAsync);
    };
    if (key.isKeyCode(juce::KeyPress::rightKey))
        step(horizontalZoom, 1.0);
    else if (key.isKeyCode(juce::KeyPress::leftKey))
        step(horizontalZoom, -1.0);
    else if (key.isKeyCode(juce::KeyPress::upKey))
        step(verticalZoom, 1.0);
    else if (key.isKeyCode(juce::KeyPress::downKey))
        step(verticalZoom, -1.0);
    else
        return false;
    return true;
}

// Vertical zoom changes no range; paint reads the slider's value when it draws.
void SampleEditorComponent::WaveformComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == &horizontalZoom)
        UpdateZoom();
    else
        repaint();
}

// Keeps the duration, so scrolling never alters the zoom.
void SampleEditorComponent::WaveformComponent::scrollBarMoved(juce::ScrollBar*, double newRangeStart)
{
    const double duration = visibleEnd - visibleStart;
    SetVisibleRange({ newRangeStart, newRangeStart + duration });
}

void SampleEditorComponent::WaveformComponent::valueTreePropertyChanged(juce::ValueTree& tree,
                                                                        const juce::Identifier& property)
{
    // A state tree also reports changes in its children, which don't concern the markers.
    if (tree != observedSample)
        return;
    // The last changed offset becomes the selected marker and so the centre of the next zoom,
    // whether a drag, another editor or an undo changed it.
    if (property == ModelIds::NormalStartOffsetSampleFrames)
        selectedMarker = kStartMarker;
    else if (property == ModelIds::LoopStartOffsetSampleFrames)
        selectedMarker = kLoopStartMarker;
    else if (property == ModelIds::EndOffsetSampleFrames)
        selectedMarker = kEndMarker;
    else if (property != ModelIds::AdditionalStartOffsetSampleFrames && property != ModelIds::OneShotId)
        return;
    repaint();
}

void SampleEditorComponent::WaveformComponent::globalFocusChanged(juce::Component* focused)
{
    // Losing focus altogether keeps the last selection.
    if (focused == nullptr)
        return;
    for (int marker : { (int) kStartMarker, (int) kLoopStartMarker, (int) kEndMarker })
    {
        // Typing goes to the edit's inline text field, a child of the edit.
        auto& edit = owner.GetOffsetEdit(marker).edit;
        if (focused == &edit || edit.isParentOf(focused))
            selectedMarker = marker;
    }
}

// The thumbnail announces progress while it loads, so the waveform fills in step by step.
void SampleEditorComponent::WaveformComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    repaint();
}

bool SampleEditorComponent::WaveformComponent::isInterestedInFileDrag(const juce::StringArray& files)
{
    return files.size() == 1 && HasAudioFileExtension(juce::File(files[0]));
}

// Without a zone the file is imported as new audio. With one, the user is asked first, and the
// file then replaces that zone's sample.
void SampleEditorComponent::WaveformComponent::filesDropped(const juce::StringArray& files, int, int)
{
    auto* editor = findParentComponentOfClass<MultiSampleEditorComponent>();
    if (files.isEmpty() || editor == nullptr)
        return;
    const juce::File file(files[0]);
    if (zone == nullptr)
    {
        editor->ImportAudioFiles({ file });
        return;
    }
    // Taken before the question, so the replacement goes to the zone shown at the drop even if
    // another is shown by the time of the answer.
    KeyZone::Ptr shown = zone;
    if (!context.GetDialogs().AskOkCancel("Replace Sample", "Replace sample in this zone with '"
                                                                + FileNameOf(file.getFullPathName()) + "'?"))
        return;
    // The file path is no undoable property; the offsets the reload writes join whatever
    // transaction is open.
    Sample& sample = shown->GetSample();
    // The reload takes no path, so the new one has to be in the sample before it.
    sample.SetFilePath(file);
    sample.ReloadAudioFile();
    editor->SelectZone(editor->GetDocument().IndexOfKeyZone(shown.get()));
}
} // namespace Corvane::Common
