/*
 * Drives the capture state machine through its life: consent, start, stop, persist, with failure
 * possible from every state and reset from idle, persisted or failed. One table crosses each state
 * with each step and checks that a refused step throws and leaves the machine as it was. The other
 * tests look at what the accepted steps compute: times floored to whole seconds, the order of the
 * checks at start, the meeting built by persist, and the file a failure leaves behind. No clock or
 * file is involved, since times, file names and byte counts are all passed in.
 */
#include "meetings/MeetingCaptureMachine.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using Kind = MeetingCaptureMachine::StateKind;

// A whole second, so flooring leaves it unchanged and the expected times can be written as plain
// offsets from it.
Date const t0 = Date { std::chrono::seconds(1'700'000'000) };
// Keeps audio for 30 days; the persist test below relies on that number for its expiry date.
MeetingRetentionPolicy const keepsAudio { std::nullopt, true, 30 };

// The id is fixed, so two calls with the same arguments give equal values and a test can call this
// again to get the expected id or plan. By default consent is dated t0, the very second of the
// usual start, which is still accepted.
MeetingCaptureMachine::Consented consented(
    MeetingSource source = MeetingSource::microphone, MeetingRetentionPolicy policy = keepsAudio, Date obtainedAt = t0)
{
    return { *UUID::parse("0D0D0D0D-1111-4111-8111-111111111111"), { "Revue", source, "fr-FR" }, policy,
        { RecordingConsent::Basis::announcedInMeeting, obtainedAt, 4, true } };
}

// Reaches the wanted state through the real transitions, never by writing the state directly, so
// each machine holds the data it would have in use. The steps add up: persisted goes through
// consent, start at t0, stop ten seconds later and persist with 44 bytes.
MeetingCaptureMachine inState(Kind kind)
{
    MeetingCaptureMachine machine;
    if (kind == Kind::failed) {
        // Fails straight from idle, so this machine has no consent, plan or file behind it.
        machine.fail(MeetingCaptureError::discardedByUser());
        return machine;
    }
    if (kind == Kind::idle) {
        return machine;
    }
    machine.recordConsent(consented());
    if (kind != Kind::consentRecorded) {
        machine.start(t0, true, "M.wav");
    }
    if (kind == Kind::stopping || kind == Kind::persisted) {
        machine.stop(t0 + 10s);
    }
    if (kind == Kind::persisted) {
        machine.persist(44, {}, {});
    }
    return machine;
}

// Six states by six steps give 36 cases. Adding a state or a step means extending both arrays and
// every row.
TEST(MeetingCaptureMachineTest, TransitionTable)
{
    struct Step {
        char const* name;
        char const* label; // the refusal's "to"
        std::function<void(MeetingCaptureMachine&)> apply;
    };
    // The order is that of the columns in Row::after, as both are read with the same index. The
    // label of "fail" stays empty because no state refuses it, so it is never compared.
    std::array<Step, 6> const steps { {
        { "consent", "consentement obtenu", [](auto& m) { m.recordConsent(consented()); } },
        { "start", "capture", [](auto& m) { m.start(t0, true, "M.wav"); } },
        { "stop", "arrêt", [](auto& m) { m.stop(t0 + 5s); } },
        { "persist", "réunion persistée", [](auto& m) { m.persist(44, {}, {}); } },
        { "fail", "", [](auto& m) { m.fail(MeetingCaptureError::captureFailed("panne")); } },
        { "reset", "inactif", [](auto& m) { m.reset(); } },
    } };
    struct Row {
        Kind state;
        char const* name;
        char const* label;
        std::array<std::optional<Kind>, 6> after; // none: refused
    };
    auto const no = std::optional<Kind> {};
    // Each accepted step leads to a single state. Reset is refused from consentRecorded to
    // stopping, so a capture under way can be left only by finishing it or failing it.
    Row const rows[] = {
        { Kind::idle, "idle", "inactif", { Kind::consentRecorded, no, no, no, Kind::failed, Kind::idle } },
        { Kind::consentRecorded, "consentRecorded", "consentement obtenu",
            { no, Kind::capturing, no, no, Kind::failed, no } },
        { Kind::capturing, "capturing", "capture", { no, no, Kind::stopping, no, Kind::failed, no } },
        { Kind::stopping, "stopping", "arrêt", { no, no, no, Kind::persisted, Kind::failed, no } },
        { Kind::persisted, "persisted", "réunion persistée", { no, no, no, no, Kind::failed, Kind::idle } },
        { Kind::failed, "failed", "échec", { no, no, no, no, Kind::failed, Kind::idle } },
    };
    for (auto const& row : rows) {
        for (std::size_t index = 0; index < steps.size(); ++index) {
            SCOPED_TRACE(std::string(row.name) + " / " + steps[index].name);
            // A fresh machine for each cell, as an accepted step would otherwise carry over into
            // the next one.
            auto machine = inState(row.state);
            EXPECT_EQ(machine.stateLabel(), row.label);
            auto const before = machine;
            if (auto const expected = row.after[index]) {
                EXPECT_NO_THROW(steps[index].apply(machine));
                EXPECT_EQ(machine.stateKind(), *expected);
                continue;
            }
            try {
                steps[index].apply(machine);
                // Reached only when a step that should be refused returns normally. It records the
                // failure without throwing, so the comparison below still runs.
                ADD_FAILURE() << "accepted";
            } catch (MeetingCaptureError const& error) {
                // The error names the current state first and the refused target second, for
                // example "échec" then "capture" for a start after a failure.
                EXPECT_EQ(error, MeetingCaptureError::invalidTransition(row.label, steps[index].label));
            }
            EXPECT_EQ(machine, before) << "a refusal changes nothing";
        }
    }
}

// Rows with one defect show each refusal alone, and the retention row has two defects to show
// which is reported first.
TEST(MeetingCaptureMachineTest, StartChecksComeInTheirOrder)
{
    struct Row {
        char const* name;
        MeetingCaptureMachine::Consented consented;
        Date start;
        bool indicatorVisible;
        std::optional<std::string> fileName;
        std::optional<MeetingCaptureError> error;
    };
    // Forbids keeping audio, which matters only when a file name is given: the same policy passes
    // with none.
    MeetingRetentionPolicy const noAudio { std::nullopt, false, 7 };
    // Consent is compared with the floored start, not the raw one. A start at t0 + 900 ms counts
    // as t0, so consent at t0 passes while consent at t0 + 1 ms is refused, although it came
    // before the real start. Only the sources that include system audio need the visible
    // indicator; the microphone alone starts without it.
    Row const rows[] = {
        { "system audio without the indicator", consented(MeetingSource::systemAudio), t0, false, std::nullopt,
            MeetingCaptureError::indicatorNotVisible() },
        { "both sources without the indicator", consented(MeetingSource::microphoneAndSystemAudio), t0, false,
            std::nullopt, MeetingCaptureError::indicatorNotVisible() },
        { "microphone without the indicator", consented(), t0, false, "M.wav", std::nullopt },
        { "consent at the floored start", consented(), t0 + 900ms, true, std::nullopt, std::nullopt },
        { "consent after the floored start", consented(MeetingSource::microphone, keepsAudio, t0 + 1ms), t0 + 900ms,
            true, std::nullopt, MeetingCaptureError::consentPostdatesStart() },
        { "retention before the file name", consented(MeetingSource::microphone, noAudio), t0, true, "a/b",
            MeetingCaptureError::audioRetentionDisabled() },
        { "no file name whatever the policy", consented(MeetingSource::microphone, noAudio), t0, true, std::nullopt,
            std::nullopt },
        { "slash", consented(), t0, true, "a/b", MeetingCaptureError::invalidAudioFileName("a/b") },
        { "backslash", consented(), t0, true, "a\\b", MeetingCaptureError::invalidAudioFileName("a\\b") },
        { "dot dot", consented(), t0, true, "..", MeetingCaptureError::invalidAudioFileName("..") },
        { "dot", consented(), t0, true, ".", MeetingCaptureError::invalidAudioFileName(".") },
        { "empty", consented(), t0, true, "", MeetingCaptureError::invalidAudioFileName("") },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        MeetingCaptureMachine machine;
        // Stays outside the try block, so an error thrown here fails the test and is not taken for
        // a refusal by start.
        machine.recordConsent(row.consented);
        try {
            machine.start(row.start, row.indicatorVisible, row.fileName);
            // Catches a row that expected a refusal but was accepted.
            EXPECT_FALSE(row.error);
            auto const& active = std::get<MeetingCaptureMachine::Capturing>(machine.state).active;
            EXPECT_EQ(active.startedAt, std::chrono::floor<std::chrono::seconds>(row.start));
            EXPECT_EQ(machine.audioFileName(), row.fileName);
        } catch (MeetingCaptureError const& error) {
            EXPECT_EQ(std::optional(error), row.error);
            // A refused start keeps the consent already recorded.
            EXPECT_EQ(machine.stateKind(), Kind::consentRecorded);
        }
    }
}

// The end is floored like the start, then held at the start if it would fall earlier. A clock set
// back by an hour therefore gives a meeting of zero length, not a negative one.
TEST(MeetingCaptureMachineTest, StopRoundsDownAndNeverEndsBeforeTheStart)
{
    for (auto const& [name, stop, ended] :
        { std::tuple { "2.9 s later", t0 + 2900ms, t0 + 2s }, std::tuple { "clock set back", t0 - 3600s, t0 } }) {
        SCOPED_TRACE(name);
        auto machine = inState(Kind::capturing);
        machine.stop(stop);
        EXPECT_EQ(std::get<MeetingCaptureMachine::Stopping>(machine.state).endedAt, ended);
    }
}

// The start and stop carry 400 ms and 700 ms, which must vanish from every date of the meeting.
TEST(MeetingCaptureMachineTest, PersistBuildsTheMeetingAndItsAudioState)
{
    auto const ended = t0 + 10s;
    struct Row {
        char const* name;
        std::optional<std::string> fileName;
        std::optional<std::int64_t> bytes;
        MeetingAudioRetention audio;
    };
    // The file name decides first: without one, the byte count of 44 is ignored and the audio was
    // never retained. With one, zero or an absent count means missing, while 44 bytes, a header
    // with no samples, still count as retained. Expiry runs from the end of the meeting, here 30
    // times 86400 seconds later.
    Row const rows[] = {
        { "no file", std::nullopt, 44, MeetingAudioRetention::neverRetained() },
        { "0 bytes", "M.wav", 0, MeetingAudioRetention::missing(ended) },
        { "no byte count", "M.wav", std::nullopt, MeetingAudioRetention::missing(ended) },
        { "a header alone", "M.wav", 44, MeetingAudioRetention::retained("M.wav", 44, ended + 30 * 86400s) },
    };
    TranscriptSegment const segment { *UUID::parse("5E5E5E5E-1111-4111-8111-111111111111"), std::nullopt, 0, 1,
        "Bonjour", std::nullopt };
    Speaker const speaker { *UUID::parse("5A5A5A5A-1111-4111-8111-111111111111"), "Vous", std::nullopt, true };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        MeetingCaptureMachine machine;
        machine.recordConsent(consented());
        machine.start(t0 + 400ms, true, row.fileName);
        machine.stop(ended + 700ms);
        auto const meeting = machine.persist(row.bytes, { segment }, { speaker });
        EXPECT_EQ(meeting.audio, row.audio);
        EXPECT_EQ(meeting.id, consented().id);
        EXPECT_EQ(meeting.title, "Revue");
        EXPECT_EQ(meeting.language, "fr-FR");
        EXPECT_EQ(meeting.startedAt, t0);
        EXPECT_EQ(meeting.endedAt, ended);
        // Creation takes the start and the last update takes the end, so no time other than those
        // given to the machine enters the meeting.
        EXPECT_EQ(meeting.createdAt, t0);
        EXPECT_EQ(meeting.updatedAt, ended);
        EXPECT_EQ(meeting.segments, std::vector { segment });
        EXPECT_EQ(meeting.participants, std::vector { speaker });
        EXPECT_TRUE(meeting.actionItems.empty() && meeting.decisions.empty() && !meeting.summary);
        EXPECT_EQ(machine.stateKind(), Kind::persisted);
        EXPECT_EQ(machine.meetingID(), meeting.id);
        // Once persisted, the machine names a file only if it was retained; in the two missing
        // rows the name given at start is gone.
        EXPECT_EQ(machine.audioFileName(), row.audio.isRetained() ? row.fileName : std::nullopt);
    }
}

// The orphan is the file the caller may have to deal with after a failure. It exists from start
// onwards, and a persisted meeting that is failed afterwards still names its file.
TEST(MeetingCaptureMachineTest, FailureKeepsTheFirstErrorAndNamesTheOrphanFile)
{
    struct Row {
        char const* name;
        Kind state;
        std::optional<std::string> orphan;
    };
    Row const rows[] = {
        { "idle", Kind::idle, std::nullopt },
        { "consent recorded", Kind::consentRecorded, std::nullopt },
        { "capturing", Kind::capturing, "M.wav" },
        { "stopping", Kind::stopping, "M.wav" },
        { "persisted", Kind::persisted, "M.wav" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto machine = inState(row.state);
        auto const first = machine.fail(MeetingCaptureError::captureFailed("première"));
        EXPECT_EQ(first, (MeetingCaptureFallout { MeetingCaptureError::captureFailed("première"), row.orphan, true }));
        // A second failure returns the first fallout and drops its own error, so the original
        // cause and file name survive repeated calls.
        EXPECT_EQ(machine.fail(MeetingCaptureError::discardedByUser()), first);
        EXPECT_EQ(std::get<MeetingCaptureMachine::Failed>(machine.state).fallout, first);
    }
}

TEST(MeetingCaptureMachineTest, ResetClearsTheQueries)
{
    // These are the three states that accept a reset.
    for (auto const kind : { Kind::persisted, Kind::failed, Kind::idle }) {
        auto machine = inState(kind);
        machine.reset();
        EXPECT_EQ(machine, MeetingCaptureMachine {});
        EXPECT_FALSE(machine.meetingID() || machine.plan() || machine.audioFileName());
    }
    // The contrast with a running capture shows that the queries do return values before a reset,
    // so the empty results above mean something.
    auto const capturing = inState(Kind::capturing);
    EXPECT_EQ(capturing.plan(), consented().plan);
    EXPECT_EQ(capturing.meetingID(), consented().id);
    EXPECT_TRUE(capturing.isUnderWay());
    EXPECT_FALSE(inState(Kind::persisted).isUnderWay());
}

} // namespace
} // namespace lumora::test
