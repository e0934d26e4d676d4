/*
 * Runs the multilingual recogniser over a synthetic French sentence, from the download out of a
 * test hub to the final text, token timings and language. The fixture serves one variant, the
 * tests fetch it as a shared model set, and managers adopt that set whole or with some decode
 * models taken out. The helper listen feeds the audio in pieces and collects what a manager
 * reports, so runs can be compared with each other. Process-wide test settings and environment
 * variables select the behaviour, so they are set before a manager is loaded and cleared
 * afterwards.
 */
#include "engine/HubFixture.hpp"
#include "engine/NemotronMultilingualTestModels.hpp"
#include "engine/NemotronTestModels.hpp"
#include "engine/asr/ASRError.hpp"
#include "engine/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

namespace velquor {
namespace {

using Manager = StreamingNemotronMultilingualAsrManager;
using lumora::syncWait;
using test::MultilingualTones;
using test::NemotronMultilingualTestModels;

class NemotronMultilingualEndToEndTest : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        // Explicit default settings keep the voice gate independent of how the test process was
        // started. The override is process-wide and outlives the fixture unless TearDown clears
        // it.
        NemotronMultilingualVoiceGate::setProcessSettingsForTesting(NemotronMultilingualVoiceGate::Settings {});
        // The folder served here fixes what the tests may ask for: "fr" at 1120 resolves to
        // latin/1120ms.
        test::serveFolderTree(
            hub, Repo::nemotronMultilingual, "latin/1120ms", NemotronMultilingualTestModels::shared().variant());
    }
    void TearDown() override
    {
        NemotronMultilingualVoiceGate::setProcessSettingsForTesting(std::nullopt);
        HubTest::TearDown();
    }
};

// The partials stay in order of arrival, so comparing two runs also compares how the text grew,
// not just where it ended.
struct Heard {
    std::vector<std::string> partials;
    Manager::FinishedUtterance finished;
    std::optional<std::string> language;
};

// The French sentence in 0.5 s pieces, with the French prompt.
Heard listen(Manager& manager, std::vector<float> const& samples)
{
    // Shared ownership, because the manager may keep the callback after this function returns;
    // captured references to locals would then dangle.
    auto const heard = std::make_shared<Heard>();
    auto const mutex = std::make_shared<std::mutex>();
    manager.setPromptId(NemotronMultilingualTestModels::frenchPrompt);
    manager.setPartialCallback([heard, mutex](std::string const& text) {
        std::lock_guard const lock(*mutex);
        heard->partials.push_back(text);
    });
    // 8000 samples are 0.5 s at 16 kHz, less than the 1120 ms chunk, so the manager has to gather
    // several pieces before it can decode. The last piece may be shorter.
    for (std::size_t at = 0; at < samples.size(); at += 8000) {
        auto const to = std::min(samples.size(), at + 8000);
        syncWait(manager.process(std::vector<float>(
            samples.begin() + static_cast<std::ptrdiff_t>(at), samples.begin() + static_cast<std::ptrdiff_t>(to))));
    }
    // Finishing decodes the padded tail and so brings the last partial; the language and the
    // partials are read after it.
    heard->finished = syncWait(manager.finishWithTokenTimings());
    heard->language = manager.detectedLanguage();
    // The copy is made under the lock that the callback takes for its writes.
    std::lock_guard const lock(*mutex);
    return *heard;
}

