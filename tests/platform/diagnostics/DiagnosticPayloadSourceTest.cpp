/*
 * Checks how diagnostic payload sources register receivers and deliver to them. The typed suite
 * puts the Linux source and the scripted one through the same registration rules, and a separate
 * test has the scripted source deliver by hand. CountingReceiver notes the size of each delivery,
 * which shows who was called and how often.
 */
#include <gtest/gtest.h>

#include "platform/diagnostics/LinuxDiagnosticPayloadSource.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"

namespace lumora::diagnostics {
namespace {

// Stores one size per call instead of a running total, so a delivery without payloads still leaves
// a trace as 0.
struct CountingReceiver final : DiagnosticPayloadReceiver {
    void didReceive(std::vector<DiagnosticPayload> const& payloads) override { counts.push_back(payloads.size()); }
    std::vector<std::size_t> counts;
};

// The registration rules every source keeps, so the double cannot drift from the platform's source.
template <typename Source>
class DiagnosticPayloadSourceConformance : public testing::Test {
protected:
    Source source;
    CountingReceiver receiver;
};

using Sources = testing::Types<LinuxDiagnosticPayloadSource, ScriptedDiagnosticPayloadSource>;
TYPED_TEST_SUITE(DiagnosticPayloadSourceConformance, Sources);

TYPED_TEST(DiagnosticPayloadSourceConformance, RegistersOnceAndRemovesOnce)
{
    this->source.remove(this->receiver); // never added: nothing happens
    EXPECT_FALSE(this->source.isRegistered(this->receiver));

    this->source.add(this->receiver);
    // Adding twice must keep a single registration, so that the one remove below is enough.
    this->source.add(this->receiver);
    EXPECT_TRUE(this->source.isRegistered(this->receiver));

    this->source.remove(this->receiver);
    EXPECT_FALSE(this->source.isRegistered(this->receiver)) << "a second add must not need a second remove";
}

TEST(ScriptedDiagnosticPayloadSource, DeliversToRegisteredReceiversOnly)
{
    ScriptedDiagnosticPayloadSource source;
    CountingReceiver kept;
    CountingReceiver removed;
    source.add(kept);
    source.add(removed);
    source.remove(removed);

    source.deliver({ { "{}" }, { "{}" } });
    source.deliver({});

    // The receiver is called for the empty delivery too, hence 2 and then 0.
    EXPECT_EQ(kept.counts, (std::vector<std::size_t> { 2, 0 }));
    EXPECT_TRUE(removed.counts.empty());
}

} // namespace
} // namespace lumora::diagnostics
