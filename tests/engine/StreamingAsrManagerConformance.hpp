/*
 * Checks a recogniser through its public calls, comparing its answers with one another and not
 * with a fixed transcript, so the suite fits any model. Each test makes its own unloaded
 * recogniser, and most then load it and feed it the conformer's speech through one shared helper.
 * Between them they fix the life cycle: audio may arrive before loading, processing needs models,
 * reset() keeps models and callback, and cleanup() gives the models up until the next load.
 */
#pragma once

// The behaviour every streaming recogniser shares, as a typed suite. A conformer's test instantiates it:
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(MyRecogniser, StreamingAsrManagerConformance, MyConformer);
//
// where MyConformer has
//   static std::unique_ptr<velquor::StreamingAsrManager> make();  // unloaded; its loadModels() succeeds
//   static std::vector<std::shared_ptr<lumora::audio::AudioPCMBuffer>> speech();  // one stream, non-empty text
//   static constexpr bool finishHandsOutTheText = true;  // optional: finish() starts the next utterance empty

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/StreamingAsrManager.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velquor::test {

template <typename Conformer>
class StreamingAsrManagerConformance : public testing::Test {
protected:
    // Passes only on an ASRError of kind notInitialized. An exception of another type is not
    // caught here and leaves the helper, so the test fails with that error. The label tells apart
    // several calls checked in one test.
    static void expectNotInitialized(std::function<void()> const& call, char const* what)
    {
        try {
            call();
            ADD_FAILURE() << what << ": no error";
        } catch (ASRError const& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized) << what;
        }
    }

    static constexpr bool finishHandsOutTheText()
    {
        // The member is optional: for a conformer without it the requires-expression is false, the
        // branch is discarded uninstantiated, and the answer falls through to false.
        if constexpr (requires { Conformer::finishHandsOutTheText; }) {
            return Conformer::finishHandsOutTheText;
        }
        return false;
    }

    // Appends the conformer's speech, processes it and finishes: the stream's final text.
    static std::string transcribe(StreamingAsrManager& recogniser)
    {
        // Processing after each buffer imitates live input, so partial text can appear before the
        // end. What is too short to process stays in the recogniser for finish() to deal with.
        for (auto const& buffer : Conformer::speech()) {
            recogniser.appendAudio(*buffer);
            lumora::syncWait(recogniser.processBufferedAudio());
        }
        return lumora::syncWait(recogniser.finish());
    }
};

TYPED_TEST_SUITE_P(StreamingAsrManagerConformance);

TYPED_TEST_P(StreamingAsrManagerConformance, BeforeLoadingItTakesAudioButRefusesToProcessOrFinish)
{
    auto recogniser = TypeParam::make();
    EXPECT_FALSE(recogniser->displayName().empty());
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    EXPECT_NO_THROW(recogniser->appendAudio(*TypeParam::speech().front()));
    // The buffer appended above matters, since a recogniser with nothing buffered may have no
    // reason to touch its models. The this-> is required because the fixture's base depends on the
    // type parameter.
    this->expectNotInitialized([&] { lumora::syncWait(recogniser->processBufferedAudio()); }, "processBufferedAudio");
    this->expectNotInitialized([&] { (void)lumora::syncWait(recogniser->finish()); }, "finish");
    EXPECT_NO_THROW(lumora::syncWait(recogniser->cleanup()));
}

// Without new audio a second finish() adds nothing: the same text, or none where finish() hands the text out.
TYPED_TEST_P(StreamingAsrManagerConformance, FinishingTwiceReturnsTheSameText)
{
    auto recogniser = TypeParam::make();
    lumora::syncWait(recogniser->loadModels());
    auto const text = this->transcribe(*recogniser);
    EXPECT_FALSE(text.empty());
    auto const again = this->finishHandsOutTheText() ? std::string() : text;
    EXPECT_EQ(lumora::syncWait(recogniser->finish()), again);
    // Processing with no new audio must neither throw nor bring text back, so the third finish()
    // is held to the same answer as the second.
    lumora::syncWait(recogniser->processBufferedAudio());
    EXPECT_EQ(lumora::syncWait(recogniser->finish()), again);
}

