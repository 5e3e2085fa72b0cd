/*
 * Supplies the modulation sources that depend on a MIDI channel or its notes, and the single
 * ChannelModulationSources object that owns them. SourceForId turns an id into one of the owned
 * sources, and that source's GetValue then reads the channel, note or voice state from the data it
 * is given. Channel-wide values fill all four lanes alike, while note values differ per lane. The
 * sources hold almost no state, only controller numbers, flags and the cached aftertouch setting.
 */
#include "ChannelModulationSources.h"

#include <cstdio>

#include "ChannelValues.h"
#include "EngineContext.h"
#include "SystemPreferences.h"
#include "descriptors/ControlChangeDescriptorTable.h"

namespace Corvane {

namespace {

// Points to the shared instance once it is fully built, and is null before that and after its
// destruction.
std::atomic<ChannelModulationSources*> channelSources{nullptr};
std::atomic<bool> channelSourcesUnderConstruction{false};

// The controllers whose channel state keeps a high-resolution value, and its lane there.
int HighResolutionLane(int controller)
{
    switch (controller) {
    case 1:
        return 0;
    case 16:
        return 1;
    case 17:
        return 2;
    default:
        // No lane: the caller uses the controller's plain value instead.
        return -1;
    }
}

std::string ControllerName(const char* format, int number)
{
    // The text is cut to 31 characters plus the terminator if a format should ever produce more.
    char text[32];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

} // namespace

void ModulationSourceMidiCC::SetController(int32_t number, const std::string& text)
{
    controller = int8_t(number);
    SetStoredName(text);
}

// Returns false and leaves the value untouched when there is no channel or the controller has not
// been received on it. The callers then use the controller's default from the descriptor table, so
// a control that has not been moved yet has its rest position and not simply 0.
bool ModulationSourceMidiCC::GetReceivedValue(const ModulationSourceData* data, float& value) const noexcept
{
    const ChannelValuesBase* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    if (channel == nullptr || !channel->GetController(controller).received)
        return false;
    const int lane = HighResolutionLane(controller);
    // Controllers 1, 16 and 17 use the smoothed lane value, which avoids the coarse steps of the
    // plain controller value.
    value = lane >= 0 ? channel->GetSmoothedLaneValue(lane) : float(channel->GetController(controller).value);
    return true;
}

void ModulationSourceMidiUnipolarCC::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    // A negative number means that no controller is set. It must not reach the table lookup below,
    // where the cast to uint32_t would turn -1 into 4294967295.
    if (GetController() < 0) {
        out.fill(0.0f);
        return;
    }
    float value = 0.0f;
    if (GetReceivedValue(data, value))
        out.fill(SourceCurves::Unipolar(value));
    else
        out.fill(ControlChangeDescriptorTable::GetInstance().GetEntry(uint32_t(GetController())).defaultUnipolarValue);
}

void ModulationSourceMidiBipolarCC::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    if (GetController() < 0) {
        out.fill(0.0f);
        return;
    }
    float value = 0.0f;
    if (GetReceivedValue(data, value))
        out.fill(SourceCurves::Bipolar(value));
    else
        out.fill(ControlChangeDescriptorTable::GetInstance().GetEntry(uint32_t(GetController())).defaultBipolarValue);
}

void ModulationSourceMidiPitchBend::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    const ChannelValuesBase* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    // The channel's bend value is used as it is, with no curve applied, unlike the controllers and
    // pressures.
    out.fill(channel != nullptr ? float(channel->GetPitchBend().current) : 0.0f);
}

// Depends on its arguments alone, so the mode logic works without a channel or preferences.
void ModulationSourceMidiAftertouch::Compute(FourFloats& out, int32_t mode, float channelPressure,
                                             const FourFloats& polyPressure) noexcept
{
    switch (mode) {
    case kModeOff:
        out.fill(0.0f);
        break;
    case kModePoly:
        for (size_t lane = 0; lane < 4; ++lane)
            out[lane] = SourceCurves::Unipolar(polyPressure[lane]);
        break;
    case kModeChannelAndPoly: {
        // Unclamped: both at full pressure give 2.
        const float channel = SourceCurves::Unipolar(channelPressure);
        for (size_t lane = 0; lane < 4; ++lane)
            out[lane] = SourceCurves::Unipolar(polyPressure[lane]) + channel;
        break;
    }
    // Channel pressure alone, which is also the result for a mode value that is not known here.
    default:
        out.fill(SourceCurves::Unipolar(channelPressure));
        break;
    }
}

