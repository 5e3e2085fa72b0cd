/*
 * Turns mouse, key and drag events on the bar into edits of the document's zones and paints the
 * zones over their keys. A press hit-tests the pointer, selects the zone it finds and prepares one
 * of two paths. On an edge, dragValue is bound to the zone's key property and mouseDrag writes to
 * it; on the body, draggedZone is stored and mouseDrag starts a JUCE drag that ends in
 * itemDropped. While dragValue refers to idleValue, no edge is held. Changes in the observed tree
 * come back through an async update that refreshes the keyboard highlight and repaints.
 */
#include "ZoneBarComponent.h"

#include "ApplicationContext.h"
#include "CommonColours.h"
#include "ModelIdentifiers.h"
#include "MultiSampleEditorComponent.h"

#include <cmath>

namespace Corvane::Common
{
namespace zone_bar
{
namespace
{
const juce::Colour kBackground { 0xff262626 };
// With one key for both edges, two 3 pixel handles take 6 pixels of the cell where two wide ones
// would take 12.
constexpr float kOneKeyHandleWidth = 3.0f;
constexpr float kHandleWidth = 6.0f;
constexpr float kHoverOutlineThickness = 3.0f;
constexpr float kDragImageAlpha = 0.8f;

// Colour and the two outer keys affect what paint draws; original key, fixed pitch and colour feed
// the keyboard highlight. A property newly used by either has to be added here, or the bar won't
// refresh when it changes.
bool IsZoneProperty(const juce::Identifier& property)
{
    return property == ModelIds::OriginalKey || property == ModelIds::BottomKey || property == ModelIds::TopKey
           || property == ModelIds::FixedPitch || property == ModelIds::Color;
}
} // namespace
} // namespace zone_bar

// JUCE registers a listener with the particular ValueTree object, not with the data it shares, so
// observedTree is kept as a member for as long as the bar listens.
TessaryKeyboardComponent::ZoneBarComponent::ZoneBarComponent(ApplicationContext& contextToUse,
                                                             MultiSampleEditorComponent& owner,
                                                             TessaryKeyboardComponent& keyboardToServe)
    : context(contextToUse), editor(&owner), keyboardComponent(keyboardToServe),
      observedTree(owner.GetDocument().GetState())
{
    setWantsKeyboardFocus(true);
    // Both values must share idleValue's source from the start, because IsDragValueIdle compares
    // sources and not contents.
    dragValue.referTo(idleValue);
    transactionValue.referTo(idleValue);
    observedTree.addListener(this);
}

TessaryKeyboardComponent::ZoneBarComponent::~ZoneBarComponent()
{
    // Listening stops first, so that no tree change can trigger another update after the pending
    // one is cancelled.
    observedTree.removeListener(this);
    cancelPendingUpdate();
}

int TessaryKeyboardComponent::ZoneBarComponent::GetKeyAt(float x)
{
    return TessaryKeyboardComponent::KeyAt(x);
}

// Key 127 takes whatever width is left, so the cells reach the bar's right edge without a gap. In
// a bar no wider than 127 semitone cells its width is zero or less and the rectangle counts as
// empty.
juce::Rectangle<float> TessaryKeyboardComponent::ZoneBarComponent::GetKeyCellBounds(int key) const
{
    const float x = (float) key * kSemitoneWidth;
    const float width = key == 127 ? (float) getWidth() - x : kSemitoneWidth;
    return { x, 0.0f, width, (float) getHeight() };
}

// Spans from the bottom key's cell to the top key's cell, both included. If one cell is empty, as
// key 127's can be in a narrow bar, the other stands for the whole zone.
juce::Rectangle<float> TessaryKeyboardComponent::ZoneBarComponent::GetZoneBounds(const KeyZone& zone) const
{
    const auto bottom = GetKeyCellBounds(zone.bottomKey.get());
    const auto top = GetKeyCellBounds(zone.topKey.get());
    if (bottom.isEmpty())
        return top;
    if (top.isEmpty())
        return bottom;
    return bottom.getUnion(top);
}

// Zone 60 to 60 has a difference of 0 and gets the 3 pixel handle; zone 60 to 61 already gets the
// 6 pixel one. HitTestZone and paint both use this width, so what is drawn matches what can be
// grabbed.
float TessaryKeyboardComponent::ZoneBarComponent::HandleWidth(const KeyZone& zone) const
{
    return zone.topKey.get() - zone.bottomKey.get() < 1 ? zone_bar::kOneKeyHandleWidth : zone_bar::kHandleWidth;
}

// Returns the zone under the position and the part of it that was hit. Without a zone the part is
// kNothing, which callers rely on when they store the part without checking the zone.
TessaryKeyboardComponent::ZoneBarComponent::Hit TessaryKeyboardComponent::ZoneBarComponent::HitTestZone(
    juce::Point<float> position) const
{
    if (editor == nullptr)
        return {};
    // The zone is looked up by the key cell the position lies in, as the bar draws it, so
    // that the right half of a zone's last key belongs to that zone and not to the next.
    const int key = (int) std::floor(position.x / kSemitoneWidth);
    if (key < 0 || key > 127 || position.y < 0.0f || position.y >= (float) getHeight())
        return {};
    KeyZone::Ptr zone = editor->GetDocument().FindKeyZoneForKey(key);
    if (zone == nullptr)
        return {};
    const auto bottomCell = GetKeyCellBounds(zone->bottomKey.get());
    const auto topCell = GetKeyCellBounds(zone->topKey.get());
    const float handle = HandleWidth(*zone);
    // A handle is never wider than its cell, so it can't reach into a neighbouring key. The bottom
    // edge is tested first and wins where the two handles of a one-key zone overlap.
    const float w = juce::jmin(bottomCell.getWidth(), handle);
    const float w2 = juce::jmin(topCell.getWidth(), handle);
    const float x = position.x;
    int part = kNothing;
    if (bottomCell.getX() <= x && x < bottomCell.getX() + w)
        part = kBottomEdge;
    else if (topCell.getRight() - w2 <= x && x < topCell.getRight())
        part = kTopEdge;
    else if (GetZoneBounds(*zone).contains(position))
        part = kBody;
    return { zone, part };
}

void TessaryKeyboardComponent::ZoneBarComponent::mouseMove(const juce::MouseEvent& event)
{
    // The old state is kept so that a repaint happens only when the highlight changes, not on each
    // pointer move.
    const KeyZone::Ptr oldZone = hoveredZone;
    const int oldMode = hoverMode, oldEdgeKey = hoverEdgeKey;
    if (IsDragValueIdle())
    {
        const Hit hit = HitTestZone(event.position);
        hoveredZone = hit.zone;
        hoverMode = hit.part;
        // With no zone hit, hoverEdgeKey keeps its old key. That does no harm, since hoverMode is
        // then kNothing and paint looks at the key only for an edge mode.
        if (hit.zone != nullptr)
            hoverEdgeKey = hit.part == kBottomEdge ? hit.zone->bottomKey.get()
                           : hit.part == kTopEdge  ? hit.zone->topKey.get()
                                                   : -1;
    }
    else
    {
        hoverMode = kNothing;
        hoveredZone = nullptr;
    }
    if (hoveredZone != oldZone || hoverMode != oldMode || hoverEdgeKey != oldEdgeKey)
        repaint();
}

void TessaryKeyboardComponent::ZoneBarComponent::mouseExit(const juce::MouseEvent&)
{
    hoverMode = kNothing;
    hoveredZone = nullptr;
    repaint();
}

void TessaryKeyboardComponent::ZoneBarComponent::mouseDown(const juce::MouseEvent& event)
{
    if (editor == nullptr || editor->GetDocument().GetNumKeyZones() < 1)
        return;
    const Hit hit = HitTestZone(event.position);
    pressMode = hit.part;
    dragging = false;
    // A move that never started ends with the next press.
    draggedZone = nullptr;
    // Takes over the source dragValue had before this press. Once dragValue is bound to an edge
    // property below, the two differ, and DragZoneEdge reads that as no transaction begun yet.
    transactionValue.referTo(dragValue);
    if (hit.zone == nullptr)
    {
        dragValue.referTo(idleValue);
        return;
    }
    // Selecting comes before the drag is set up because DragZoneEdge works on the selected zone,
    // not on a stored one.
    editor->SelectZone(editor->GetDocument().IndexOfKeyZone(hit.zone.get()));
    // Leaves before an edge is bound or draggedZone is set, so a right press opens the menu
    // without starting a resize or a move.
    if (event.mods.isRightButtonDown())
    {
        editor->ShowZoneContextMenu();
        return;
    }
    juce::UndoManager* undoManager = &editor->GetUndoManager();
    switch (hit.part)
    {
        case kBottomEdge:
            // The value is tied to the property together with the undo manager, so a plain
            // assignment to dragValue during the drag is an undoable change of the zone.
            dragValue.referTo(hit.zone->GetState().getPropertyAsValue(ModelIds::BottomKey, undoManager));
            dragStartKey = hit.zone->bottomKey.get();
            break;
        case kTopEdge:
            dragValue.referTo(hit.zone->GetState().getPropertyAsValue(ModelIds::TopKey, undoManager));
            dragStartKey = hit.zone->topKey.get();
            break;
        case kBody:
            draggedZone = hit.zone;
            // The key under the pointer, not the zone's bottom key, so that itemDropped can work
            // out how far the zone was carried wherever it was grabbed.
            dragStartKey = GetKeyAt(event.position.x);
            dragValue.referTo(idleValue);
            break;
        default:
            dragValue.referTo(idleValue);
            break;
    }
}

void TessaryKeyboardComponent::ZoneBarComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (draggedZone != nullptr)
        StartZoneDrag(event);
    else if (!IsDragValueIdle())
        DragZoneEdge(event);
}

