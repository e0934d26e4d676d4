/*
 * Drives a sliding-window transcription manager with synthetic tone audio and checks when
 * vocabulary boosting replaces a heard word with a vocabulary term. A typical test configures
 * boosting with a vocabulary and a set of CTC models, subscribes to updates, starts streaming,
 * feeds samples and compares the window's text, the finished transcript or the log. Terms are
 * paired with the tone whose CTC pieces they share, so the acoustic evidence fits and the spelling
 * or the configuration decides. Other tests cover refused configurations, a failing spotter, where
 * the tokenizer is found and boosting switched on in mid-stream.
 */
#include "engine/SlidingWindowBoostingFixture.hpp"
#include "engine/SlidingWindowFixture.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/vocabulary/CtcTokenizer.hpp"

#include <ostream>
#include <stdexcept>

namespace velquor::sliding_window_boosting_test {
namespace {

using test::Spoken;
using test::streamSamples;
using test::Tone;
using test::toneAudio;

// The spotter rescue would admit a place whatever the written form: off, so that only the thresholds decide.
VocabularyRescorer::Config withoutRescue()
{
    auto config = VocabularyRescorer::Config::defaults();
    config.spotterRescueEnabled = false;
    return config;
}

// Shared base of the tests. GoogleTest builds a new fixture object for each test, so the temporary
// folder and whatever a test writes there are not carried over to the next one.
class SlidingWindowBoosting : public test::SlidingWindowTest {
protected:
    // The first window (13 s, confirmed) of `spoken`, with `vocabulary` boosted.
    SlidingWindowTranscriptionUpdate firstWindow(std::vector<Spoken> const& spoken, CustomVocabularyContext vocabulary,
        std::optional<VocabularyRescorer::Config> config = std::nullopt)
    {
        auto manager = makeManager();
        lumora::syncWait(
            manager->configureVocabularyBoosting(std::move(vocabulary), test::boostingCtcModels(), std::move(config)));
        auto updates = manager->transcriptionUpdates();
        manager->startStreaming();
        // 13 s of audio are 208000 samples, 16000 to the second; the later tests use the same
        // figure as the end of the first window.
        streamSamples(*manager, toneAudio(13, spoken), 0, 208000);
        auto update = updates.next();
        // A non-fatal check, since GoogleTest's ASSERT macros need a function returning void. When
        // no update comes, the empty one returned below makes the caller's text comparison fail
        // instead of dereferencing an empty optional.
        EXPECT_TRUE(update && update->isConfirmed);
        return update ? *update : SlidingWindowTranscriptionUpdate {};
    }

