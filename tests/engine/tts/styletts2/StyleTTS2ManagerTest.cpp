/*
 * Runs the StyleTTS2 manager on designed models whose output can be worked out, so a test can
 * compare a whole synthesis with designedWaveform for the expected ids and level. The fixture lays
 * stages, lexicon and word-model names in a temporary folder, and makeManager passes in a word
 * model that only lower-cases and a loader that records the inputs of each stage. Most tests call
 * ready(), make and initialise a manager, synthesize, then look at recorded inputs, log lines or
 * the error kind. Recordings and log lines pile up, so they are cleared where a check must cover
 * one step alone. The download test uses neither replacement and fetches everything from the
 * loopback hub.
 */
#include "engine/tts/styletts2/StyleTTS2Manager.hpp"

#include "engine/G2PTestModels.hpp"
#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2HubFixture.hpp"
#include "engine/tts/styletts2/StyleTTS2MultiArray.hpp"
#include "engine/tts/styletts2/StyleTTS2TextCleaner.hpp"
#include "engine/tts/text/LexiconAssetCache.hpp"
#include "engine/tts/text/TextChunking.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/SyncWait.hpp"
#include "support/SourceTree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velquor::test {
namespace {

namespace fs = std::filesystem;
using lumora::syncWait;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLModel;

// The clip holds 47840 samples at 16 kHz, about three seconds. The frame counts expected further
// down are derived from that length, so another recording needs new numbers there.
constexpr char const* librivoxClip
    = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

// The inputs of every prediction of the stages whose file starts with a recorded prefix, in order.
struct StageInputs {
    std::mutex mutex; // guards: calls
    // Keyed by the stage's file name, then one entry per prediction in call order, each mapping an
    // input's feature name to its values flattened to floats.
    std::map<std::string, std::vector<std::map<std::string, std::vector<float>>>> calls;
    // Runs after the prediction of a stage, before its result is returned: a named step for injected faults.
    std::function<void(std::string const& stage)> after;

    // Forgets the recorded calls but leaves the hook in `after` as it is.
    void clear()
    {
        std::lock_guard const lock(mutex);
        calls.clear();
    }

    // Returns copies, so a test can go on reading them while later predictions are recorded.
    std::vector<std::map<std::string, std::vector<float>>> of(std::string const& prefix)
    {
        std::lock_guard const lock(mutex);
        std::vector<std::map<std::string, std::vector<float>>> found;
        // The map is ordered by file name, so when a prefix fits several stages their calls come
        // grouped by stage, not in the order they ran. The empty prefix fits every stage, which is
        // how tests check that nothing ran at all.
        for (auto const& [stage, inputs] : calls) {
            if (stage.starts_with(prefix)) {
                found.insert(found.end(), inputs.begin(), inputs.end());
            }
        }
        return found;
    }