// Releases the edge, if one was held. draggedZone is left alone, because itemDropped still needs
// it to know which zone to move.
void TessaryKeyboardComponent::ZoneBarComponent::mouseUp(const juce::MouseEvent&)
{
    pressMode = kNothing;
    dragValue.referTo(idleValue);
    transactionValue.referTo(idleValue);
    repaint();
}

// Moves the pressed edge to the key under the pointer. A key beyond the opposite edge is ignored,
// while the same key is accepted, so a zone can shrink to one key but not turn inside out. The
// document's clamp then has the last word on the key.
void TessaryKeyboardComponent::ZoneBarComponent::DragZoneEdge(const juce::MouseEvent& event)
{
    if (editor == nullptr)
        return;
    KeyZone::Ptr zone = editor->GetSelectedZone();
    if (zone == nullptr)
        return;
    int key = GetKeyAt(event.position.x);
    if (key < 0 || key > 127)
        return;
    const MultiSample& document = editor->GetDocument();
    if (pressMode == kBottomEdge)
    {
        if (key > zone->topKey.get())
            return;
        key = document.ClampBottomKey(zone.get(), key);
    }
    else
    {
        if (key < zone->bottomKey.get())
            return;
        key = document.ClampTopKey(zone.get(), key);
    }
    // All changes of one press are one undo step.
    if (!transactionValue.refersToSameSourceAs(dragValue))
        editor->GetUndoManager().beginNewTransaction(juce::String("Change ")
                                                     + (pressMode == kBottomEdge ? "Bottom Key" : "Top Key"));
    dragValue = key;
    transactionValue.referTo(dragValue);
    // Without hover, paint draws the held handle without halving its alpha and finds it through
    // pressMode and the drag value.
    hoverMode = kNothing;
}

