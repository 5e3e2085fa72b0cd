#include "MidiDeviceGroup.h"

#include <algorithm>

#include "MidiStatus.h"
#include "SharedThreadTimer.h"
#include "Thread.h"

namespace Corvane {

namespace {
constexpr uint8_t kVelocityOverflowBit = 0x80;
constexpr uint8_t kMaxDataByte = 0x7F;
} // namespace

MidiDeviceGroup::MidiDeviceGroup(EngineContext* context, const std::string& groupName)
    : MidiInputDevice(context, nullptr, groupName, 0),
      MidiOutputDevice(nullptr, groupName),
      receiveListener(groupName + " Receive Listener", *this),
      transmitListener(groupName + " Transmit Listener", *this)
{
    activeSensingTransmitTimer = MakeFunctionCallTimer(context, [this] { SendActiveSensing(); });
}

MidiDeviceGroup::~MidiDeviceGroup()
{
    // Waits for a transmission running on the timer thread.
    activeSensingTransmitTimer.reset();
    ClearMembers();
}

void MidiDeviceGroup::AddInputLocked(MidiInputDevice* input)
{
    if (std::find(memberInputs.begin(), memberInputs.end(), input) != memberInputs.end())
        return;
    memberInputs.push_back(input);
    input->AddListener(&receiveListener);
    PublishClockInputs();
}

void MidiDeviceGroup::AddInput(MidiInputDevice* input)
{
    if (input == nullptr)
        return;
    std::lock_guard<std::mutex> lock(inputMutex);
    AddInputLocked(input);
}

void MidiDeviceGroup::AddInput(const std::shared_ptr<MidiInputDevice>& input)
{
    if (input == nullptr)
        return;
    std::lock_guard<std::mutex> lock(inputMutex);
    if (std::find(heldInputs.begin(), heldInputs.end(), input) != heldInputs.end())
        return;
    heldInputs.push_back(input);
    AddInputLocked(input.get());
}

void MidiDeviceGroup::RemoveInput(MidiInputDevice* input)
{
    if (input == nullptr)
        return;
    std::shared_ptr<MidiInputDevice> released;
    {
        std::lock_guard<std::mutex> lock(inputMutex);
        const auto member = std::find(memberInputs.begin(), memberInputs.end(), input);
        if (member == memberInputs.end())
            return;
        memberInputs.erase(member);
        input->RemoveListener(&receiveListener);
        PublishClockInputs();
        const auto held = std::find_if(heldInputs.begin(), heldInputs.end(),
                                       [input](const std::shared_ptr<MidiInputDevice>& h) { return h.get() == input; });
        if (held != heldInputs.end()) {
            released = std::move(*held);
            heldInputs.erase(held);
        }
    }
    // The device may go with the last reference, which it must not do under the mutex.
}

void MidiDeviceGroup::AddOutput(MidiOutputDevice* output)
{
    if (output == nullptr)
        return;
    std::lock_guard<std::mutex> lock(outputMutex);
    if (std::find(memberOutputs.begin(), memberOutputs.end(), output) == memberOutputs.end())
        memberOutputs.push_back(output);
}

void MidiDeviceGroup::AddOutput(const std::shared_ptr<MidiOutputDevice>& output)
{
    if (output == nullptr)
        return;
    std::lock_guard<std::mutex> lock(outputMutex);
    if (std::find(heldOutputs.begin(), heldOutputs.end(), output) != heldOutputs.end())
        return;
    heldOutputs.push_back(output);
    if (std::find(memberOutputs.begin(), memberOutputs.end(), output.get()) == memberOutputs.end())
        memberOutputs.push_back(output.get());
}

void MidiDeviceGroup::RemoveOutput(MidiOutputDevice* output)
{
    if (output == nullptr)
        return;
    std::shared_ptr<MidiOutputDevice> released;
    std::lock_guard<std::mutex> lock(outputMutex);
    memberOutputs.erase(std::remove(memberOutputs.begin(), memberOutputs.end(), output), memberOutputs.end());
    const auto held = std::find_if(heldOutputs.begin(), heldOutputs.end(),
                                   [output](const std::shared_ptr<MidiOutputDevice>& h) { return h.get() == output; });
    if (held != heldOutputs.end()) {
        released = std::move(*held);
        heldOutputs.erase(held);
    }
}

void MidiDeviceGroup::ClearMembers()
{
    std::vector<std::shared_ptr<MidiInputDevice>> inputs;
    {
        std::lock_guard<std::mutex> lock(inputMutex);
        for (MidiInputDevice* input : memberInputs)
            input->RemoveListener(&receiveListener);
        memberInputs.clear();
        PublishClockInputs();
        inputs.swap(heldInputs);
    }
    std::vector<std::shared_ptr<MidiOutputDevice>> outputs;
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        memberOutputs.clear();
        outputs.swap(heldOutputs);
    }
}