// Finds the setting by name once per preferences object and remembers it, as a search by name in
// each call would be costly. Without preferences, or without such a child, the default mode
// applies.
int32_t ModulationSourceMidiAftertouch::GetMode(const EngineContext* context) const noexcept
{
    const SystemPreferences* preferences = context != nullptr ? context->GetSystemPreferences() : nullptr;
    if (preferences == nullptr)
        return kDefaultMode;
    if (lookedUpIn.load(std::memory_order_acquire) != preferences) {
        // The setting is stored before the preferences pointer that marks it as found. A thread
        // that sees the new lookedUpIn therefore also sees the matching setting.
        preference.store(preferences->FindChildByName("Aftertouch Source"), std::memory_order_release);
        lookedUpIn.store(preferences, std::memory_order_release);
    }
    const Object* setting = preference.load(std::memory_order_acquire);
    return setting != nullptr ? IntOfValue(setting->GetValue()) : kDefaultMode;
}

void ModulationSourceMidiAftertouch::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    const ChannelValuesBase* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    FourFloats poly{};
    if (data != nullptr)
        data->GetPolyAftertouch(poly);
    // Without a channel the pressure is 0, but poly aftertouch still counts, since it comes from
    // the data and not from the channel.
    const float pressure = channel != nullptr ? float(channel->GetChannelPressure().current) : 0.0f;
    Compute(out, GetMode(data != nullptr ? data->GetEngineContext() : nullptr), pressure, poly);
}

void ModulationSourceMidiPolyAftertouch::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    FourFloats poly{};
    if (data != nullptr)
        data->GetPolyAftertouch(poly);
    for (size_t lane = 0; lane < 4; ++lane)
        out[lane] = SourceCurves::Unipolar(poly[lane]);
}

void ModulationSourceChannelFlag::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    const ChannelValuesBase* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    bool set = false;
    if (channel != nullptr) {
        // Without a channel, or with a flag outside these four, the result stays 0.
        switch (flag) {
        case kGate:
            set = channel->GetGate();
            break;
        case kGatePlusDamper:
            set = channel->GetGatePlusDamper();
            break;
        case kNoteOnTrigger:
            set = channel->GetNoteOnTrigger();
            break;
        case kNoteOnTriggerPlusDamper:
            set = channel->GetNoteOnTriggerPlusDamper();
            break;
        }
    }
    out.fill(set ? 1.0f : 0.0f);
}

void ModulationSourceNoteNumber::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    FourInts notes{};
    if (data != nullptr)
        data->GetNoteNumbers(notes);
    // Note 60 is the zero point and 60 semitones make 1: note 72 gives 12 / 60 = 0.2 and note 0
    // gives -1. Without data the notes are 0, so the lanes read -1 and not 0.
    for (size_t lane = 0; lane < 4; ++lane)
        out[lane] = float(notes[lane] - 60) * 0.016666668f;
}

void ModulationSourceVelocity::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    FourInts velocities{};
    if (data != nullptr)
        data->GetVelocities(velocities);
    for (size_t lane = 0; lane < 4; ++lane)
        out[lane] = SourceCurves::Unipolar(float(velocities[lane]));
}

void ModulationSourceReleaseVelocity::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    FourInts velocities{};
    if (data != nullptr)
        data->GetReleaseVelocities(velocities);
    // Doubled, so a release velocity gives twice the output that the same number gives as a
    // note-on velocity.
    for (size_t lane = 0; lane < 4; ++lane)
        out[lane] = 2.0f * SourceCurves::Unipolar(float(velocities[lane]));
}

void ModulationSourceExpVelocity::GetValue(FourFloats& out, const ModulationSourceData* data, int) const noexcept
{
    FourInts velocities{};
    if (data != nullptr)
        data->GetVelocities(velocities);
    for (size_t lane = 0; lane < 4; ++lane) {
        const int32_t v = velocities[lane];
        // The index is clamped to 0 to 128 because the velocity is used directly as a table
        // position, so the table needs 129 entries.
        out[lane] = SourceCurves::kExponentialVelocity[v < 0 ? 0 : (v > 128 ? 128 : v)];
    }
}