    lumora::test::TemporaryFolder folder { "sliding-boosting" };
};

// One row of the threshold table: a vocabulary size, the vocabulary's own minimum similarity, a
// candidate spelling and whether it must replace the heard word.
struct TierCase {
    char const* name;
    std::size_t terms;
    float vocabularyThreshold;
    char const* term; // its similarity to the heard "bonjour"
    bool replaced;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in failures;
    // without it the struct would be shown as raw bytes.
    friend void PrintTo(TierCase const& row, std::ostream* out) { *out << row.name; }
};

// The fixture already brings the test base class, so only the parameter interface is mixed in;
// TestWithParam would add a second testing::Test base.
class SlidingWindowBoostingTiers : public SlidingWindowBoosting, public testing::WithParamInterface<TierCase> { };

TEST_P(SlidingWindowBoostingTiers, TheLargerOfTheTierAndTheVocabularyThresholdDecides)
{
    auto const& row = GetParam();
    // The candidate is the first term and fillers make up the rest, so the vocabulary's size can
    // change while the candidate stays the same.
    auto vocabulary = test::vocabularyOf(test::termSpelledBy(row.term, Tone::bonjour), row.terms);
    vocabulary.minSimilarity = row.vocabularyThreshold;
    auto const update = firstWindow({ { Tone::bonjour, 20 } }, std::move(vocabulary), withoutRescue());

    EXPECT_EQ(update.text, row.replaced ? std::string(row.term) : "bonjour");
    EXPECT_TRUE(logged("Vocabulary boosting configured with " + std::to_string(row.terms)
        + " terms (isLargeVocab: " + (row.terms > 10 ? "true" : "false") + ")"));
}

INSTANTIATE_TEST_SUITE_P(Tiers, SlidingWindowBoostingTiers,
    testing::Values(TierCase { "TenTermsAdmitHalf", 10, 0.0F, "bonjouxxxxx", true }, // 0.545
        TierCase { "TenTermsRefuseBelowHalf", 10, 0.0F, "banjuxe", false }, // 0.429
        TierCase { "ElevenTermsRefuseBelow055", 11, 0.0F, "bonjouxxxxx", false },
        TierCase { "ElevenTermsAdmitAbove055", 11, 0.0F, "banjaux", true }, // 0.571
        TierCase { "HundredAndOneTermsRefuseBelow06", 101, 0.0F, "banjaux", false },
        TierCase { "HundredAndOneTermsAdmitAbove06", 101, 0.0F, "banjauxr", true }, // 0.625
        TierCase { "AVocabularyOfItsOwnAboveTheTier", 101, 0.7F, "banjauxr", false },
        TierCase { "ItsOwnThresholdAdmitsAbove", 11, 0.7F, "bonjaux", true }, // 0.714
        TierCase { "TenThousandTerms", 10000, 0.0F, "banjauxr", true }),
    [](auto const& info) { return info.param.name; });

TEST_F(SlidingWindowBoosting, OnlyAConfirmedWindowGetsTheTermAndFinishReturnsTheRescoredTranscripts)
{
    // Quiet tones keep the first window below the confirmation threshold; the second window is confirmed. A word
    // between the two "cat" keeps the second from being taken for a repeat of the first's last token.
    auto const audio = toneAudio(
        24, { { Tone::cat, 20, test::quietTone }, { Tone::hello, 40, test::quietTone }, { Tone::cat, 200 } });
    // Runs the same audio with and without boosting, so the plain run gives the token ids and
    // timings that the boosted run must keep.
    auto run = [&](bool boosted) {
        auto manager = makeManager();
        if (boosted) {
            lumora::syncWait(manager->configureVocabularyBoosting(
                test::vocabularyOf(test::termSpelledBy("Kat", Tone::cat)), test::boostingCtcModels()));
        }
        auto updates = manager->transcriptionUpdates();
        manager->startStreaming();
        streamSamples(*manager, audio, 0, audio.size());
        std::vector<SlidingWindowTranscriptionUpdate> seen;
        // Takes both windows' updates before finishing, so the text of each window can be checked
        // apart from the final transcript.
        for (int i = 0; i < 2; ++i) {
            auto update = updates.next();
            EXPECT_TRUE(update);
            if (update) {
                seen.push_back(std::move(*update));
            }
        }
        return std::pair(std::move(seen), lumora::syncWait(manager->finish()));
    };

    auto const [plain, plainTranscript] = run(false);
    EXPECT_EQ(plainTranscript, "cat hello cat") << "without boosting: the text of every token";

    auto const [updates, transcript] = run(true);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_FALSE(updates[0].isConfirmed);
    EXPECT_EQ(updates[0].text, "cat hello") << "an unconfirmed window keeps its mishearing";
    EXPECT_TRUE(updates[1].isConfirmed);
    EXPECT_EQ(updates[1].text, "Kat");
    EXPECT_EQ(updates[1].tokenIds, plain[1].tokenIds) << "the decoded tokens stay";
    ASSERT_EQ(updates[1].tokenTimings.size(), 1u);
    // Compared with the plain run rather than a constant: a time counted from the start of the
    // window instead of the stream would differ here.
    EXPECT_DOUBLE_EQ(updates[1].tokenTimings[0].startTime, plain[1].tokenTimings[0].startTime)
        << "on the stream's time line, as without boosting";
    // Replacement touches the update's text alone; the token list still spells what was decoded.
    EXPECT_EQ(updates[1].tokens(), (std::vector<std::string> { " cat" }));
    EXPECT_EQ(transcript, "cat hello Kat") << "the confirmed and volatile transcripts";
    EXPECT_TRUE(logged("Vocabulary rescoring applied 1 replacement(s) in streaming chunk"));
    EXPECT_TRUE(logged("  'cat' \xE2\x86\x92 'Kat'"));
}

TEST_F(SlidingWindowBoosting, AConfirmedWindowWithoutTokensRunsNoSpotterPass)
{
    // Shared with the callback, which keeps its own reference, and atomic so that the count stays
    // sound if predictions run on another thread.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto models = test::boostingCtcModels();
    models.melSpectrogram = test::interposed(models.melSpectrogram, [calls](int, auto const&) { ++*calls; });
    auto config = SlidingWindowAsrConfig::defaults();
    // Lowered so that the silent window is confirmed. At a higher threshold it would stay
    // unconfirmed and skip the spotter for that reason, and the test would say nothing about empty
    // windows.
    config.confirmationThreshold = 0.1; // an empty window's confidence
    auto manager = makeManager(config);
    lumora::syncWait(
        manager->configureVocabularyBoosting(test::vocabularyOf(test::termSpelledBy("Kat", Tone::cat)), models));
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const audio = toneAudio(24, { { Tone::cat, 200 } });

    streamSamples(*manager, audio, 0, 208000);
    auto const silent = updates.next();
    ASSERT_TRUE(silent);
    EXPECT_TRUE(silent->isConfirmed);
    EXPECT_EQ(silent->text, "");
    EXPECT_EQ(calls->load(), 0);

    // Continues from the sample where the first call stopped; the tone at 200 lies in this part,
    // which is why the first window was silent.
    streamSamples(*manager, audio, 208000, audio.size());
    auto const spoken = updates.next();
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->text, "Kat");
    EXPECT_EQ(calls->load(), 1) << "one pass over the window";
}

TEST_F(SlidingWindowBoosting, ASpotterFailureKeepsTheWindowsText)
{
    auto models = test::boostingCtcModels();
    // Keeps the real encoder's description and changes only the prediction, so the fault appears
    // while a window is processed and not during configuration. The return type is spelled out
    // because a body that only throws would be deduced as void.
    models.encoder = lumora::coreml::MLModel::scriptedForTesting(models.encoder->modelDescription(),
        [](auto const&, auto const&, std::stop_token) -> std::shared_ptr<lumora::coreml::MLFeatureProvider> {
            throw std::runtime_error("CTC encoder fault");
        });
    auto manager = makeManager();
    lumora::syncWait(
        manager->configureVocabularyBoosting(test::vocabularyOf(test::termSpelledBy("Kat", Tone::cat)), models));
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    streamSamples(*manager, toneAudio(13, { { Tone::cat, 20 } }), 0, 208000);

    auto const update = updates.next();
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->isConfirmed);
    EXPECT_EQ(update->text, "cat");
    EXPECT_TRUE(loggedContaining("Vocabulary rescoring failed: ")) << "warning";
    EXPECT_TRUE(loggedContaining("CTC encoder fault"));
    // The fault goes no further than the log: finishing does not throw and returns the decoded
    // text.
    EXPECT_EQ(lumora::syncWait(manager->finish()), "cat");
}