    // The loader loads the real model and wraps it in a scripted one with the same description, so
    // the manager sees the usual features while each prediction passes through the recorder. The
    // closures hold `this`, so the recorder must outlive the managers made with it; as a fixture
    // member it outlives those local to a test body.
    StyleTTS2ModelStore::ModelLoader loader()
    {
        return [this](fs::path const& at, lumora::coreml::MLModelConfiguration const& configuration) {
            auto real = MLModel::load(at, configuration);
            auto const stage = at.filename().string();
            return MLModel::scriptedForTesting(
                real->modelDescription(), [this, real, stage](MLFeatureProvider const& input, auto const&, auto) {
                    // The inputs are copied out before the real prediction, so a stage that throws
                    // is still on record and an empty record means that no stage was even started.
                    std::map<std::string, std::vector<float>> values;
                    for (auto const& name : input.featureNames()) {
                        values[name] = StyleTTS2MultiArray::extractFloats(*input.featureValue(name)->multiArrayValue());
                    }
                    {
                        // The lock covers only the push. Holding it through the prediction or the
                        // hook would deadlock a hook that calls of() or clear(), since the mutex
                        // is not recursive.
                        std::lock_guard const lock(mutex);
                        calls[stage].push_back(std::move(values));
                    }
                    auto result = real->prediction(input);
                    if (after) {
                        after(stage);
                    }
                    return result;
                });
        };
    }
};

// The recorder keeps every input as floats, so expected ids are converted before they are
// compared; whole numbers up to 2^24 convert exactly.
std::vector<float> floatsOf(std::vector<std::int32_t> const& ids) { return { ids.begin(), ids.end() }; }

// Answers every word of ASCII letters with its letters lower-cased, others with nothing; records the words asked.
struct LettersModel {
    std::vector<std::string> asked;
    // The returned function writes to `asked` through `this`, so the struct must stay where it is
    // for as long as a manager may call it.
    StyleTTS2Phonemizer::WordModel model()
    {
        return [this](std::string const& word) -> std::optional<std::vector<std::string>> {
            asked.push_back(word);
            // Setting bit 32 folds upper case onto lower case: 'A' is 65 and becomes 97. The
            // neighbours of the letters stay outside, as '@' becomes 96 and '[' becomes 123, just
            // below and just above the range. An empty word passes all_of and is answered with an
            // empty string.
            if (!std::ranges::all_of(word, [](char c) { return (c | 32) >= 'a' && (c | 32) <= 'z'; })) {
                return std::nullopt;
            }
            std::string lower = word;
            std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
            // The whole word comes back as one element, not one element per letter.
            return std::vector<std::string> { lower };
        };
    }
};

// The designed reference encoder's style is the mel's band means; with the reference style kept the level of the
// tones is band 0's mean times band 48's.
float designedLevel(StyleTTS2MelExtractor::Result const& mel)
{
    // The mel is band-major: with 81 frames, band 48 starts at index 48 * 81 = 3888. The sum runs
    // in double so that tens of thousands of frames do not lose precision before the division.
    auto const mean = [&](int band) {
        double sum = 0.0;
        for (int frame = 0; frame < mel.frames; ++frame) {
            sum += mel.mel[static_cast<std::size_t>(band * mel.frames + frame)];
        }
        return static_cast<float>(sum / mel.frames);
    };
    return mean(0) * mean(48);
}

class StyleTTS2ManagerTest : public StyleTTS2HubTest {
protected:
    // The base class goes first because it creates the folder and points XDG_CACHE_HOME into it.
    // HOME is moved there too, so that a path built from either variable stays inside the test's
    // folder.
    void SetUp() override
    {
        StyleTTS2HubTest::SetUp();
        environment.set("HOME", folder.path().string());
    }

    // Lies under the cache folder set by the base fixture and not under modelsRoot(); the download
    // test checks that a manager with its own models root still uses this place.
    fs::path defaultKokoro() const { return folder.path() / "cache/velquor/Models/kokoro"; }

    // What the manager checks for by name; the word model of the tests stands in for the networks.
    void installG2PNames() const
    {
        // Empty folders and an empty vocabulary are enough here, because the manager is given its
        // word model and these networks are not run.
        fs::create_directories(defaultKokoro() / "G2PEncoder.mlmodelc");
        fs::create_directories(defaultKokoro() / "G2PDecoder.mlmodelc");
        writeFile(defaultKokoro() / "g2p_vocab.json", "{}");
    }

    // The tests call installG2PNames() first, which creates the folder this file goes into.
    void installLexicon(std::string const& json) const { writeFile(defaultKokoro() / "us_lexicon_cache.json", json); }

    // "la" and "lab" in the lower-case map, the letters U, S, G, P in the case-sensitive one.
    void installSmallLexicon() const
    {
        // The initialisation test expects the log to count 3 lower and 4 case-sensitive entries,
        // so an entry added here changes that line too.
        installLexicon(R"({"lower": {"la": ["l", "a"], "lab": ["l", "a", "b"], "hello": ["h", "ə", "l", "O"]},
            "caseSensitive": {"U": ["j", "u"], "S": ["ɛ", "s"], "G": ["ʤ", "i"], "P": ["p", "i"]}})");
    }

    // Puts everything an initialisation looks for on disk, so that it succeeds without a request
    // to the hub. It makes no manager; tests that need a piece to be absent call the install
    // methods one by one.
    void ready()
    {
        installAll();
        installG2PNames();
        installSmallLexicon();
    }

    // The manager gets the fixture's word model and recording loader, so `letters` and `stages`
    // describe what this manager did. Two managers made in one test share both records.
    std::unique_ptr<StyleTTS2Manager> makeManager(MLComputeUnits units = MLComputeUnits::cpuOnly)
    {
        return std::make_unique<StyleTTS2Manager>(pool, modelsRoot(), units, letters.model(), stages.loader());
    }

    std::size_t countLogged(std::string const& prefix) const
    {
        // The prefix match lets a test count lines whose end varies, such as a parser's message or
        // a number of entries.
        auto const lines = logLines();
        return static_cast<std::size_t>(
            std::ranges::count_if(lines, [&](auto const& line) { return line.starts_with(prefix); }));
    }

