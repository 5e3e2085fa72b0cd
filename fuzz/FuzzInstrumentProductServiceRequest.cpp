// Arbitrary requests to every method of the loopback instrument's product service on a
// running engine: the first byte picks the method, the rest is the request. Whatever
// arrives, the handler answers exactly once, and however many calls arrive, what the
// product keeps of them stays bounded.
#include "FuzzSeeds.h"
#include "LoopbackProduct.h"
#include "Products/Common/MainLib/CommonProductMessages.rpcz.h"
#include "ServiceFuzzSupport.h"

namespace {

using namespace service_fuzz;
namespace Product = TavuProtocolMessage::CommonProduct;

struct Fixture
{
    Fixture()
        : engine(MakeRunFolder("productsvc-fuzz")),
          service(ProductServiceOf(product, engine.server, Product::ProductService::service_descriptor()))
    {
    }

    Tessary::Instrument::LoopbackProduct product;
    RunningEngine engine;
    std::shared_ptr<rpcz::service> service;
    uint64_t inputs = 0;
};

fuzz_seeds::Seeds MakeSeeds()
{
    const auto* service = Product::ProductService::service_descriptor();
    fuzz_seeds::Seeds seeds;
    Product::ShowPopupMessageRequest popup;
    popup.set_text("Receiving bank");
    popup.set_time_ms(-1);
    seeds.emplace_back("popup", SeedOf(service, "ShowPopupMessage", popup));
    popup.clear_text();
    popup.set_time_ms(2000);
    seeds.emplace_back("popup-removed", SeedOf(service, "ShowPopupMessage", popup));
    Product::PreventActivityRequest prevent;
    prevent.set_prevent(true);
    prevent.set_also_steal_voices(true);
    seeds.emplace_back("prevent-activity", SeedOf(service, "PreventActivity", prevent));
    for (int i = 0; i < service->method_count(); ++i)
        seeds.emplace_back("plain-" + service->method(i)->name(), std::string(1, char(i)));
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
    static Fixture* fixture = new Fixture();
    CallMethod(*fixture->service, data, size, [](const auto&, auto&) {});
    // Now and then: the log's copies cost more than a call.
    if (++fixture->inputs % 1024 != 0)
        return 0;
    const auto& log = fixture->product.GetCallLog();
    Require(log.GetPopups().size() <= Tessary::Instrument::ProductCallLog::kKept);
    Require(log.GetActivityRequests().size() <= Tessary::Instrument::ProductCallLog::kKept);
    Require(log.GetMemoryAnswers().size() <= Tessary::Instrument::ProductCallLog::kKept);
    return 0;
}