struct VocabularyCase {
    char const* name;
    std::vector<std::int64_t> ids; // of the CTC vocabulary
    // Signed, because the message prints count - 1: the empty vocabulary expects "0 to -1", where
    // an unsigned count would wrap around.
    std::int64_t count; // of its entries, for the message
};

// Ascending ids from 0 up to but excluding `end`, minus those in `without`. idsBelow(1025, { 5 })
// gives 0 to 4 and 6 to 1024: 1024 ids whose largest is 1024 instead of 1023, so neither the count
// nor the range alone describes the gap.
std::vector<std::int64_t> idsBelow(std::int64_t end, std::vector<std::int64_t> without = {})
{
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 0; id < end; ++id) {
        if (std::find(without.begin(), without.end(), id) == without.end()) {
            ids.push_back(id);
        }
    }
    return ids;
}

TEST_F(SlidingWindowBoosting, ACtcVocabularyWhoseIdsAreNotZeroToCountIsRefused)
{
    auto const designed = CtcModels::loadVocabulary(test::CtcTestBundle::shared().folder());
    std::vector<std::int64_t> designedIds;
    for (auto const& [id, piece] : designed) {
        designedIds.push_back(id);
    }
    std::vector<VocabularyCase> const rows {
        { "OnlyThePiecesTheTonesSpellAndTheBlank", designedIds, static_cast<std::int64_t>(designedIds.size()) },
        { "AGap", idsBelow(1025, { 5 }), 1024 },
        { "StartingAtOne", idsBelow(1025, { 0 }), 1024 },
        { "Empty", {}, 0 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto models = test::boostingCtcModels();
        models.vocabulary.clear();
        for (auto const id : row.ids) {
            // Made-up pieces for each row, so the ids are what sets the rows apart.
            models.vocabulary[id] = "p" + std::to_string(id);
        }
        auto manager = makeManager();
        auto const error = test::thrownBy<AsrModelsError>([&] {
            lumora::syncWait(manager->configureVocabularyBoosting(
                test::vocabularyOf(test::termSpelledBy("Kat", Tone::cat)), std::move(models)));
        });
        EXPECT_EQ(error.kind(), AsrModelsError::Kind::loadingFailed);
        EXPECT_EQ(std::string(error.what()),
            "Failed to load ASR models: the CTC vocabulary of " + std::to_string(row.count)
                + " entries does not hold exactly the ids 0 to " + std::to_string(row.count - 1));
        // The manager that refused the vocabulary must still transcribe, without boosting.
        manager->startStreaming();
        streamSamples(*manager, toneAudio(13, { { Tone::cat, 20 } }), 0, 208000);
        EXPECT_EQ(lumora::syncWait(manager->finish()), "cat") << "boosting stays off";
    }
}

TEST_F(SlidingWindowBoosting, AFailedReconfigurationLeavesTheEarlierBoostingWhole)
{
    // Points the default data folder at an empty place. A tokenizer already cached on the machine
    // could otherwise stand in for the missing one, and the configuration expected to fail would
    // succeed.
    test::ScopedEnvironment const data { { { "XDG_DATA_HOME", (folder.path() / "data").string() } } };
    test::writeBoostingCtcFolder(folder.path() / "no-tokenizer", false);
    auto const untokenized
        = lumora::syncWait(CtcModels::loadDirect(folder.path() / "no-tokenizer", CtcModelVariant::ctc110m));
    // A vocabulary that would refuse the replacement: its own threshold is above any similarity short of the term.
    auto strict = test::vocabularyOf(test::termSpelledBy("Kat", Tone::cat));
    // Makes a partial update visible: had the failed call stored this vocabulary before throwing,
    // "cat" would no longer become "Kat". The first configuration turns the rescue off, as it
    // could admit the term despite the threshold.
    strict.minSimilarity = 1.0F;

    auto manager = makeManager();
    lumora::syncWait(manager->configureVocabularyBoosting(
        test::vocabularyOf(test::termSpelledBy("Kat", Tone::cat)), test::boostingCtcModels(), withoutRescue()));
    EXPECT_THROW(lumora::syncWait(manager->configureVocabularyBoosting(strict, untokenized)), CtcTokenizer::Error);
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    streamSamples(*manager, toneAudio(13, { { Tone::cat, 20 } }), 0, 208000);
    auto const update = updates.next();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text, "Kat") << "the earlier vocabulary, spotter and rescorer together";

    // The same failure with no earlier configuration to fall back on: boosting stays off and the
    // plain word comes out.
    auto never = makeManager();
    EXPECT_THROW(lumora::syncWait(never->configureVocabularyBoosting(strict, untokenized)), CtcTokenizer::Error);
    never->startStreaming();
    streamSamples(*never, toneAudio(13, { { Tone::cat, 20 } }), 0, 208000);
    EXPECT_EQ(lumora::syncWait(never->finish()), "cat");
    auto const lines = logLines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "Vocabulary boosting configured with 1 terms (isLargeVocab: false)"), 1)
        << "only the first configuration succeeded";
}