    // sox's rendering of `input` (with its options) through `effects` into the test's folder.
    fs::path sox(std::string const& name, std::string const& input, std::string const& effects = {}) const
    {
        // `input` goes into the command unquoted so that it can carry options: "-n -r 24000" for
        // generated sound, or a quoted path followed by "-r 8000", which then applies to the
        // output file. Callers must quote paths themselves.
        auto const file = folder.path() / name;
        auto const command = "sox " + input + " '" + file.string() + "' " + effects + " 2>/dev/null";
        // An ASSERT cannot stand here because it returns without a value and this method returns a
        // path. The failure is recorded and the test goes on with the file name.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return file;
    }

    LettersModel letters;
    StageInputs stages;
};

StyleTTS2Error styleError(std::function<void()> const& work) { return thrownBy<StyleTTS2Error>(work); }

TEST_F(StyleTTS2ManagerTest, InitialisationNamesTheUnitsAndASecondIsSilent)
{
    ready();
    struct Row {
        char const* name;
        MLComputeUnits units;
        char const* line;
    };
    for (auto const& row : {
             // The last row casts 9, which names no enumerator, to show that the text falls back
             // to "unknown" and the initialisation still succeeds.
             Row { "cpu only", MLComputeUnits::cpuOnly, "StyleTTS2 ready (compute units: cpuOnly)" },
             Row { "cpu and gpu", MLComputeUnits::cpuAndGPU, "StyleTTS2 ready (compute units: cpuAndGPU)" },
             Row { "all", MLComputeUnits::all, "StyleTTS2 ready (compute units: all)" },
             Row { "neural engine", MLComputeUnits::cpuAndNeuralEngine,
                 "StyleTTS2 ready (compute units: cpuAndNeuralEngine)" },
             Row { "a value of no case", static_cast<MLComputeUnits>(9), "StyleTTS2 ready (compute units: unknown)" },
         }) {
        sink->clear();
        auto const manager = makeManager(row.units);
        EXPECT_FALSE(manager->isAvailable()) << row.name;
        syncWait(manager->initialize());
        EXPECT_TRUE(manager->isAvailable()) << row.name;
        EXPECT_TRUE(logged(row.line)) << row.name;
        EXPECT_TRUE(logged("StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML "
                           "for OOV. Pass IPA directly via synthesize(ipa:...) when you have a higher-quality "
                           "phonemizer."))
            << row.name;
        EXPECT_TRUE(logged("Loaded Misaki lexicon cache: 3 lower entries, 4 case-sensitive entries")) << row.name;
        // Comparing the number of lines before and after catches any message of the second call,
        // whatever its text.
        auto const lines = logLines().size();
        syncWait(manager->initialize());
        EXPECT_EQ(logLines().size(), lines) << row.name << ": the second initialisation logs nothing";
    }
    // Holds for all five managers together, since the hub's requests are not cleared between rows.
    EXPECT_TRUE(fileRequests().empty()) << "everything was on disk";
}

TEST_F(StyleTTS2ManagerTest, EveryCallNeedsAnInitialisedManager)
{
    ready();
    auto const manager = makeManager();
    // Run twice, before the first initialisation and after a cleanup, because both states must
    // give the same error from each entry point.
    auto const expectNotInitialized = [&](char const* when) {
        struct Row {
            char const* name;
            std::function<void()> call;
        };
        // The empty text is listed so that a shortcut for it cannot come before the state check.
        // The clip exists and the mel has a valid size of 80 bands by one frame, so only the
        // manager's state can be the cause of the error.
        for (auto const& row : std::vector<Row> {
                 { "text", [&] { syncWait(manager->synthesize("hello", librivoxClip)); } },
                 { "empty text", [&] { syncWait(manager->synthesize("", librivoxClip)); } },
                 { "phonemes", [&] { syncWait(manager->synthesizeIpa("la", librivoxClip)); } },
                 { "ids and a file",
                     [&] {
                         syncWait(manager->synthesizeTokenIds({ 0, 43 }, librivoxClip));
                     } },
                 { "ids and a mel",
                     [&] {
                         syncWait(manager->synthesizeTokenIds({ 0, 43 }, std::vector<float>(80, 0.0F), 1));
                     } },
                 { "reference mel", [&] { manager->referenceMel(librivoxClip); } },
             }) {
            auto const error = styleError(row.call);
            EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::notInitialized) << when << ", " << row.name;
            EXPECT_STREQ(error.what(), "StyleTTS2 manager has not been initialized. Call initialize() first.");
        }
    };
    expectNotInitialized("before initialisation");
    syncWait(manager->initialize());
    syncWait(manager->cleanup());
    EXPECT_FALSE(manager->isAvailable());
    expectNotInitialized("after cleanup");
    EXPECT_TRUE(stages.of("").empty()) << "no stage ran";
}