// Fetched from the hub, loaded once, adopted by two recognisers at once; then each decode arrangement alone, with
// the stateless or the stateful encoder, the look-ahead on or off, hears the same.
TEST_F(NemotronMultilingualEndToEndTest, AFrenchToneSentenceFromTheHubReadsTheSameInEveryArrangement)
{
    auto const set = syncWait(Manager::downloadAndPreloadShared("fr", 1120, folder.path()));
    EXPECT_TRUE(std::filesystem::exists(
        folder.path() / folderName(Repo::nemotronMultilingual) / "latin" / "1120ms" / "decoder_joint.mlmodelc"));
    auto const sentence = MultilingualTones::sentence(NemotronMultilingualTestModels::shared().sentence());
    constexpr auto text = "le chat est sur la table. il dort bien.";

    // Both managers adopt the same set, so the concurrent runs below use the same loaded models
    // while each keeps its own stream.
    Manager first;
    Manager second;
    syncWait(first.loadFromShared(set));
    syncWait(second.loadFromShared(set));
    Heard reference;
    Heard other;
    {
        lumora::ThreadPool both { 2 };
        std::promise<void> firstDone;
        std::promise<void> secondDone;
        both.post([&] {
            reference = listen(first, sentence);
            firstDone.set_value();
        });
        both.post([&] {
            other = listen(second, sentence);
            secondDone.set_value();
        });
        // The tasks write to locals by reference, so both must be done before the results are
        // compared or the scope ends.
        firstDone.get_future().wait();
        secondDone.get_future().wait();
    }
    EXPECT_EQ(reference.finished.text, text);
    EXPECT_EQ(reference.language, "fr");
    // One partial a chunk, the padded tail's included.
    EXPECT_EQ(reference.partials,
        (std::vector<std::string> { "le chat est sur la", "le chat est sur la table. il dort", text }));
    // The text has nine words and two full stops, which agrees with 11 timings; the language tag
    // gets none.
    EXPECT_EQ(reference.finished.timings.size(), 11U);
    EXPECT_EQ(other.finished.text, text);
    EXPECT_EQ(other.finished.timings, reference.finished.timings);

    // Each row leaves one decode arrangement in the set. With more than one present, the order of
    // preference would choose and the others would go unused.
    struct Row {
        char const* name;
        bool projected, argmax, fused, bare;
    };
    // Loaded once, outside the loops, and shared by the eight stateful runs.
    auto const statefulEncoder
        = lumora::coreml::MLModel::load(NemotronMultilingualTestModels::shared().statefulEncoder());
    for (auto const& row :
        std::vector<Row> { { "B3+B1", true, false, false, false }, { "B2", false, true, false, false },
            { "B1", false, false, true, false }, { "decoder and joint", false, false, false, true } }) {
        for (bool const stateful : { false, true }) {
            for (bool const lookAhead : { true, false }) {
                // Declared before the manager and set before loading, so the setting holds for the
                // manager's whole life.
                test::EnvironmentChanges environment;
                environment.set(
                    "VELQUOR_DISABLE_TRIPLE_STAGE", lookAhead ? std::nullopt : std::optional<std::string>("1"));
                // A copy of the set, so the next row starts from the full one again. Fields not
                // touched below, the batched joint among them, stay as they were downloaded.
                auto alone = set;
                alone.decoderJointNoEncProj = row.projected ? set.decoderJointNoEncProj : nullptr;
                alone.decoderJointArgmax = row.argmax ? set.decoderJointArgmax : nullptr;
                alone.decoderJoint = row.fused ? set.decoderJoint : nullptr;
                alone.decoder = row.bare ? set.decoder : nullptr;
                alone.joint = row.bare ? set.joint : nullptr;
                if (stateful) {
                    alone.encoder = statefulEncoder;
                    // The flag has to change together with the model; it tells the manager which
                    // kind of encoder it was given.
                    alone.encoderIsStateful = true;
                }
                auto const name
                    = std::string(row.name) + (stateful ? ", stateful" : "") + (lookAhead ? "" : ", no look-ahead");
                Manager manager;
                syncWait(manager.loadFromShared(alone));
                auto const heard = listen(manager, sentence);
                EXPECT_EQ(heard.finished.text, text) << name;
                EXPECT_EQ(heard.partials, reference.partials) << name;
                EXPECT_EQ(heard.finished.timings, reference.finished.timings) << name;
                EXPECT_EQ(heard.language, "fr") << name;
            }
        }
    }
}