std::vector<MidiInputDevice*> MidiDeviceGroup::GetMemberInputs() const
{
    std::lock_guard<std::mutex> lock(inputMutex);
    return memberInputs;
}

std::vector<MidiOutputDevice*> MidiDeviceGroup::GetMemberOutputs() const
{
    std::lock_guard<std::mutex> lock(outputMutex);
    return memberOutputs;
}

void MidiDeviceGroup::PublishClockInputs()
{
    const int next = 1 - activeClockInputs.load(std::memory_order_seq_cst);
    ClockInputs& inputs = clockInputs[size_t(next)];
    inputs.count = 0;
    for (MidiInputDevice* input : memberInputs)
        if (input->GetClockSyncTracker() != nullptr && inputs.count < kMaxClockInputs)
            inputs.devices[size_t(inputs.count++)] = input;
    activeClockInputs.store(next, std::memory_order_seq_cst);
    // A visit that began before the switch may still walk the old list; the next change
    // overwrites it, and a removed member may go, only once it has ended.
    while (clockReaders.load(std::memory_order_seq_cst) != 0)
        Thread::Yield();
}

void MidiDeviceGroup::Send(const MidiMessage& message)
{
    std::lock_guard<std::mutex> lock(outputMutex);
    for (MidiOutputDevice* output : memberOutputs)
        output->Send(message);
    if (activeSensingTransmit.load())
        activeSensingTransmitTimer->StartTimer(GetContext(), kActiveSensingTransmitMs);
}

void MidiDeviceGroup::DisableActiveSensingTransmit()
{
    activeSensingTransmitTimer->StopTimer(GetContext(), false);
    activeSensingTransmit.store(false);
}

void MidiDeviceGroup::RestartActiveSensingTransmit()
{
    if (activeSensingTransmit.load())
        activeSensingTransmitTimer->StartTimer(GetContext(), kActiveSensingTransmitMs);
}

bool MidiDeviceGroup::IsActiveSensingTransmitTimerRunning() const
{
    return activeSensingTransmitTimer->IsTimerRunning();
}

void MidiDeviceGroup::SendActiveSensing()
{
    const uint8_t activeSensing = MidiStatus::kActiveSensing;
    Send(MidiMessage(&activeSensing, 1));
}

void MidiDeviceGroup::ReleaseHeldNotes(HeldNoteMap& heldNotes, uint8_t key, uint8_t velocity)
{
    const auto range = heldNotes.equal_range(key);
    const uint8_t offVelocity = (velocity & kVelocityOverflowBit) != 0 ? kMaxDataByte : velocity;
    for (auto entry = range.first; entry != range.second; ++entry) {
        const int channel = std::clamp(entry->second.channel, 0, 15);
        const uint8_t bytes[3] = {uint8_t(MidiStatus::kNoteOff | channel), uint8_t(entry->second.note & kMaxDataByte),
                                  offVelocity};
        Send(MidiMessage(bytes, 3));
    }
    heldNotes.erase(range.first, range.second);
}

} // namespace Corvane