TYPED_TEST_P(StreamingAsrManagerConformance, ResetStartsANewStreamWithTheModelsAndTheCallback)
{
    auto recogniser = TypeParam::make();
    lumora::syncWait(recogniser->loadModels());
    std::atomic<int> calls { 0 };
    recogniser->setPartialTranscriptCallback([&](std::string const&) { ++calls; });
    auto const first = this->transcribe(*recogniser);
    auto const callsInTheFirstStream = calls.load();
    EXPECT_GT(callsInTheFirstStream, 0);

    lumora::syncWait(recogniser->reset());
    EXPECT_EQ(recogniser->getPartialTranscript(), "");
    // Equal text shows that nothing of the first stream leaked into the second. The rising call
    // count below shows that the callback survived without being set again.
    EXPECT_EQ(this->transcribe(*recogniser), first);
    EXPECT_GT(calls.load(), callsInTheFirstStream);
}

TYPED_TEST_P(StreamingAsrManagerConformance, CleanupReleasesTheModelsAndLoadingAgainRestoresThem)
{
    auto recogniser = TypeParam::make();
    lumora::syncWait(recogniser->loadModels());
    auto const text = this->transcribe(*recogniser);
    lumora::syncWait(recogniser->cleanup());
    // After cleanup() the recogniser must behave as if never loaded, and a second cleanup() must
    // be harmless. The reload then has to give the same text as before.
    this->expectNotInitialized([&] { lumora::syncWait(recogniser->processBufferedAudio()); }, "processBufferedAudio");
    EXPECT_NO_THROW(lumora::syncWait(recogniser->cleanup()));
    lumora::syncWait(recogniser->loadModels());
    EXPECT_EQ(this->transcribe(*recogniser), text);
}

TYPED_TEST_P(StreamingAsrManagerConformance, CallsAndTheCallbackComeFromAnyThread)
{
    auto recogniser = TypeParam::make();
    lumora::syncWait(recogniser->loadModels());
    // A second recogniser, used on this thread alone, supplies the expected text, so the one under
    // test meets its first audio on the worker thread.
    auto reference = TypeParam::make();
    lumora::syncWait(reference->loadModels());
    auto const expected = this->transcribe(*reference);

    std::mutex mutex;
    std::vector<std::thread::id> callbackThreads; // guarded by mutex
    std::string lastPartial; // guarded by mutex
    recogniser->setPartialTranscriptCallback([&](std::string const& partial) {
        std::lock_guard const lock(mutex);
        callbackThreads.push_back(std::this_thread::get_id());
        lastPartial = partial;
    });
    std::atomic<bool> done { false };
    std::string finished;
    std::thread worker([&] {
        finished = this->transcribe(*recogniser);
        done = true;
    });
    // Another thread reads the partial text while the worker feeds the stream.
    std::thread reader([&] {
        // The worker sets done after its last call, so the reads overlap the whole stream. The
        // values are ignored because they depend on timing; only the final text is compared.
        while (!done) {
            (void)recogniser->getPartialTranscript();
            std::this_thread::yield();
        }
    });
    worker.join();
    reader.join();

    EXPECT_EQ(finished, expected);
    std::lock_guard const lock(mutex);
    ASSERT_FALSE(callbackThreads.empty());
    // When finish() empties the transcript, the last partial has to match what finish() returned.
    // Otherwise it has to match the text still held.
    EXPECT_EQ(lastPartial, this->finishHandsOutTheText() ? finished : recogniser->getPartialTranscript());
}

REGISTER_TYPED_TEST_SUITE_P(StreamingAsrManagerConformance, BeforeLoadingItTakesAudioButRefusesToProcessOrFinish,
    FinishingTwiceReturnsTheSameText, ResetStartsANewStreamWithTheModelsAndTheCallback,
    CleanupReleasesTheModelsAndLoadingAgainRestoresThem, CallsAndTheCallbackComeFromAnyThread);

} // namespace velquor::test