void ChannelModulationSources::NoteCount::GetValue(FourFloats& out, const ModulationSourceData* data,
                                                   int) const noexcept
{
    const ChannelValuesBase* channel = data != nullptr ? data->GetChannelValues() : nullptr;
    out.fill(channel != nullptr ? SourceCurves::Count(int32_t(channel->GetHeldNotes().size())) : 0.0f);
}

void ChannelModulationSources::VoiceCount::GetValue(FourFloats& out, const ModulationSourceData* data,
                                                    int) const noexcept
{
    out.fill(data != nullptr ? SourceCurves::Count(data->GetProgramVoiceCount()) : 0.0f);
}

ChannelModulationSources::ChannelModulationSources()
{
    // Controller n lives at index n - 1, as there is no entry for controller 0. SourceForId relies
    // on this order.
    for (int32_t n = 1; n <= kNumControllers; ++n) {
        unipolar[n - 1].SetController(n, ControllerName("CC %d (+)", n));
        bipolar[n - 1].SetController(n, ControllerName("CC %d (+/-)", n));
    }
    const struct
    {
        int number;
        const char* name;
    } renamed[] = {
        {1, "CC 1: JS +Y"},    {2, "CC 2: JS -Y"},        {4, "CC 4: Pedal"},       {11, "CC 11: Expression"},
        {64, "CC 64: Damper"}, {65, "CC 65: Portamento"}, {66, "CC 66: Sostenuto"}, {67, "CC 67: Soft Pedal"},
    };
    // Runs after the loop, since it replaces the generic names. The number is passed again because
    // SetController sets number and name together.
    for (const auto& entry : renamed)
        unipolar[entry.number - 1].SetController(entry.number, entry.name);
    bipolar[16 - 1].SetController(16, "CC 16 (+/-): Ribbon");
}

ChannelModulationSources::~ChannelModulationSources()
{
    ChannelModulationSources* self = this;
    // Clears the shared pointer only if it still points to this object, so destroying a separate
    // instance does not unregister the shared one.
    channelSources.compare_exchange_strong(self, nullptr);
}

// Creates the shared instance on first use. The pointer is published with release order after
// construction, so a thread that loads it with acquire order sees the finished object.
ChannelModulationSources* ChannelModulationSources::GetInstance()
{
    if (ChannelModulationSources* existing = channelSources.load(std::memory_order_acquire))
        return existing;
    // A call that arrives while the instance is being built, including one made from within its
    // construction, gets null instead of waiting. Callers have to handle that.
    if (channelSourcesUnderConstruction.exchange(true))
        return nullptr;
    auto* created = new ChannelModulationSources();
    channelSources.store(created, std::memory_order_release);
    channelSourcesUnderConstruction.store(false);
    return created;
}

// The two controller ranges map by offset: kFirstUnipolarId is CC 1 and kFirstUnipolarId + 15 is
// CC 16, and the bipolar range works the same way. The returned source belongs to this object, so
// the caller must not delete it.
ModulationSource* ChannelModulationSources::SourceForId(int32_t id) noexcept
{
    if (id >= kFirstUnipolarId && id < kFirstUnipolarId + kNumControllers)
        return &unipolar[id - kFirstUnipolarId];
    if (id >= kFirstBipolarId && id < kFirstBipolarId + kNumControllers)
        return &bipolar[id - kFirstBipolarId];
    switch (id) {
    case 243:
        return &pitchBend;
    case 244:
        return &aftertouch;
    case 245:
        return &polyAftertouch;
    case 246:
        return &gate;
    case 247:
        return &gatePlusDamper;
    case 248:
        return &noteOnTrigger;
    case 249:
        return &noteOnTriggerPlusDamper;
    case 250:
        return &noteCount;
    case 251:
        return &voiceCount;
    case 252:
        return &noteNumber;
    case 253:
        return &velocity;
    case 254:
        return &expVelocity;
    case 255:
        return &releaseVelocity;
    default:
        return nullptr;
    }
}

} // namespace Corvane