// Rebuilds the expected result chunk by chunk with the same phonemizer and chunker the product
// code uses, then checks that each pass got its own tokens but the same mel and the same starting
// noise.
TEST_F(StyleTTS2ManagerTest, LongPhonemeStringsAreChunkedWithOneMelAndOneSeed)
{
    ready();
    auto const manager = makeManager();
    syncWait(manager->initialize());
    auto const level = designedLevel(manager->referenceMel(librivoxClip));
    // Each "la " adds three characters and the trailing blank does not count. 84 times "la " is
    // 252, and "lab" makes 255, which still fits one pass; 83 times is 249, and "lab lab" makes
    // 256, which needs two.
    auto const words = [](int la, int lab) {
        std::string text;
        for (int i = 0; i < la; ++i) {
            text += "la ";
        }
        for (int i = 0; i < lab; ++i) {
            text += "lab ";
        }
        return text;
    };
    struct Row {
        char const* name;
        std::string text;
        std::size_t passes;
    };
    for (auto const& row : std::vector<Row> {
             { "empty", "", 1 },
             { "blanks", " \n\t ", 1 },
             { "255 symbols", words(84, 1), 1 },
             { "256 symbols", words(83, 2), 2 },
             { "three chunks", words(250, 0), 3 },
         }) {
        stages.clear();
        auto const phonemes
            = StyleTTS2Phonemizer({ { "la", { "l", "a" } }, { "lab", { "l", "a", "b" } } }, {}).phonemize(row.text);
        auto chunks
            = chunkTextForSynthesis(phonemes, StyleTTS2Constants::maxPhonemeChunkChars, defaultChunkBreakCharacters());
        // With fewer than two chunks the phoneme string is taken whole. This is what makes empty
        // and blank text count as one pass instead of none.
        if (chunks.size() < 2) {
            chunks = { phonemes };
        }
        ASSERT_EQ(chunks.size(), row.passes) << row.name;
        // The fixed seed, 11, makes the run repeatable. The two zeros keep the reference style,
        // without which designedLevel would not give the level of the tones.
        auto const samples = syncWait(manager->synthesize(row.text, librivoxClip, 0.0F, 0.0F, 11));
        std::vector<float> expected;
        auto const textEncoder = stages.of("text_encoder");
        auto const refEncoder = stages.of("ref_encoder");
        auto const sampler = stages.of("fused_diffusion_sampler");
        // These sizes must be asserted and not just expected, because the loop below indexes the
        // recordings by pass.
        ASSERT_EQ(textEncoder.size(), row.passes) << row.name;
        ASSERT_EQ(sampler.size(), row.passes) << row.name;
        for (std::size_t pass = 0; pass < row.passes; ++pass) {
            // Each chunk is encoded on its own with the pad, so a text of three chunks carries
            // three pads and not one.
            auto const ids = StyleTTS2TextCleaner::encode(chunks[pass], true);
            EXPECT_EQ(textEncoder[pass].at("tokens"), floatsOf(ids)) << row.name << ", pass " << pass;
            EXPECT_EQ(refEncoder[pass].at("mel"), refEncoder[0].at("mel")) << row.name << ", pass " << pass;
            // Equal noise in each pass shows that the seed is applied afresh per chunk; a
            // generator that ran on from chunk to chunk would differ from the second pass.
            EXPECT_EQ(sampler[pass].at("noise_init"), sampler[0].at("noise_init")) << row.name << ", pass " << pass;
            auto const wave = designedWaveform(ids, level);
            expected.insert(expected.end(), wave.begin(), wave.end());
        }
        expectWaveform(samples, expected, row.name);
    }
}

