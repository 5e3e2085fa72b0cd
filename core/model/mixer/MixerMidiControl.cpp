/*
 * Decides through three boolean switches whether controllers 7, 10 and 11 act on a channel's gain
 * and pan, and saves, loads and resets these switches. The constructor records the choice of a pan
 * switch by adding enableCc10 as a child or not, and the other methods ask HasPanSwitch before
 * they touch it. Loading and resetting share ResetSwitch, which returns a switch to the default
 * given at construction.
 */
#include "MixerMidiControl.h"

#include "ValueKinds.h"
#include "descriptors/SharedDescriptors.h"

#include "Bank/MixerMidiControl.pb.h"

namespace Corvane {

MixerMidiControl::MixerMidiControl(const char* name, bool withPanSwitch, bool defaultOn)
    : ServerObject(name), defaultValue(defaultOn)
{
    const Value initial = IntValue(defaultOn ? 1 : 0);
    AddParameter(&enableCc7, "Enable CC#7", &BoolNonModulatableDescriptor, initial, 1);
    // An enableCc10 that is not added has no child index, so HasPanSwitch is false and
    // IsCc10Enabled stays false even when its stored value is 1.
    if (withPanSwitch)
        AddParameter(&enableCc10, "Enable CC#10", &BoolNonModulatableDescriptor, initial, 1);
    else
        enableCc10.Init("Enable CC10 (unused)", &BoolNonModulatableDescriptor, initial, 1);
    AddParameter(&enableCc11, "Enable CC#11", &BoolNonModulatableDescriptor, initial, 1);
}

MixerMidiControl::~MixerMidiControl()
{
    NotifyDeletedOnce();
}

void MixerMidiControl::WriteToMessage(TavuProtocolMessage::MixerMidiControl& message) const
{
    BoolParameter::WriteToMessage(enableCc7, *message.mutable_enable_cc7());
    if (HasPanSwitch())
        BoolParameter::WriteToMessage(enableCc10, *message.mutable_enable_cc10());
    BoolParameter::WriteToMessage(enableCc11, *message.mutable_enable_cc11());
}

void MixerMidiControl::ReadFromMessage(const TavuProtocolMessage::MixerMidiControl& message)
{
    const bool empty = message.ByteSizeLong() == 0;
    auto read = [&](BoolParameter& parameter, bool present, const TavuProtocolMessage::BoolParameter& field) {
        if (empty || !present)
            ResetSwitch(parameter);
        else
            BoolParameter::ReadFromMessage(parameter, field);
    };
    read(enableCc7, message.has_enable_cc7(), message.enable_cc7());
    if (HasPanSwitch())
        read(enableCc10, message.has_enable_cc10(), message.enable_cc10());
    read(enableCc11, message.has_enable_cc11(), message.enable_cc11());
}

void MixerMidiControl::ResetToDefaults()
{
    ResetSwitch(enableCc7);
    if (HasPanSwitch())
        ResetSwitch(enableCc10);
    ResetSwitch(enableCc11);
}

void MixerMidiControl::ResetSwitch(BoolParameter& parameter)
{
    parameter.SetValue(IntValue(defaultValue ? 1 : 0), kChangeModeDirect);
    if (parameter.GetNumChildren() > 0)
        parameter.DeleteAllChildObjects();
}

void MixerMidiControl::Apply(int32_t cc7, int32_t cc10, int32_t cc11, float& gain, float& pan) const
{
    // Squaring bends the gain curve: cc7 at 64 gives a factor of 0.5 and a gain of 0.25, and cc11
    // at 64 as well brings it to 0.0625.
    if (IsCc7Enabled()) {
        const float m = ControllerGainFactor(cc7);
        gain *= m * m;
    }
    if (IsCc10Enabled())
        pan = ApplyControllerPan(pan, cc10);
    if (IsCc11Enabled()) {
        const float m = ControllerGainFactor(cc11);
        gain *= m * m;
    }
}

} // namespace Corvane