void TessaryKeyboardComponent::ZoneBarComponent::StartZoneDrag(const juce::MouseEvent& event)
{
    // The distance must exceed the threshold, so a drag starts at 5 pixels, not at 4. The flag
    // keeps later mouseDrag calls of the same press from starting it again.
    if (dragging || event.getDistanceFromDragStart() <= kMoveThreshold || event.mods.isRightButtonDown())
        return;
    dragging = true;
    const auto area = GetZoneBounds(*draggedZone).getSmallestIntegerContainer();
    // Fading the picture needs an alpha channel, which a snapshot of an opaque component lacks,
    // hence the conversion to ARGB.
    juce::Image image = createComponentSnapshot(area, true, 1.0f).convertedToFormat(juce::Image::ARGB);
    image.multiplyAllAlphas(zone_bar::kDragImageAlpha);
    // Keeps the picture where the zone was grabbed: with the zone at x 100 and the pointer at 112
    // the offset is -12.
    const juce::Point<int> offset = area.getPosition() - event.getPosition();
    startDragging(kZoneDragDescription, this, juce::ScaledImage(image), false, &offset);
}

// Accepts only drags that this bar itself started with the zone description.
bool TessaryKeyboardComponent::ZoneBarComponent::isInterestedInDragSource(const SourceDetails& details)
{
    return details.sourceComponent.get() == this && details.description.toString() == kZoneDragDescription;
}