// All three entry points end in the same single pass. They differ in the ids that reach the text
// encoder: phonemes are encoded with the pad, while ids given by the caller arrive exactly as they
// were passed.
TEST_F(StyleTTS2ManagerTest, ThePhonemeAndIdPathsAreOnePassWithThePadOnlyForPhonemes)
{
    ready();
    auto const manager = makeManager();
    syncWait(manager->initialize());
    auto const mel = manager->referenceMel(librivoxClip);
    auto const level = designedLevel(mel);
    struct Row {
        char const* name;
        std::function<std::vector<float>()> call;
        std::vector<std::int32_t> ids;
    };
    auto const ipa = StyleTTS2TextCleaner::encode("h\u0259lo\u028A", true);
    for (auto const& row : std::vector<Row> {
             { "phonemes", [&] { return syncWait(manager->synthesizeIpa("h\u0259lo\u028A", librivoxClip, 0, 0)); },
                 ipa },
             { "ids and a file",
                 [&] {
                     return syncWait(manager->synthesizeTokenIds({ 43, 44 }, librivoxClip, 0, 0));
                 },
                 { 43, 44 } },
             { "ids and a mel",
                 [&] {
                     // Passing the mel that referenceMel() returned must give the same level as
                     // passing the file, so one expected level serves all rows.
                     return syncWait(manager->synthesizeTokenIds({ 43, 44 }, mel.mel, mel.frames, 0, 0));
                 },
                 { 43, 44 } },
         }) {
        stages.clear();
        expectWaveform(row.call(), designedWaveform(row.ids, level), row.name);
        ASSERT_EQ(stages.of("text_encoder").size(), 1u) << row.name;
        EXPECT_EQ(stages.of("text_encoder")[0].at("tokens"), floatsOf(row.ids)) << row.name;
    }
    // The word model was not asked once, although it would have been available to each of these
    // calls.
    EXPECT_TRUE(letters.asked.empty()) << "no path phonemized";
}

TEST_F(StyleTTS2ManagerTest, ReferenceRecordingsOfAnyFormatAreReadAt24kHz)
{
    ready();
    auto const manager = makeManager();
    syncWait(manager->initialize());
    struct Row {
        char const* name;
        fs::path file;
        int frames; // about; 0: unsupportedReferenceAudio
    };
    // 47840 samples at 16 kHz become 47840 * 3 / 2 = 71760 at 24 kHz. At 300 samples per hop that
    // is 239 full hops, and the frame at the start makes 240. Multiplying first keeps the integer
    // division from losing anything before the last step.
    auto const clipFrames = 47840 * 3 / 2 / 300 + 1;
    // sox runs while this list is built, so the generated files exist before the first row is
    // tried. "1s" is one sample, whereas "1" is one second, which gives 24000 / 300 + 1 = 81
    // frames.
    for (auto const& row : std::vector<Row> {
             { "librivox at 16 kHz", librivoxClip, clipFrames },
             { "8 kHz", sox("8k.wav", std::string("'") + librivoxClip + "' -r 8000"), clipFrames },
             { "stereo 44.1 kHz", sox("stereo.wav", std::string("'") + librivoxClip + "' -r 44100 -c 2"), clipFrames },
             { "one sample", sox("one.wav", "-n -r 24000 -c 1 -b 16", "synth 1s sine 300"), 1 },
             { "a 1 kHz tone", sox("tone.wav", "-n -r 24000 -c 1", "synth 1 sine 1000"), 81 },
             { "missing", folder.path() / "absent.wav", 0 },
             { "not audio", folder.path() / "notes.wav", 0 },
         }) {
        if (row.file.filename() == "notes.wav") {
            writeFile(row.file, "these are not samples");
        }
        stages.clear();
        if (row.frames == 0) {
            auto const error = styleError([&] { syncWait(manager->synthesizeTokenIds({ 0, 43 }, row.file)); });
            EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::unsupportedReferenceAudio) << row.name;
            EXPECT_TRUE(std::string(error.what()).starts_with("StyleTTS2 reference audio could not be loaded: "))
                << error.what();
            // The recording is read before any model runs, so a bad file costs no prediction.
            EXPECT_TRUE(stages.of("").empty()) << row.name << ": no stage ran";
            continue;
        }
        auto const mel = manager->referenceMel(row.file);
        // The tolerance of one frame allows for resamplers that end a few samples earlier or
        // later.
        EXPECT_NEAR(mel.frames, row.frames, 1) << row.name;
        expectWaveform(syncWait(manager->synthesizeTokenIds({ 0, 43 }, row.file, 0, 0)),
            designedWaveform({ 0, 43 }, designedLevel(mel)), row.name);
    }
}