TEST_F(SlidingWindowBoosting, TheTokenizerComesFromTheModelsOwnFolderOrTheDefaultOne)
{
    auto const data = folder.path() / "data";
    // Set before the default folder is asked for, so that the lookups and the tokenizer copied
    // below stay inside the test's own folder.
    test::ScopedEnvironment const home { { { "XDG_DATA_HOME", data.string() } } };
    auto const vocabulary = test::vocabularyOf(test::termSpelledBy("Kat", Tone::cat));
    // Takes the models by value, so `handMade` can be tried twice, and uses a new manager each
    // time so no earlier configuration helps.
    auto boostedText = [&](CtcModels models) {
        auto manager = makeManager();
        lumora::syncWait(manager->configureVocabularyBoosting(vocabulary, std::move(models)));
        auto updates = manager->transcriptionUpdates();
        manager->startStreaming();
        streamSamples(*manager, toneAudio(13, { { Tone::cat, 20 } }), 0, 208000);
        auto const update = updates.next();
        return update ? update->text : std::string("no update");
    };

    // Nothing lies in the default folder: the models' own folder serves.
    EXPECT_EQ(boostedText(test::boostingCtcModels()), "Kat");

    auto handMade = test::boostingCtcModels();
    // The loaded models remain usable; only the record of where they came from is gone, which
    // leaves the default folder as the one source of a tokenizer.
    handMade.folder.reset();
    EXPECT_THROW(boostedText(handMade), CtcTokenizer::Error) << "no folder of its own and none by default";
    auto const defaultFolder = CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
    // copy_file does not create missing parent folders.
    std::filesystem::create_directories(defaultFolder);
    std::filesystem::copy_file(test::boostingCtcFolder() / "tokenizer.json", defaultFolder / "tokenizer.json");
    EXPECT_EQ(boostedText(handMade), "Kat");
}