// Moves the zone by whole keys and makes room for it among its neighbours. The drop is first
// checked against all zones and refused before anything is written, so a refused move leaves the
// document and the undo history unchanged.
void TessaryKeyboardComponent::ZoneBarComponent::itemDropped(const SourceDetails& details)
{
    if (editor == nullptr || draggedZone == nullptr)
        return;
    MultiSample& document = editor->GetDocument();
    KeyZone::Ptr moved = draggedZone;
    // Press and drop go through the same key lookup: pressed on key 62 and dropped on 65 gives a
    // move of 3 keys.
    const int delta = GetKeyAt((float) details.localPosition.x) - dragStartKey;
    // Each edge is limited on its own, so a zone from 120 to 125 moved up by 5 ends as 125 to 127.
    const int c = juce::jlimit(0, 127, moved->bottomKey.get() + delta);
    const int d = juce::jlimit(0, 127, moved->topKey.get() + delta);

    // A move may trim its neighbours but never swallow one whole.
    for (auto* other : document.GetKeyZones())
        if (other != moved.get() && other->bottomKey.get() >= c && other->topKey.get() <= d)
        {
            draggedZone = nullptr;
            return;
        }

    // The loop below sets the neighbours' bounds itself, so adjusting is off during these writes.
    // Any new exit before the end has to switch it on again.
    document.SetAdjustNeighbours(false);
    editor->GetUndoManager().beginNewTransaction("Move Zone");
    int i = c, j = d;
    for (auto* other : document.GetKeyZones())
    {
        if (other == moved.get())
            continue;
        const int bottom = other->bottomKey.get(), top = other->topKey.get();
        if (bottom > j || top < i)
            continue;
        // A two-key neighbour keeps both keys and the moved zone gives one up instead. For a drop
        // on 40 to 45, a neighbour at 44 to 50 becomes 46 to 50, whereas one at 45 to 46 stays and
        // j drops to 44. On the lower side, a neighbour at 39 to 40 stays and i rises to 41.
        const bool twoKeys = top - bottom == 1;
        if (bottom >= i)
        {
            if (twoKeys)
                --j;
            else
                other->bottomKey = j + 1;
        }
        else
        {
            if (twoKeys)
                ++i;
            else
                other->topKey = i - 1;
        }
    }
    // Written after the loop, since i and j may have changed with any neighbour.
    moved->bottomKey = i;
    moved->topKey = j;
    draggedZone = nullptr;
    document.SetAdjustNeighbours(true);
    repaint();
}

// The update is asynchronous, so a burst of changes, such as those of one drop, is merged into a
// single refresh on the message thread.
void TessaryKeyboardComponent::ZoneBarComponent::valueTreePropertyChanged(juce::ValueTree&,
                                                                          const juce::Identifier& property)
{
    if (zone_bar::IsZoneProperty(property))
        triggerAsyncUpdate();
}

void TessaryKeyboardComponent::ZoneBarComponent::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    triggerAsyncUpdate();
}

void TessaryKeyboardComponent::ZoneBarComponent::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    triggerAsyncUpdate();
}

void TessaryKeyboardComponent::ZoneBarComponent::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    triggerAsyncUpdate();
}

void TessaryKeyboardComponent::ZoneBarComponent::handleAsyncUpdate()
{
    UpdateKeyHighlight();
    repaint();
}