TEST_F(StyleTTS2ManagerTest, EmptyAndTenMinuteRecordingsAreStillReferences)
{
    ready();
    auto const manager = makeManager();
    syncWait(manager->initialize());
    // "trim 0 0" keeps zero samples, which leaves a valid file with a header and no sound.
    auto const empty = sox("empty.wav", "-n -r 24000 -c 1 -b 16", "synth 1s sine 300 trim 0 0");
    auto const emptyMel = manager->referenceMel(empty);
    ASSERT_EQ(emptyMel.frames, 1) << "nothing pads to one frame";
    expectWaveform(syncWait(manager->synthesizeTokenIds({ 0, 43 }, empty, 0, 0)),
        designedWaveform({ 0, 43 }, designedLevel(emptyMel)), "empty");
    // "repeat 200" adds 200 copies to the first, so the clip sounds 201 times, about 601 seconds.
    auto const tenMinutes = sox("long.wav", std::string("'") + librivoxClip + "'", "repeat 200");
    auto const samples = syncWait(manager->synthesizeTokenIds({ 0, 43 }, tenMinutes, 0, 0));
    // The synthesis with the empty file was recorded too, so the long recording's mel is the last
    // entry.
    auto const mel = stages.of("ref_encoder").back().at("mel");
    // One copy gives 47840 * 1.5 / 300 = 239.2 frames and 201 copies about 48079, so the recording
    // reaches the encoder in full and is not cut to some maximum length.
    EXPECT_NEAR(static_cast<double>(mel.size()) / 80, 201 * 47840 * 1.5 / 300, 2) << "ten minutes of frames";
    // Only the length is compared. It follows from the ids, so level 1 does as well as the real
    // one, and a long reference must not make the speech longer.
    EXPECT_EQ(samples.size(), designedWaveform({ 0, 43 }, 1).size());
}

TEST_F(StyleTTS2ManagerTest, CleanupEmptiesTheManagerAndANewInitialisationLoadsAgain)
{
    ready();
    auto const manager = makeManager();
    syncWait(manager->initialize());
    syncWait(manager->synthesize("la", librivoxClip));
    syncWait(manager->cleanup());
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_EQ(styleError([&] { syncWait(manager->synthesize("la", librivoxClip)); }).kind(),
        StyleTTS2Error::Kind::notInitialized);
    // Dropping the lines of the first initialisation makes the counts below belong to the second
    // one alone.
    sink->clear();
    syncWait(manager->initialize());
    EXPECT_TRUE(manager->isAvailable());
    auto const lines = logLines();
    EXPECT_EQ(std::ranges::count_if(lines, [](auto const& line) { return line.ends_with(".mlmodelc"); }), 8)
        << "the eight stages again";
    EXPECT_EQ(countLogged("Loaded Misaki lexicon cache: "), 1u);
    EXPECT_FALSE(syncWait(manager->synthesize("la", librivoxClip)).empty());
}

// The cleanup is called from inside the first chunk's decoder prediction. That chunk still
// finishes, and the state check before the second chunk turns the missing models into
// notInitialized.
TEST_F(StyleTTS2ManagerTest, ACleanupBetweenChunksFailsTheNextChunk)
{
    ready();
    auto const manager = makeManager();
    syncWait(manager->initialize());
    std::string text;
    // 100 times "la " is 299 characters without the last blank, which is more than one chunk holds
    // and less than two.
    for (int i = 0; i < 100; ++i) {
        text += "la ";
    }
    bool cleaned = false;
    // The hook refers to locals of this test, so it may run only while the body does. The flag
    // goes up before the cleanup so that the cleanup is asked for once.
    stages.after = [&](std::string const& stage) {
        if (!cleaned && stage.starts_with("decoder_upsample")) {
            cleaned = true;
            syncWait(manager->cleanup());
        }
    };
    auto const error = styleError([&] { syncWait(manager->synthesize(text, librivoxClip)); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::notInitialized);
    EXPECT_EQ(stages.of("text_encoder").size(), 1u) << "the first chunk ran, the second never started";
}

// A lexicon that cannot be fetched stops the initialisation, while one that is there but unusable
// only logs a line and leaves the words to the model.
TEST_F(StyleTTS2ManagerTest, TheLexiconUnreachableFailsAndFilteredEmptyGoesOn)
{
    installAll();
    installG2PNames();
    struct Row {
        char const* name;
        std::optional<std::string> lexicon; // on disk; none: neither on disk nor on the hub
        bool ready;
        char const* line;
    };
    for (auto const& row : std::vector<Row> {
             { "unreachable", std::nullopt, false, nullptr },
             { "filtered empty", R"({"lower": {"us": ["@", "@"]}, "caseSensitive": {"U": ["@"]}})", true,
                 "Lexicon cache load failed (Processing failed: us_lexicon_cache.json had no entries within the "
                 "allowed token set); "
                 "falling back to G2P-only path" },
             { "not JSON", "{", true, "Lexicon cache load failed (Processing failed: Failed to load lexicon cache: " },
         }) {
        sink->clear();
        // Removes the file of the row before; for the first row there is nothing to remove, which
        // is no error.
        fs::remove(defaultKokoro() / "us_lexicon_cache.json");
        if (row.lexicon) {
            installLexicon(*row.lexicon);
        }
        auto const manager = makeManager();
        if (!row.ready) {
            auto const error = styleError([&] { syncWait(manager->initialize()); });
            EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::downloadFailed) << row.name;
            EXPECT_TRUE(std::string(error.what()).find("us_lexicon_cache.json") != std::string::npos) << error.what();
            EXPECT_FALSE(manager->isAvailable()) << row.name;
            // The unreachable row must stop here, as it has no log line to count and its manager
            // cannot speak.
            continue;
        }
        syncWait(manager->initialize());
        EXPECT_TRUE(manager->isAvailable()) << row.name;
        EXPECT_EQ(countLogged(row.line), 1u) << row.name;
        letters.asked.clear();
        syncWait(manager->synthesize("US", librivoxClip));
        // Exactly one request for the whole word shows that it was not spelled out as U and S from
        // a lexicon.
        EXPECT_EQ(letters.asked, std::vector<std::string> { "US" }) << row.name << ": the model alone";
    }
}