TEST_F(SlidingWindowBoosting, BoostingConfiguredAfterStreamingStartedAppliesToLaterWindows)
{
    auto manager = makeManager();
    auto updates = manager->transcriptionUpdates();
    manager->startStreaming();
    auto const audio = toneAudio(24, { { Tone::cat, 20 }, { Tone::hello, 40 }, { Tone::cat, 200 } });
    streamSamples(*manager, audio, 0, 208000);
    auto const before = updates.next();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->isConfirmed);
    EXPECT_EQ(before->text, "cat hello");

    // Waiting here before sending more samples ensures that the second window meets a finished
    // configuration.
    lumora::syncWait(manager->configureVocabularyBoosting(
        test::vocabularyOf(test::termSpelledBy("Kat", Tone::cat)), test::boostingCtcModels()));
    streamSamples(*manager, audio, 208000, audio.size());
    auto const after = updates.next();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->isConfirmed);
    EXPECT_EQ(after->text, "Kat");
    // The first window's text is not rescored afterwards: it moves to the confirmed transcript as
    // it was, while the boosted window is the volatile one.
    EXPECT_EQ(manager->confirmedTranscript(), "cat hello");
    EXPECT_EQ(manager->volatileTranscript(), "Kat");
}

} // namespace
} // namespace velquor::sliding_window_boosting_test
