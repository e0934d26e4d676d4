// A meeting of both sources from the recorder's stop to the library, transcribed by the real transcriber: the
// production Parakeet recogniser and the speech engine's diarizer, both with the designed models of the loopback hub.
#include "engine/DiarizerTestModels.hpp"
#include "engine/SyntheticVoices.hpp"
#include "engine/diarization/DiarizationDER.hpp"
#include "meetings/MeetingTranscriptionFixture.hpp"
#include "meetings/VelquorMeetingDiarizer.hpp"
#include "support/MeetingRecorderRig.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using velquor::DERSpeakerSegment;
using velquor::test::SyntheticVoices;

// Keeps the turns the real diarizer gives.
class WatchedDiarizer final : public MeetingDiarizing {
public:
    explicit WatchedDiarizer(std::shared_ptr<MeetingDiarizing> inner)
        : inner_(std::move(inner))
    {
    }
    // Passes the call on and copies the result before returning it, so the test can judge the raw
    // turns and not the segments later made from them. A further call replaces the turns kept from
    // the one before.
    Task<std::vector<MeetingSpeakerTurn>> diarize(
        std::shared_ptr<velquor::AudioSampleSource const> samples, std::int64_t sampleRate) override
    {
        auto result = co_await inner_->diarize(std::move(samples), sampleRate);
        turns = result;
        co_return result;
    }
    std::vector<MeetingSpeakerTurn> turns;

private:
    std::shared_ptr<MeetingDiarizing> inner_;
};

// The capture's simulated sources cannot play a chosen recording: the recording the capture wrote is replaced by
// the prepared one just before the transcriber reads it.
class PreparedRecording final : public MeetingTranscribing {
public:
    // The inner transcriber is held by reference and has to outlive this object; here it belongs
    // to the test fixture.
    PreparedRecording(fs::path prepared, MeetingTranscribing& inner)
        : prepared_(std::move(prepared))
        , inner_(inner)
    {
    }
    Task<Result> transcribe(fs::path audio, MeetingSource source, std::string locale) override
    {
        // The capture has already written a file at this path, and copy_file reports an error for
        // an existing target unless told to overwrite it. The copy also has to come before the
        // path is moved into the inner call.
        fs::copy_file(prepared_, audio, fs::copy_options::overwrite_existing);
        co_return co_await inner_.transcribe(std::move(audio), source, std::move(locale));
    }

private:
    fs::path prepared_;
    MeetingTranscribing& inner_;
};

// Joins the transcription fixture, which supplies the hub, the transcriber and the model folder,
// to a recorder rig with a store of its own. The diarizer is wrapped so that its turns can be read
// after the meeting is stored.
class MeetingTranscriptionEndToEnd : public test::MeetingTranscriptionTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, before the two diarizer models are added to its hub.
        MeetingTranscriptionTest::SetUp();
        auto const& models = velquor::test::DiarizerTestModels::shared();
        velquor::test::serveModelFolder(
            hub, velquor::Repo::diarizer, "pyannote_segmentation.mlmodelc", models.path("pyannote_segmentation"));
        velquor::test::serveModelFolder(
            hub, velquor::Repo::diarizer, "wespeaker_v2.mlmodelc", models.path("wespeaker_v2"));
        transcriber.diarizer = diarizer;
        rig.executor.start(); // the transcription runs longer than a loop driven by hand may go without work
    }

    void TearDown() override
    {
        // Stops the executor before the base fixture is torn down, so that no work is still
        // running on it by then.
        rig.executor.stop();
        MeetingTranscriptionTest::TearDown();
    }

    // Uses the base fixture's folder and pool, which exist by now because base classes are
    // constructed before a derived class's members.
    std::shared_ptr<WatchedDiarizer> diarizer = std::make_shared<WatchedDiarizer>(VelquorMeetingDiarizer::create(
        { folder / "Models" / velquor::folderName(velquor::Repo::diarizer), &pool, velquor::BundleHub::standard() }));
    // Declared before the rig, which takes its path: members are built in this order and destroyed
    // in reverse, so the folder outlasts the rig.
    test::TemporaryFolder storeFolder;
    test::RecorderRig rig { storeFolder.path() };
};

// The left channel carries the tone fixture for the local user, the right one a conversation of
// two synthetic voices. The stored meeting must therefore list the local user first and then two
// numbered speakers.
TEST_F(MeetingTranscriptionEndToEnd, TheStoredMeetingHasTheLocalUserTwoNumberedSpeakersAndTheRecordingsText)
{
    auto const voiceTurns = SyntheticVoices::conversation(40, { 0, 1 }, 9);
    auto const right = test::pcm16Of(SyntheticVoices(voiceTurns).samples());
    auto left = tone.pcm;
    // Both channels are brought to the length of the longer one with silence, whichever that is,
    // so that they fill the same number of frames.
    left.resize(std::max(left.size(), right.size()), 0);
    auto padded = right;
    padded.resize(left.size(), 0);
    auto const prepared = recording("prepared.wav", { left, padded });
    rig.transcriberInstead = std::make_shared<PreparedRecording>(prepared, transcriber);

    syncWait(rig.executor,
        rig.recorder().start(test::meetingPlan(MeetingSource::microphoneAndSystemAudio), test::informed()));
    auto const meeting = syncWait(rig.executor, rig.recorder().stop());

    auto const stored = test::storedMeetings(rig.store);
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0], meeting);
    ASSERT_EQ(meeting.participants.size(), 3U);
    EXPECT_TRUE(meeting.participants[0].isLocalUser);
    EXPECT_EQ(meeting.participants[1].label, "Intervenant 1");
    EXPECT_EQ(meeting.participants[2].label, "Intervenant 2");
    EXPECT_EQ(*rig.recorder().lastTranscriptionFailures, std::vector<std::string> {});

    // Looked up by speaker, because segments are ordered by start time and the local user's need
    // not come first.
    auto const local = std::find_if(meeting.segments.begin(), meeting.segments.end(),
        [&](TranscriptSegment const& segment) { return segment.speakerID == meeting.participants[0].id; });
    ASSERT_NE(local, meeting.segments.end());
    EXPECT_EQ(local->text, tone.text);
    EXPECT_TRUE(std::is_sorted(meeting.segments.begin(), meeting.segments.end(),
        [](auto const& a, auto const& b) { return a.startSeconds < b.startSeconds; }));

    std::vector<DERSpeakerSegment> reference;
    for (auto const& turn : voiceTurns) {
        // Voices 0 and 1 become "A" and "B". The diarizer's cluster keys need not match these
        // names, since the error rate is computed on the best pairing of speakers.
        reference.push_back({ std::string(1, static_cast<char>('A' + turn.voice)), turn.start, turn.end });
    }
    std::vector<DERSpeakerSegment> hypothesis;
    for (auto const& turn : diarizer->turns) {
        hypothesis.push_back({ turn.clusterKey, turn.startSeconds, turn.endSeconds });
    }
    auto const der = velquor::DiarizationDER::compute(reference, hypothesis, 0.01, 0.25);
    std::cout << "DER of the system audio's turns: " << der.der * 100 << " %\n";
    // The rate is a fraction, so the limit is 5 %; the line above prints it times 100.
    EXPECT_LT(der.der, 0.05);
}

} // namespace
} // namespace lumora