TEST_F(StyleTTS2ManagerTest, AFailedInitialisationStartsAgainWithANewStore)
{
    installAll();
    auto const manager = makeManager();
    // No grapheme-to-phoneme files on disk or on the hub: the store loaded, the rest did not.
    auto const error = styleError([&] { syncWait(manager->initialize()); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::downloadFailed);
    EXPECT_FALSE(manager->isAvailable());
    installG2PNames();
    installSmallLexicon();
    sink->clear();
    syncWait(manager->initialize());
    EXPECT_TRUE(manager->isAvailable());
    // The log was cleared after the failure, so this line comes from the second attempt and shows
    // that the stages loaded earlier were not kept.
    EXPECT_EQ(countLogged("Loaded text_encoder_fp16.mlmodelc"), 1u) << "a new store loaded its stages";
}

} // namespace
} // namespace velquor::test

namespace velquor::test {
namespace {

// Everything from the loopback hub into an empty models folder: the stages, the CMUdict lexicon and the designed
// grapheme-to-phoneme networks, which know the one word the lexicon lacks.
TEST_F(StyleTTS2ManagerTest, EnglishTextFromAnEmptyModelsFolderIsSpokenInTheReferenceStyle)
{
    ASSERT_FALSE(fs::exists(modelsRoot()));
    // No word model and no loader are passed here, unlike in makeManager(), so `letters` and
    // `stages` stay empty in this test.
    auto const failed = styleError(
        [&] { syncWait(StyleTTS2Manager::downloadAndCreate(pool, modelsRoot(), MLComputeUnits::cpuOnly)); });
    EXPECT_EQ(failed.kind(), StyleTTS2Error::Kind::downloadFailed) << "nothing of the grapheme-to-phoneme model yet";

    auto const lexicon = folder.path() / "lexicon.json";
    auto const lexiconScript = lumora::test::sourceTree() / "tests/support/cmudict_lexicon.py";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + lexiconScript.string() + "' '" + lexicon.string() + "'").c_str()), 0);
    hub.addFile(remotePath(Repo::kokoro), "us_lexicon_cache.json", readFile(lexicon));
    auto const english = G2PTestModels::shared().folder("english");
    for (auto const& entry : fs::recursive_directory_iterator(english)) {
        auto const relative = fs::relative(entry.path(), english).string();
        // Only the networks and their vocabulary are published from this folder; the lexicon comes
        // from the script above.
        if (entry.is_regular_file() && (relative.starts_with("G2P") || relative == "g2p_vocab.json")) {
            hub.addFile(remotePath(Repo::kokoro), relative, readFile(entry.path()));
        }
    }

    auto const manager = syncWait(StyleTTS2Manager::downloadAndCreate(pool, modelsRoot(), MLComputeUnits::cpuOnly));
    ASSERT_TRUE(manager->isAvailable());
    EXPECT_TRUE(fs::exists(repoFolder() / "decoder_upsample_fp16.mlmodelc"));
    EXPECT_TRUE(fs::exists(defaultKokoro() / "G2PEncoder.mlmodelc")) << "the default folder, whatever the manager's";
    EXPECT_FALSE(fs::exists(modelsRoot() / "kokoro"));

    std::string const sentence
        = "At 3:30 pm the GPU sang 2.5 times louder than the 3rd zorblax, and US ears heard it. ";
    std::string text;
    for (int i = 0; i < 3; ++i) {
        text += sentence;
    }
    // The expected phonemes come from the lexicon the manager has just downloaded, filtered to the
    // symbols the text cleaner knows, so this must run after downloadAndCreate.
    auto const phonemes = [&] {
        auto const cache = std::make_shared<LexiconAssetCache>();
        LexiconAssetCache::TokenSet tokens;
        for (auto const& [symbol, id] : StyleTTS2TextCleaner::dictionary()) {
            tokens.insert(symbol);
        }
        syncWait(cache->ensureLoaded(defaultKokoro(), tokens));
        auto lexicons = cache->lexicons();
        return StyleTTS2Phonemizer(std::move(lexicons.word), std::move(lexicons.caseSensitive)).phonemize(text);
    }();
    // The time, decimal and ordinal as words, the diphthongs expanded, the acronym and the override word by their
    // letter names, the unknown word from the model.
    for (auto const* piece :
        { "æt θɹi θəɹdi pi ɛm", "pɔɪnt faɪv taɪmz", "ðə θəɹd", "ʤi pi ju", "zˈɔɹblæks ,", "ju ɛs ɪɹz" }) {
        EXPECT_NE(phonemes.find(piece), std::string::npos) << piece << " in " << phonemes;
    }
    auto const chunks
        = chunkTextForSynthesis(phonemes, StyleTTS2Constants::maxPhonemeChunkChars, defaultChunkBreakCharacters());
    // Three sentences are just enough for a second chunk, so the comparison below also covers the
    // joining of waveforms.
    ASSERT_EQ(chunks.size(), 2u);

    auto const level = designedLevel(manager->referenceMel(librivoxClip));
    std::vector<float> expected;
    for (auto const& chunk : chunks) {
        auto const wave = designedWaveform(StyleTTS2TextCleaner::encode(chunk, true), level);
        expected.insert(expected.end(), wave.begin(), wave.end());
    }
    expectWaveform(syncWait(manager->synthesize(text, librivoxClip, 0, 0)), expected, "the paragraph");

    auto const ipa = StyleTTS2TextCleaner::encode("zˈɔɹblæks", true);
    expectWaveform(
        syncWait(manager->synthesizeIpa("zˈɔɹblæks", librivoxClip, 0, 0)), designedWaveform(ipa, level), "phonemes");
    // These ids already contain the pad from encode(), so the id path gives the same wave as the
    // phoneme path without adding one itself.
    expectWaveform(
        syncWait(manager->synthesizeTokenIds(ipa, librivoxClip, 0, 0)), designedWaveform(ipa, level), "ids and a file");
    auto const mel = manager->referenceMel(librivoxClip);
    expectWaveform(syncWait(manager->synthesizeTokenIds({ 43, 44 }, mel.mel, mel.frames, 0, 0)),
        designedWaveform({ 43, 44 }, level), "ids and a mel");
}

} // namespace
} // namespace velquor::test

namespace velquor::test {
namespace {

// Text without words is still spoken, while text that cannot be read as characters ends in an
// error before a stage runs.
TEST_F(StyleTTS2ManagerTest, ThePhonemizersOutcomeReachesTheCaller)
{
    ready();
    auto const manager = makeManager();
    syncWait(manager->initialize());
    auto const level = designedLevel(manager->referenceMel(librivoxClip));
    auto const marks = syncWait(manager->synthesize("?!", librivoxClip, 0, 0));
    // The two marks come out of the phonemizer separated by a blank, so the expected string is "?
    // !" and not the input.
    expectWaveform(marks, designedWaveform(StyleTTS2TextCleaner::encode("? !", true), level), "punctuation only");
    stages.clear();
    // The bytes 0xFF and 0xFE cannot occur in UTF-8, so this text cannot be decoded.
    auto const error = styleError([&] { syncWait(manager->synthesize("\xff\xfe", librivoxClip)); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::phonemizationFailed);
    EXPECT_TRUE(stages.of("").empty()) << "no stage ran";
}

} // namespace
} // namespace velquor::test