void TessaryKeyboardComponent::ZoneBarComponent::UpdateKeyHighlight()
{
    if (editor == nullptr)
        return;
    const MultiSample& document = editor->GetDocument();
    // As an unsigned number a negative index becomes huge, so the one comparison below rejects
    // both no selection and an index past the end. The highlight then stays as it was.
    const auto index = (unsigned int) editor->GetSelectedZoneIndex();
    if (index >= (unsigned int) document.GetNumKeyZones())
        return;
    const KeyZone* zone = document.GetKeyZone((int) index);
    // A fixed-pitch zone passes -1 instead of its original key.
    keyboardComponent.GetKeyboard().SetHighlightedNote(zone->fixedPitch.get() ? -1 : zone->originalKey.get(),
                                                       juce::Colour((juce::uint32) zone->color.get()));
}

bool TessaryKeyboardComponent::ZoneBarComponent::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const bool deleteKey = key.isKeyCode(juce::KeyPress::deleteKey) || key.isKeyCode(juce::KeyPress::backspaceKey);
    if (!deleteKey || modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;
    // Through the command targets, so the command's enabled state decides.
    context.GetCommandManager().invokeDirectly(MultiSampleEditorComponent::kDeleteKeyZoneCommand, false);
    // The key counts as handled even if the command is disabled, so it isn't passed on to a parent
    // component.
    return true;
}

void TessaryKeyboardComponent::ZoneBarComponent::paint(juce::Graphics& g)
{
    g.fillAll(zone_bar::kBackground);
    if (editor == nullptr)
        return;
    const MultiSample& document = editor->GetDocument();
    // Reads the property being dragged, so the highlighted handle follows the edge as it moves.
    // The -1 used when idle matches no key.
    const int pressedKey = IsDragValueIdle() ? -1 : (int) dragValue.getValue();
    for (auto* zone : document.GetKeyZones())
    {
        const auto bounds = GetZoneBounds(*zone);
        g.setColour(juce::Colour((juce::uint32) zone->color.get()));
        g.fillRect(bounds);

        juce::Colour handleColour = CommonColours::white;
        // The halved alpha marks a hover; a press without hover gets the full colour.
        if (hoverMode != kNothing)
            handleColour = handleColour.withAlpha(handleColour.getFloatAlpha() * 0.5f);
        g.setColour(handleColour);
        const float handle = HandleWidth(*zone);
        const int bottom = zone->bottomKey.get(), top = zone->topKey.get();
        if ((pressMode == kBottomEdge && pressedKey == bottom) || (hoverMode == kBottomEdge && bottom == hoverEdgeKey))
        {
            const auto cell = GetKeyCellBounds(bottom);
            g.fillRect(cell.withWidth(juce::jmin(cell.getWidth(), handle)));
        }
        else if ((pressMode == kTopEdge && pressedKey == top) || (hoverMode == kTopEdge && top == hoverEdgeKey))
        {
            const auto cell = GetKeyCellBounds(top);
            const float width = juce::jmin(cell.getWidth(), handle);
            g.fillRect(cell.withTrimmedLeft(cell.getWidth() - width));
        }
        else if ((pressMode == kBody && zone == draggedZone.get()) || (hoverMode == kBody && zone == hoveredZone.get()))
        {
            g.drawRect(bounds, zone_bar::kHoverOutlineThickness);
        }
    }

    // Drawn after all zones, so that no neighbour's fill covers the outline.
    const int selected = editor->GetSelectedZoneIndex();
    if (selected >= 0 && selected < document.GetNumKeyZones())
    {
        g.setColour(CommonColours::text);
        g.drawRect(GetZoneBounds(*document.GetKeyZone(selected)), 1.0f);
    }

    // The zones a drop would add.
    const KeyZonePlan& plan = keyboardComponent.GetDropPlan();
    // Plan entries below the document's zone count are skipped: with 3 zones, drawing starts at
    // entry 3. Entries without a new zone are passed over.
    if (keyboardComponent.GetDragFileCount() != 0 && !plan.entries.empty())
        for (size_t i = (size_t) document.GetNumKeyZones(); i < plan.entries.size(); ++i)
            if (const KeyZone* planned = plan.entries[i].newZone.get())
            {
                g.setColour(juce::Colour((juce::uint32) planned->color.get()));
                g.fillRect(GetZoneBounds(*planned));
            }
}
} // namespace Corvane::Common
