// Whether a registration that is tried again counts as lost, as the object server's
// announcement keeps it: a real Service registers against the fake DNS-SD service, whose
// replies come on the result thread, and the owner's LostOperation hears its errors there.
#include "FakeDnsSd.h"
#include "LostOperation.h"
#include "Service.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace lost_operation_test
{
namespace
{
constexpr const char* kType = "_tavu-synth._tcp";
constexpr const char* kDomain = "local";
constexpr uint16_t kPort = 50000;

// As the announcement's owner wires it: the service's errors mark the operation.
class Watch : public Bonjour::Service::Delegate
{
public:
    void OnServicePublishError(Bonjour::Service*, DNSServiceErrorType errorCode) override { lost.OnError(errorCode); }

    Bonjour::LostOperation lost;
};

struct Case
{
    const char* name;
    // The try before this one ended with the service's absence.
    bool earlierTryLost;
    // The reply of the new try that comes before its start has returned.
    DNSServiceErrorType earlyReply;
    bool lost;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class LostOperationTest : public ::testing::TestWithParam<Case>
{
protected:
    void TearDown() override { EXPECT_TRUE(fake->WaitUntilAllDeallocated()); }

    // A try as the owner makes it, with a service of its own; the early reply is processed
    // on the result thread after the DNS-SD call and before its result reaches the operation.
    std::unique_ptr<Bonjour::Service> Try(DNSServiceErrorType earlyReply)
    {
        auto service = std::make_unique<Bonjour::Service>(kDomain, kType, "Tavu strelline Lost", kPort);
        service->SetDelegate(&watch);
        watch.lost.Starting();
        const DNSServiceErrorType result = service->Publish(0, false);
        EXPECT_TRUE(fake->DeliverRegister(fake->Last(FakeDnsSd::Kind::publish), earlyReply));
        watch.lost.Started(result);
        return service;
    }

    ScopedFakeDnsSd fake;
    Watch watch;
};

TEST_P(LostOperationTest, AReplyThatComesBeforeTheStartReturnsStands)
{
    const Case& c = GetParam();
    if (c.earlierTryLost)
    {
        // Its service ends before the next try begins, as the owner ends it.
        Try(Bonjour::kServiceNotRunning);
        ASSERT_TRUE(watch.lost.IsLost());
    }
    const auto service = Try(c.earlyReply);
    EXPECT_EQ(watch.lost.IsLost(), c.lost);
}

INSTANTIATE_TEST_SUITE_P(
    , LostOperationTest,
    ::testing::Values(Case { "TheServiceGoneBeforeTheStartReturned", false, Bonjour::kServiceNotRunning, true },
                      Case { "GoneAgainAfterALostTry", true, Bonjour::kServiceNotRunning, true },
                      Case { "TakenAfterALostTry", true, kDNSServiceErr_NoError, false },
                      Case { "ANameHeldElsewhereIsNoLoss", false, kDNSServiceErr_NameConflict, false },
                      Case { "ANameHeldElsewhereAfterALostTry", true, kDNSServiceErr_NameConflict, false }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
} // namespace
} // namespace lost_operation_test
