// Arbitrary requests to every method of the event service of a running engine: notes and
// raw MIDI messages of any bytes. The first byte picks the method, the rest is the request.
// Whatever arrives, the handler answers exactly once and the engine goes on processing.
#include "API/Message/EventMessages.rpcz.h"
#include "EventServiceImpl.h"
#include "FuzzSeeds.h"
#include "ServiceFuzzSupport.h"

namespace {

using namespace service_fuzz;
namespace Msg = TavuProtocolMessage;

using Fixture = EngineService<EventServiceImpl>;

fuzz_seeds::Seeds MakeSeeds()
{
    const auto* service = Msg::EventService::service_descriptor();
    fuzz_seeds::Seeds seeds;
    Msg::NoteOnRequest on;
    on.set_channel(1);
    on.set_note(60);
    on.set_velocity(100);
    seeds.emplace_back("note-on", SeedOf(service, "NoteOn", on));
    on.set_channel(17);
    on.set_note(-1);
    on.set_velocity(1000);
    seeds.emplace_back("note-on-out-of-range", SeedOf(service, "NoteOn", on));
    Msg::NoteOffRequest off;
    off.set_channel(16);
    off.set_note(127);
    seeds.emplace_back("note-off", SeedOf(service, "NoteOff", off));
    const std::vector<std::string> messages{std::string("\x90\x3c\x40", 3), std::string("\xb0\x40\x7f", 3),
                                            std::string("\xe0\x00\x40", 3), std::string("\xf0\x7e\x7f\x06\x01\xf7", 6),
                                            std::string("\xc5\x10", 2),     std::string("\xff", 1),
                                            std::string("\xf0\x43\x10", 3), std::string("\xf8", 1)};
    for (size_t i = 0; i < messages.size(); ++i) {
        Msg::RawMidiMessageRequest raw;
        raw.set_midi_message(messages[i]);
        seeds.emplace_back("raw-" + std::to_string(i), SeedOf(service, "RawMidiMessage", raw));
    }
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_seeds::WriteIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* fixture = new Fixture("eventsvc-fuzz");
    CallMethod(fixture->service, data, size, [](const auto&, auto&) {});
    return 0;
}