// A window of frames at a time by default, frame by frame when switched off: the same words at the same times.
TEST_F(NemotronMultilingualEndToEndTest, TheSentenceReadsTheSameWithTheSpeculativeDecodeOnOrOff)
{
    auto const set = syncWait(Manager::downloadAndPreloadShared("fr", 1120, folder.path()));
    // The window count checked at the end depends on this model being in the set, so its absence
    // stops the test here.
    ASSERT_TRUE(set.jointNoEncProjBatched);
    auto const sentence = MultilingualTones::sentence(NemotronMultilingualTestModels::shared().sentence());
    struct Run {
        Heard heard;
        std::int64_t windows = 0;
    };
    // A new manager for each setting keeps the window total and the stream state of one run out of
    // the other.
    auto const run = [&](std::optional<std::string> const& setting) {
        test::EnvironmentChanges environment;
        environment.set("VELQUOR_ENABLE_SMART_SPECULATIVE", setting);
        Manager manager;
        syncWait(manager.loadFromShared(set));
        Run done { listen(manager, sentence), 0 };
        // Read after listening has finished, when the total covers the whole sentence.
        done.windows = manager.specWindowsTotal();
        return done;
    };
    auto const unset = run(std::nullopt);
    auto const off = run("No");
    EXPECT_EQ(unset.heard.finished.text, "le chat est sur la table. il dort bien.");
    EXPECT_EQ(off.heard.finished.text, unset.heard.finished.text);
    EXPECT_EQ(off.heard.finished.timings, unset.heard.finished.timings);
    EXPECT_EQ(unset.heard.finished.timings.size(), 11U);
    EXPECT_EQ(off.heard.partials, unset.heard.partials);
    EXPECT_EQ(unset.heard.language, "fr");
    EXPECT_EQ(off.heard.language, "fr");
    // Equal text alone would not show that two different decodes ran; the window counts do.
    EXPECT_GT(unset.windows, 0);
    EXPECT_EQ(off.windows, 0);
}

// Forced to German, the decoder starts from the German tag: the tag the encoder spells first is never emitted, and
// the stream's language is the forced one.
TEST_F(NemotronMultilingualEndToEndTest, WithTheForcedPrefixTheLanguageTagNeverReachesTheText)
{
    auto const set = syncWait(Manager::downloadAndPreloadShared("fr", 1120, folder.path()));
    auto const sentence = MultilingualTones::sentence(NemotronMultilingualTestModels::shared().sentence());
    Manager manager;
    syncWait(manager.loadFromShared(set));
    // The prefix and the language are both settled before the first audio, and the language is
    // reported at once, with nothing decoded yet.
    syncWait(manager.setForcedPrefix(true));
    syncWait(manager.setLanguage("de"));
    EXPECT_EQ(manager.detectedLanguage(), "de");
    // The same feeding as in listen, written out because listen would set the French prompt over
    // the German choice.
    for (std::size_t at = 0; at < sentence.size(); at += 8000) {
        auto const to = std::min(sentence.size(), at + 8000);
        syncWait(manager.process(std::vector<float>(
            sentence.begin() + static_cast<std::ptrdiff_t>(at), sentence.begin() + static_cast<std::ptrdiff_t>(to))));
    }
    auto const finished = syncWait(manager.finishWithTokenTimings());
    EXPECT_EQ(finished.text, "le chat est sur la table. il dort bien.");
    EXPECT_EQ(finished.timings.size(), 11U);
    EXPECT_EQ(manager.lastDecodeStats().tokenCount, 11); // the words only
    EXPECT_EQ(manager.detectedLanguage(), "de");
    // The forced prefix does not switch the windowed decode off.
    EXPECT_GT(manager.specWindowsTotal(), 0);
}

TEST_F(NemotronMultilingualEndToEndTest, TheRecogniserLoadsAVariantFolderOfItsOwn)
{
    auto const folderOfVariant = syncWait(Manager::downloadVariant("fr", 1120, folder.path()));
    Manager manager;
    syncWait(manager.loadModels(folderOfVariant));
    auto const heard
        = listen(manager, MultilingualTones::sentence(NemotronMultilingualTestModels::shared().sentence()));
    EXPECT_EQ(heard.finished.text, "le chat est sur la table. il dort bien.");

    // Makes the host count as one that cannot run int8 models, so loading the very folder that has
    // just worked is refused.
    NemotronMultilingualModelSet::setHostRunsInt8ModelsForTesting(false);
    auto const refused = test::thrownBy<ASRError>([&] { syncWait(manager.loadModels(folderOfVariant)); });
    // The override is static and would reach later tests, so it is cleared before the results are
    // checked.
    NemotronMultilingualModelSet::setHostRunsInt8ModelsForTesting(std::nullopt);
    EXPECT_EQ(refused.kind(), ASRError::Kind::unsupportedPlatform);
    EXPECT_NE(std::string(refused.what()).find("Intel Macs are not supported."), std::string::npos);
}

} // namespace
} // namespace velquor
