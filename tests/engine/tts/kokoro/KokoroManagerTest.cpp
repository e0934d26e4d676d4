/*
 * Drives VovoziVerManager through whole requests, from text or phonemes to samples, for its
 * English, Japanese and Mandarin variants. A test usually fills the variant's folder or serves
 * files from the loopback hub, builds a manager with makeManager and waits on its coroutines with
 * syncWait. The designed stages give each phoneme id its own tone at levels set by the voice, so
 * expectSpelled can read back from the samples which ids and which voice were spoken. Hub request
 * counts and log lines show what was fetched, kept or given up.
 */
#include "KokoroFixtures.hpp"
#include "engine/G2PTestModels.hpp"
#include "engine/HubFixture.hpp"
#include "engine/MandarinTestData.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerManager.hpp"
#include "engine/tts/mandarin/MandarinG2P.hpp"
#include "engine/tts/text/TextChunking.hpp"
#include "platform/text/Characters.hpp"
#include "runtime/SyncWait.hpp"
#include "support/WavContents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using test::KokoroStages;
using test::KokoroVoices;

// Both the files put on the hub and the paths counted by requestsFor use this name, so the two
// have to stay together.
constexpr char const* kokoroManagerRepository = "Brenmoor/kokoro-82m-coreml";

// Each reading of the uptime is one millisecond after the last, so every stage of a pass takes exactly 1 ms.
class SteppingClock final : public lumora::Clock {
public:
    // Wall time stays real; only the uptime is stepped.
    lumora::Date now() const override { return lumora::SystemClock::shared().now(); }
    std::chrono::nanoseconds uptime() const override { return std::chrono::milliseconds(++steps_); }

private:
    // Mutable because uptime() is const and still has to advance, and atomic so that readings from
    // several threads each get a step of their own.
    mutable std::atomic<long long> steps_ { 0 };
};

// A letter whose designed duration is one frame, so a pass of 510 stays under the frame cap.
constexpr char const* shortPhoneme = "h";

std::string repeatedPhonemes(std::string const& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Answers every word with its letters, so a test reads which words reached the model.
struct SpellingModel {
    // Words in the order they were asked; a test clears the list between requests to see only the
    // later ones.
    std::vector<std::string> asked;
    VovoziVerEnglishPhonemizer::WordModel model()
    {
        // The closure holds a pointer to this object, so the SpellingModel must outlive the
        // manager that is given it. The tests declare the model before the manager for that
        // reason.
        return [this](std::string const& word) -> std::optional<std::vector<std::string>> {
            asked.push_back(word);
            // The word comes back as one piece, so "hello" in the result means the model answered,
            // while "həlO" means the lexicon did.
            return std::vector<std::string> { word };
        };
    }
};

// Gives each test its own models folder and cache beside the loopback hub, and the helpers that
// put files where a download would leave them.
class KokoroManagerFixture : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        // Both variables point into the test's folder before any manager exists, so what a manager
        // keeps in a default cache lands there too and does not touch the user's own files.
        environment.set("HOME", folder.path().string());
        environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
    }

    fs::path models() const { return folder.path() / "models"; }
    fs::path variantFolder(VovoziVerVariant variant) const { return models() / folderName(repo(variant)); }
    // Lies under the XDG_CACHE_HOME set in SetUp and apart from models(): the grapheme-to-phoneme
    // networks are looked for here, not in the variant's folder.
    fs::path defaultKokoro() const { return folder.path() / "cache/velquor/Models/kokoro"; }

    // The designed stages, the vocabulary and the default voice (a real pack) where a finished download leaves them.
    void install(VovoziVerVariant variant)
    {
        // The copies below do not overwrite, so the variant's folder has to be empty or absent
        // when this is called.
        auto const to = variantFolder(variant);
        KokoroStages::shared().install(to);
        switch (variant) {
        case VovoziVerVariant::english:
            // The English voice lies at the top of its folder, those of the other two variants in
            // "voices".
            fs::copy(KokoroVoices::shared().file("af_heart"), to / "af_heart.bin");
            break;
        case VovoziVerVariant::japanese:
            fs::create_directories(to / "voices");
            fs::copy(KokoroVoices::shared().file("jf_alpha"), to / "voices/jf_alpha.bin");
            break;
        case VovoziVerVariant::mandarin:
            fs::create_directories(to / "voices");
            // The pack of zf_xiaoni is stored under the name of the default voice, which is why
            // tests that speak as zf_001 take their expected levels from zf_xiaoni.
            fs::copy(KokoroVoices::shared().file("zf_xiaoni"), to / "voices/zf_001.bin");
            // The polyphone bundle is part of the Mandarin set; the real one comes with installMandarinText.
            fs::create_directories(to / "g2pw");
            // A stage bundle merely fills the place. Without "vocab.txt" and
            // "POLYPHONIC_CHARS.txt" beside it the pipeline comes up with g2pw=off, as the row "no
            // polyphone files" further down expects.
            fs::copy(KokoroStages::shared().folder() / "KokoroTail.mlmodelc", to / "g2pw/g2pw.mlmodelc",
                fs::copy_options::recursive);
            break;
        }
    }

    // The real pinyin dictionaries, and when asked the real jieba tables and the designed polyphone files.
    void installMandarinText(bool jieba, bool g2pw)
    {
        // Comes after install(), since it replaces the polyphone bundle that install() put there.
        auto const& data = test::MandarinTestData::shared();
        auto const to = variantFolder(VovoziVerVariant::mandarin);
        fs::create_directories(to / "g2p");
        // Overwriting lets a test damage a dictionary and call this again to restore it. The jieba
        // tables are copied without that option, so they can be asked for only once per folder.
        for (auto const* name : { "pinyin_single.bin", "pinyin_phrases.bin" })
            fs::copy(data.dictFolder() / name, to / "g2p" / name, fs::copy_options::overwrite_existing);
        if (jieba) {
            for (auto const* name : { "jieba_hmm_start.bin", "jieba_hmm_trans.bin", "jieba_hmm_emit.bin" })
                fs::copy(data.jiebaFolder() / name, to / "g2p" / name);
        }
        if (g2pw) {
            // The whole folder goes first; otherwise the files of the stage bundle from install()
            // would be in the way of the designed polyphone bundle of the same name.
            fs::remove_all(to / "g2pw");
            fs::create_directories(to / "g2pw");
            for (auto const* name : { "vocab.txt", "POLYPHONIC_CHARS.txt", "g2pw.mlmodelc" })
                fs::copy(data.g2pwFolder() / name, to / "g2pw" / name, fs::copy_options::recursive);
        }
    }

    // Builds the lexicon from CMUdict with a script and offers it on the hub. Until this is called
    // a request for the lexicon finds nothing, which some tests use on purpose.
    void serveLexicon()
    {
        auto const script = lumora::test::sourceTree() / "tests/support/cmudict_lexicon.py";
        auto const file = folder.path() / "lexicon.json";
        // A failed assertion leaves only this helper, not the test that called it, so the test
        // then goes on without a lexicon on the hub.
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'").c_str()), 0);
        hub.addFile(kokoroManagerRepository, "us_lexicon_cache.json", test::readFile(file));
    }

    // An empty `voice` leaves the variant's default, such as "af_heart" for English. An empty
    // `wordModel` leaves unknown English words to the networks the manager loads itself, which
    // only the test starting from an empty models folder relies on.
    std::unique_ptr<VovoziVerManager> makeManager(VovoziVerVariant variant,
        VovoziVerEnglishPhonemizer::WordModel wordModel = {}, std::optional<std::string> voice = {})
    {
        return std::make_unique<VovoziVerManager>(variant, std::move(voice), models(), VovoziVerComputeUnits::cpuOnly(),
            nullptr, pool, steppingClock, std::move(wordModel));
    }

    // Counts the requests for one file of the repository, so a count that stays the same shows
    // that a later call used what was already there.
    std::size_t requestsFor(std::string const& path) const
    {
        return hub.requestsFor(std::string("/") + kokoroManagerRepository + "/resolve/main/" + path).size();
    }

    // Searches the whole log, so a line written by an earlier step of the same test counts as
    // well.
    bool logged(std::string const& text) const
    {
        auto const lines = logLines();
        return std::ranges::any_of(lines, [&](auto const& line) { return line.find(text) != std::string::npos; });
    }

    // The ids of the phonemes, and the real voice's row for their length.
    static std::vector<std::int32_t> idsOf(VovoziVerManager const& manager, std::string const& phonemes)
    {
        // Reads the vocabulary of the manager's store, so the tests call it after a request has
        // loaded the store. The result has two ids more than the characters it knows: "ho" gives
        // four.
        return manager.store().vocabulary().encode(phonemes);
    }

    // The largest absolute 16-bit sample. Full scale is 32767, so a peak over 32000 shows that the
    // levels were raised, and one below it that they were left as the stages made them.
    std::int16_t wavPeak(VovoziVerManager::Bytes const& bytes)
    {
        auto const file = folder.path() / "out.wav";
        test::writeFile(file, std::string(bytes.begin(), bytes.end()));
        auto const wav = lumora::test::WavContents::read(file);
        std::int16_t peak = 0;
        for (auto const sample : wav.samples)
            peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(sample)));
        return peak;
    }

    // A member, so it outlives the managers, which are locals of the test bodies.
    SteppingClock steppingClock;
};

// Adds nothing; it and KokoroMandarinStore only give two suites the same helpers under their own
// names.
class KokoroManager : public KokoroManagerFixture { };

// Runs `work` and expects a VovoziVerError of this kind. An empty `text` leaves the message
// unchecked. An exception of another type is not caught here and fails the test by escaping it.
void expectKokoroError(auto work, VovoziVerError::Kind kind, std::string const& text = {})
{
    try {
        work();
        ADD_FAILURE() << "no error";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        if (!text.empty()) {
            EXPECT_EQ(error.text(), text);
        }
    }
}

TEST_F(KokoroManager, TheJapaneseManagerSpeaksOnlyPhonemesAndLeavesItsLevelsAlone)
{
    install(VovoziVerVariant::japanese);
    auto const manager = makeManager(VovoziVerVariant::japanese);
    std::string const message
        = "Japanese variant has no text G2P frontend; call synthesizeFromPhonemes(_:voice:speed:) "
          "with pre-computed IPA (see #698).";
    auto const kind = VovoziVerError::Kind::inputProcessingFailed;
    // All three ways in from text are refused, and Latin letters no less than kana, so the refusal
    // does not depend on the script of the input.
    expectKokoroError([&] { lumora::syncWait(manager->phonemes("こんにちは")); }, kind, message);
    expectKokoroError([&] { lumora::syncWait(manager->synthesize("こんにちは")); }, kind, message);
    expectKokoroError([&] { lumora::syncWait(manager->synthesizeDetailed("konnichiwa")); }, kind, message);

    auto const phonemes = std::string("koɲɲiʨiwa");
    auto const result = lumora::syncWait(manager->synthesizeFromPhonemesDetailed(phonemes));
    auto const ids = idsOf(*manager, phonemes);
    // The voice's row goes by the number of characters, hence the two extra ids are taken off: 9
    // characters give 11 ids and row 9.
    test::expectSpelled(
        result, ids, VovoziVerVoicePack::load(KokoroVoices::shared().file("jf_alpha")).slice(ids.size() - 2));
    // English and Mandarin speech peaks above 32000 in the tests below; here the WAV keeps the
    // level of the samples.
    EXPECT_LT(wavPeak(lumora::syncWait(manager->synthesizeFromPhonemes(phonemes))), 32000);
}

TEST_F(KokoroManager, MandarinTextWithoutHanCharactersIsSpokenAsPhonemes)
{
    install(VovoziVerVariant::mandarin);
    installMandarinText(false, false);
    auto const manager = makeManager(VovoziVerVariant::mandarin);
    // The whole string comes back unchanged, even the tone digit and the emoji. Characters are
    // dropped later, when the phonemes are turned into ids.
    EXPECT_EQ(lumora::syncWait(manager->phonemes("ㄋㄧ↓ hao3 😀")), "ㄋㄧ↓ hao3 😀");
    auto const result = lumora::syncWait(manager->synthesizeDetailed("ㄋㄧ↓ 😀ho"));
    // Characters the vocabulary lacks are dropped; the voice's row is that of the string's length.
    auto const ids = idsOf(*manager, "ㄋㄧ↓ 😀ho");
    // Seven characters, less the emoji the vocabulary lacks, plus the two extra ids make 8. The
    // row is still 7, because the emoji counts towards the length.
    EXPECT_EQ(ids.size(), 8u);
    test::expectSpelled(result, ids, VovoziVerVoicePack::load(KokoroVoices::shared().file("zf_xiaoni")).slice(7));
    EXPECT_GT(wavPeak(lumora::syncWait(manager->synthesize("ㄋㄧ↓"))), 32000);
}

TEST_F(KokoroManager, MandarinTextWithOneHanCharacterGoesThroughThePipelineWhole)
{
    install(VovoziVerVariant::mandarin);
    installMandarinText(true, true);
    auto const manager = makeManager(VovoziVerVariant::mandarin);
    std::string const text = "ni3 好 2024";
    // The store refuses to give out its pipeline before the first load, so the load has to come
    // first.
    lumora::syncWait(manager->store().loadIfNeeded());
    auto const pipeline = lumora::syncWait(manager->store().mandarinG2PPipeline());
    auto const expected = lumora::syncWait(pipeline->phonemize(text));
    EXPECT_EQ(lumora::syncWait(manager->phonemes(text)), expected);
    // Without this the comparison above would also hold if both sides had handed the text back
    // untouched.
    EXPECT_NE(expected, text);
}

// Mandarin text without Han characters reaches the chunker unchanged, so each row's phonemes are exactly the text.
TEST_F(KokoroManager, LongPhonemesArePassesOfAtMost510Characters)
{
    install(VovoziVerVariant::mandarin);
    auto const manager = makeManager(VovoziVerVariant::mandarin);
    auto const pass = [&](std::string const& phonemes) {
        return lumora::syncWait(manager->synthesizeFromPhonemesDetailed(phonemes));
    };
    // `text` is spoken in one call; `passes` are the phoneme strings it should be cut into, each
    // then spoken alone for comparison.
    struct Row {
        char const* name;
        std::string text;
        std::vector<std::string> passes;
    };
    // The full stop is character 450 of 900. The cut is expected right after it, giving 450 and
    // 450, and not at the limit, which would give 510 and 390.
    auto const half = repeatedPhonemes(shortPhoneme, 449) + ".";
    auto const rest = repeatedPhonemes(shortPhoneme, 450);
    // A string of 511 without a break is cut hard at 510 and leaves a pass of one character. The
    // last row has 514 characters with its blanks, but these are trimmed before the length counts,
    // so it stays a single pass.
    for (auto const& row : {
             Row { "510 characters", repeatedPhonemes(shortPhoneme, 510), { repeatedPhonemes(shortPhoneme, 510) } },
             Row { "900 with a full stop in the middle", half + rest, { half, rest } },
             Row { "511 characters", repeatedPhonemes(shortPhoneme, 511),
                 { repeatedPhonemes(shortPhoneme, 510), repeatedPhonemes(shortPhoneme, 1) } },
             Row { "510 between blanks", "  " + repeatedPhonemes(shortPhoneme, 510) + " \n",
                 { repeatedPhonemes(shortPhoneme, 510) } },
         }) {
        SCOPED_TRACE(row.name);
        auto const joined = lumora::syncWait(manager->synthesizeDetailed(row.text));
        // The sum of the single passes: samples end to end, tokens and frames added. Each pass is
        // spoken with the voice's row for its own length, so a wrong cut shows in the samples too.
        VovoziVerSynthesisResult expected;
        for (auto const& phonemes : row.passes) {
            auto const one = pass(phonemes);
            expected.samples.insert(expected.samples.end(), one.samples.begin(), one.samples.end());
            expected.encoderTokens += one.encoderTokens;
            expected.acousticFrames += one.acousticFrames;
            // Seven stages at one step of the clock each.
            EXPECT_EQ(one.timings.totalMs(), 7.0);
        }
        EXPECT_EQ(joined.samples, expected.samples);
        EXPECT_EQ(joined.encoderTokens, expected.encoderTokens);
        EXPECT_EQ(joined.acousticFrames, expected.acousticFrames);
        EXPECT_EQ(joined.sampleRate, 24000);
        // Timings add up over the passes: two passes take 14 ms in all, 2 ms of them in the
        // vocoder.
        EXPECT_EQ(joined.timings.totalMs(), 7.0 * static_cast<double>(row.passes.size()));
        EXPECT_EQ(joined.timings.vocoder, static_cast<double>(row.passes.size()));
    }
}

TEST_F(KokoroManager, PhonemeInputOver510FailsOnceTheVoiceIsLoaded)
{
    install(VovoziVerVariant::mandarin);
    auto const manager = makeManager(VovoziVerVariant::mandarin);
    // The models are loaded before the voice is even on the hub, so the request for zf_002 further
    // down can only come from the synthesis call.
    lumora::syncWait(manager->store().loadIfNeeded());
    hub.addFile(kokoroManagerRepository, "ANE-zh/voices/zf_002.bin", KokoroVoices::shared().bytes("zf_xiaobei"));
    try {
        lumora::syncWait(manager->synthesizeFromPhonemes(repeatedPhonemes(shortPhoneme, 511), "zf_002"));
        ADD_FAILURE() << "spoke 511 characters";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(error.kind(), VovoziVerError::Kind::phonemeSequenceTooLong);
        // The error carries the number of characters, not of ids, which would be two more.
        EXPECT_EQ(error.have(), 511);
    }
    // The voice was fetched and stored although the input is too long, so the length is checked
    // after the voice is loaded.
    EXPECT_EQ(requestsFor("ANE-zh/voices/zf_002.bin"), 1u);
    EXPECT_TRUE(fs::exists(variantFolder(VovoziVerVariant::mandarin) / "voices/zf_002.bin"));
    // No chunks is not an error: the result is empty but still names its sample rate.
    auto const empty = lumora::syncWait(manager->synthesizeChunks({}));
    EXPECT_TRUE(empty.samples.empty());
    EXPECT_EQ(empty.sampleRate, 24000);
    EXPECT_EQ(empty.encoderTokens, 0);
}

TEST_F(KokoroManager, ACallWithoutAVoiceUsesTheDefaultOfTheMoment)
{
    install(VovoziVerVariant::mandarin);
    auto const manager = makeManager(VovoziVerVariant::mandarin);
    EXPECT_EQ(manager->defaultVoice(), "zf_001");
    EXPECT_EQ(makeManager(VovoziVerVariant::english)->defaultVoice(), "af_heart");
    // A voice given to the constructor replaces the variant's default. Its file is not needed yet:
    // none is installed here.
    EXPECT_EQ(makeManager(VovoziVerVariant::japanese, {}, "jf_nezumi")->defaultVoice(), "jf_nezumi");
    // Each voice name is backed by a different real pack, so the levels measured in the samples
    // tell which one was used.
    hub.addFile(kokoroManagerRepository, "ANE-zh/voices/zf_002.bin", KokoroVoices::shared().bytes("zf_xiaobei"));
    hub.addFile(kokoroManagerRepository, "ANE-zh/voices/zf_003.bin", KokoroVoices::shared().bytes("zf_xiaoxiao"));
    // `real` is the pack whose levels are expected, `voice` the name passed to the call. "ho" has
    // two characters, hence row 2.
    auto const spoken = [&](char const* real, std::optional<std::string> voice) {
        auto const result = lumora::syncWait(manager->synthesizeDetailed("ho", std::move(voice)));
        test::expectSpelled(
            result, idsOf(*manager, "ho"), VovoziVerVoicePack::load(KokoroVoices::shared().file(real)).slice(2));
    };
    spoken("zf_xiaoni", std::nullopt);
    manager->setDefaultVoice("zf_002");
    spoken("zf_xiaobei", std::nullopt);
    // A voice named in a call holds for that call alone; the default stays zf_002, as the next two
    // lines check.
    spoken("zf_xiaoxiao", "zf_003");
    EXPECT_EQ(manager->defaultVoice(), "zf_002");
    spoken("zf_xiaobei", std::nullopt);
}

TEST_F(KokoroManager, WithoutALexiconEnglishSpeaksThroughTheModelAndTriesAgainLater)
{
    install(VovoziVerVariant::english);
    SpellingModel model;
    auto const manager = makeManager(VovoziVerVariant::english, model.model());
    // Words are lowercased before they are looked up, so the model is asked for "hello", while
    // comma and full stop pass through.
    EXPECT_EQ(lumora::syncWait(manager->phonemes("Hello, world.")), "hello, world.");
    EXPECT_TRUE(logged("English lexicon cache unavailable ("));
    EXPECT_EQ(model.asked, (std::vector<std::string> { "hello", "world" }));

    // The failed download must not be remembered: the same manager asks again and from now on
    // finds both words in the lexicon.
    serveLexicon();
    model.asked.clear();
    EXPECT_EQ(lumora::syncWait(manager->phonemes("Hello, world.")), "həlO, wəɹld.");
    EXPECT_TRUE(model.asked.empty());
    // One request that failed and one that succeeded. The third call below adds none, as the
    // lexicon is now kept.
    EXPECT_EQ(requestsFor("us_lexicon_cache.json"), 2u);
    EXPECT_EQ(lumora::syncWait(manager->phonemes("hello")), "həlO");
    EXPECT_EQ(requestsFor("us_lexicon_cache.json"), 2u);
}

TEST_F(KokoroManager, ALexiconThatCannotBeReadLeavesTheModelAndIsNotKept)
{
    install(VovoziVerVariant::english);
    // The file downloads and is valid JSON, yet it is refused as a lexicon. This logs another line
    // than a failed download, which says "lexicon cache unavailable".
    hub.addFile(kokoroManagerRepository, "us_lexicon_cache.json", "{\"lower\": {\"hello\": [\"@@\"]}}");
    SpellingModel model;
    auto const manager = makeManager(VovoziVerVariant::english, model.model());
    EXPECT_EQ(lumora::syncWait(manager->phonemes("hello.")), "hello.");
    EXPECT_TRUE(logged("English lexicon unavailable ("));
    EXPECT_TRUE(logged("); using BART G2P only"));
    // A phonemizer built without its lexicon is handed out but not kept, so each call builds
    // another. Holding on to `first` ensures that the second cannot have the same address.
    auto const first = lumora::syncWait(manager->englishPhonemizerIfNeeded());
    EXPECT_NE(first, lumora::syncWait(manager->englishPhonemizerIfNeeded()));
    // It still works: no words, but the allowed punctuation is there, so the full stop above
    // survived.
    EXPECT_TRUE(first->wordToPhonemes().empty());
    EXPECT_TRUE(first->allowedPunctuation().contains("."));
}

TEST_F(KokoroManager, ACustomLexiconRebuildsThePhonemizer)
{
    install(VovoziVerVariant::english);
    serveLexicon();
    SpellingModel model;
    auto const manager = makeManager(VovoziVerVariant::english, model.model());
    EXPECT_EQ(lumora::syncWait(manager->phonemes("hello world")), "həlO wəɹld");
    auto const built = lumora::syncWait(manager->englishPhonemizerIfNeeded());
    EXPECT_EQ(built, lumora::syncWait(manager->englishPhonemizerIfNeeded()));
    // The custom entry wins over the downloaded one and also matches "Hello" with a capital, while
    // "world" keeps its reading from the lexicon.
    manager->setEnglishCustomLexicon({ { "hello", "hɛˈlO" } });
    EXPECT_EQ(lumora::syncWait(manager->phonemes("Hello world")), "hɛˈlO wəɹld");
    EXPECT_NE(built, lumora::syncWait(manager->englishPhonemizerIfNeeded()));
    // The rebuild reads the lexicon already fetched instead of asking the hub again.
    EXPECT_EQ(requestsFor("us_lexicon_cache.json"), 1u);
}

TEST_F(KokoroManager, EnglishInputWithoutPhonemesFailsNamingIt)
{
    install(VovoziVerVariant::english);
    serveLexicon();
    SpellingModel model;
    auto const manager = makeManager(VovoziVerVariant::english, model.model());
    struct Row {
        char const* name;
        std::string text;
        std::string message;
    };
    // Blank input has a message of its own; other input is quoted in full. For invalid UTF-8 only
    // the kind of error is checked, since an empty message here means any.
    for (auto const& row : { Row { "blanks", " \n\t ", "(empty input)" },
             Row { "punctuation the vocabulary lacks", "#%&", "produced no phonemes for input '#%&'" },
             Row { "emoji only", "😀", "produced no phonemes for input '😀'" },
             Row { "invalid UTF-8", "\xff\xfe", "" } }) {
        SCOPED_TRACE(row.name);
        expectKokoroError([&] { lumora::syncWait(manager->synthesize(row.text)); },
            VovoziVerError::Kind::inputProcessingFailed, row.message);
    }
    // A number past 64 bits stays digits after normalising, and goes to the model whole.
    lumora::syncWait(manager->phonemes("123456789012345678901234567890"));
    EXPECT_EQ(model.asked.back(), "123456789012345678901234567890");
}

TEST_F(KokoroManager, PreloadingAnUnknownVoiceFailsAndLeavesTheModelsLoaded)
{
    install(VovoziVerVariant::japanese);
    auto const manager = makeManager(VovoziVerVariant::japanese);
    try {
        // The first voice is installed; the second is neither on disk nor on the hub.
        lumora::syncWait(manager->initialize({ "jf_alpha", "jf_nobody" }));
        ADD_FAILURE() << "preloaded an unknown voice";
    } catch (std::exception const& error) {
        EXPECT_NE(std::string(error.what()).find("jf_nobody"), std::string::npos) << error.what();
    }
    // Models are loaded before the voices, so a voice that fails leaves the manager ready for
    // requests.
    EXPECT_TRUE(manager->isAvailable());
    // A voice name cannot reach outside the variant's folder.
    EXPECT_ANY_THROW(lumora::syncWait(manager->synthesizeFromPhonemes("ho", "../x")));
    // The two places are the same unless the variant's folder name has more than one part.
    EXPECT_FALSE(fs::exists(models() / "x.bin"));
    EXPECT_FALSE(fs::exists(variantFolder(VovoziVerVariant::japanese).parent_path() / "x.bin"));
}

TEST_F(KokoroManager, CleanupUnloadsAndTheNextRequestLoadsAgain)
{
    install(VovoziVerVariant::english);
    serveLexicon();
    SpellingModel model;
    auto const manager = makeManager(VovoziVerVariant::english, model.model());
    lumora::syncWait(manager->synthesize("hello"));
    // Held past the cleanup, so that the comparison at the end sees two objects that are both
    // alive.
    auto const built = lumora::syncWait(manager->englishPhonemizerIfNeeded());
    EXPECT_TRUE(manager->isAvailable());
    lumora::syncWait(manager->cleanup());
    EXPECT_FALSE(manager->isAvailable());
    auto const wav = lumora::syncWait(manager->synthesize("hello"));
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_GT(wavPeak(wav), 32000);
    EXPECT_NE(built, lumora::syncWait(manager->englishPhonemizerIfNeeded()));
    // Cleanup drops what is in memory, not the files: the new phonemizer is built from the lexicon
    // already on disk.
    EXPECT_EQ(requestsFor("us_lexicon_cache.json"), 1u);
}

} // namespace
} // namespace velquor

namespace velquor {
namespace {

class KokoroMandarinStore : public KokoroManagerFixture { };

// The two refusals have different kinds: the wrong variant is an input error, while a Mandarin
// store that was never loaded reports modelNotLoaded. Neither may start a download, which the
// empty request list checks.
TEST_F(KokoroMandarinStore, IsRefusedOnAnotherVariantAndBeforeTheFirstLoad)
{
    auto const english = makeManager(VovoziVerVariant::english);
    expectKokoroError([&] { lumora::syncWait(english->store().mandarinG2PPipeline()); },
        VovoziVerError::Kind::inputProcessingFailed, "Mandarin G2P requested on a non-mandarin store");
    auto const mandarin = makeManager(VovoziVerVariant::mandarin);
    expectKokoroError([&] { lumora::syncWait(mandarin->store().mandarinG2PPipeline()); },
        VovoziVerError::Kind::modelNotLoaded, "Mandarin G2P (repo not initialized)");
    EXPECT_TRUE(hub.requests().empty());
}

TEST_F(KokoroMandarinStore, LeavesOutTheSegmenterAndThePolyphoneModelItCannotHave)
{
    struct Row {
        char const* name;
        // Whether the jieba tables and the polyphone files are installed. The pinyin dictionaries
        // are there in every row, since no pipeline can be built without them.
        bool jieba;
        bool g2pw;
        char const* damaged; // a file of the variant folder cut short
        // The end of the line logged when the pipeline is built; the expected parts of the
        // pipeline are read from it as well.
        char const* line;
        // Logged when a file is there but cannot be used; null where the row expects no particular
        // warning.
        char const* warning;
    };
    for (auto const& row : {
             Row { "everything", true, true, nullptr, "jieba=true, g2pw=on)", nullptr },
             Row { "no segmentation tables", false, true, nullptr, "jieba=false, g2pw=on)", nullptr },
             Row { "a truncated segmentation table", true, true, "g2p/jieba_hmm_start.bin", "jieba=false, g2pw=on)",
                 "Jieba HMM tables failed to parse (" },
             Row { "no polyphone files", true, false, nullptr, "jieba=true, g2pw=off)", nullptr },
             Row { "an empty polyphone vocabulary", true, true, "g2pw/vocab.txt", "jieba=true, g2pw=off)",
                 "g2pW load failed (" },
         }) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty folder, because install() does not overwrite and a damaged
        // file must not reach the next row.
        fs::remove_all(models());
        install(VovoziVerVariant::mandarin);
        installMandarinText(row.jieba, row.g2pw);
        if (row.damaged)
            test::writeFile(variantFolder(VovoziVerVariant::mandarin) / row.damaged, "abc");
        auto const manager = makeManager(VovoziVerVariant::mandarin);
        lumora::syncWait(manager->store().loadIfNeeded());
        // Taken before the pipeline is built, to check below that building it wrote to the log, as
        // earlier rows may have left a line with the same ending.
        auto const lines = logLines().size();
        auto const pipeline = lumora::syncWait(manager->store().mandarinG2PPipeline());
        // A pipeline lacking one of its optional parts is still kept, so the second call returns
        // the same one.
        EXPECT_EQ(pipeline, lumora::syncWait(manager->store().mandarinG2PPipeline()));
        auto const& data = test::MandarinTestData::shared();
        EXPECT_TRUE(logged("Loaded Mandarin G2P (phrases=" + std::to_string(data.dict()->phrases().size())
            + ", singles=" + std::to_string(data.dict()->singles().size()) + ", " + row.line));
        // For "jieba=false, g2pw=on)" this expects no segmenter tables but a polyphone model, so
        // the log line and the pipeline must agree.
        EXPECT_EQ(pipeline->jiebaHmm() != nullptr, std::string(row.line).starts_with("jieba=true"));
        EXPECT_EQ(pipeline->g2pw() != nullptr, std::string(row.line).ends_with("on)"));
        if (row.warning) {
            EXPECT_TRUE(logged(row.warning));
        }
        EXPECT_GT(logLines().size(), lines);
        // Whatever was left out, the text still gets phonemes. Which readings it gets is not
        // checked here.
        EXPECT_FALSE(lumora::syncWait(pipeline->phonemize("银行行长")).empty());
    }
}

TEST_F(KokoroMandarinStore, MissingDictionariesKeepNoPipeline)
{
    install(VovoziVerVariant::mandarin);
    installMandarinText(false, false);
    // One byte in place of the phrase dictionary. Unlike the optional parts above, the pipeline
    // cannot do without this file, so the request fails.
    test::writeFile(variantFolder(VovoziVerVariant::mandarin) / "g2p/pinyin_phrases.bin", "\x05");
    auto const manager = makeManager(VovoziVerVariant::mandarin);
    EXPECT_ANY_THROW(lumora::syncWait(manager->synthesize("你好")));
    // Restores the dictionary under the same manager. The next call succeeds only because the
    // failure was not kept.
    installMandarinText(false, false);
    EXPECT_FALSE(lumora::syncWait(manager->synthesize("你好")).empty());
}

TEST_F(KokoroMandarinStore, ACustomLexiconReachesThePipelineBuiltBeforeOrAfter)
{
    install(VovoziVerVariant::mandarin);
    installMandarinText(true, false);
    auto const manager = makeManager(VovoziVerVariant::mandarin);
    auto const lexicon = [](char const* text) { return MandarinCustomLexicon::parse(text); };
    // Set before any pipeline exists, so it has to be handed over when the first request builds
    // one; the second lexicon is set on the pipeline already built.
    manager->setMandarinCustomLexicon(lexicon("你好 ni2 hao2\n"));
    auto const before = lumora::syncWait(manager->phonemes("你好"));
    manager->setMandarinCustomLexicon(lexicon("你好 ni1 hao1\n"));
    auto const after = lumora::syncWait(manager->phonemes("你好"));
    // An empty lexicon takes the custom reading away. The two readings set above differ from each
    // other and from the dictionary's, so the three results tell which lexicon was in force.
    manager->setMandarinCustomLexicon(MandarinCustomLexicon());
    auto const plain = lumora::syncWait(manager->phonemes("你好"));
    EXPECT_NE(before, after);
    EXPECT_NE(after, plain);
    EXPECT_NE(before, plain);
    lumora::syncWait(manager->cleanup());
    // The empty lexicon set last is what the store holds after the cleanup, not an earlier one.
    EXPECT_EQ(manager->store().mandarinCustomLexicon()->count(), 0u);
    // Cleanup drops the pipeline but not the custom lexicon, so the one built for the next request
    // reads the word as at the start.
    manager->setMandarinCustomLexicon(lexicon("你好 ni2 hao2\n"));
    lumora::syncWait(manager->cleanup());
    EXPECT_EQ(lumora::syncWait(manager->phonemes("你好")), before);
}

} // namespace
} // namespace velquor

namespace velquor {
namespace {

// Everything from the loopback hub into an empty models folder: the variant, the CMUdict lexicon and the designed
// grapheme-to-phoneme networks, which know the one word the lexicon lacks.
TEST_F(KokoroManager, EnglishTextFromAnEmptyModelsFolderIsSpokenInTwoPasses)
{
    test::serveKokoroVariant(hub, kokoroManagerRepository, "ANE", "af_heart.bin", "af_heart");
    serveLexicon();
    auto const english = test::G2PTestModels::shared().folder("english");
    // These files belong at the top of the repository, not in the variant's folder "ANE". The walk
    // is recursive because each network is a bundle, a folder whose files are served one by one.
    for (auto const& entry : fs::recursive_directory_iterator(english)) {
        auto const relative = fs::relative(entry.path(), english).string();
        if (entry.is_regular_file() && (relative.starts_with("G2P") || relative == "g2p_vocab.json"))
            hub.addFile(kokoroManagerRepository, relative, test::readFile(entry.path()));
    }

    auto const manager = makeManager(VovoziVerVariant::english);
    lumora::syncWait(manager->initialize());
    // The networks went to the default cache, although the manager was given another models
    // folder.
    EXPECT_TRUE(fs::exists(defaultKokoro() / "G2PEncoder.mlmodelc"));

    std::string const sentence = "At 3:30 pm the GPU ran 2.5 times faster on the 3rd zorblax. ";
    std::string text;
    for (int i = 0; i < 7; ++i)
        text += sentence;
    auto const phonemes = lumora::syncWait(manager->phonemes(text));
    // Time, decimal and ordinal as words from the lexicon, the acronym by its letter names, the unknown word from
    // the model.
    for (auto const* piece : { "æt θɹi θəɹdi pi ɛm", "pYnt fIv", "ðə θəɹd", "ʤi pi ju", "zˈɔɹblæks." })
        EXPECT_NE(phonemes.find(piece), std::string::npos) << piece << " in " << phonemes;

    // Cuts the phonemes with the limit and break characters the manager is expected to use, to
    // learn where each pass begins. Seven sentences are too long for one pass and fit in two.
    auto const chunks
        = chunkTextForSynthesis(phonemes, VovoziVerConstants::maxPhonemeLength, synthesisBreakCharacters());
    ASSERT_EQ(chunks.size(), 2u);
    auto const result = lumora::syncWait(manager->synthesizeDetailed(text));
    auto const& stages = KokoroStages::shared();
    // Moves through the joined samples from pass to pass. Each pass is as long as the designed
    // durations of its ids, in frames, times the samples per frame.
    std::size_t offset = 0;
    for (auto const& chunk : chunks) {
        auto const ids = idsOf(*manager, chunk);
        int frames = 0;
        for (auto const id : ids)
            frames += stages.durations()[id];
        // expectSpelled checks a whole result, its length included, so each pass is cut out into a
        // result of its own.
        VovoziVerSynthesisResult pass;
        auto const end = offset + static_cast<std::size_t>(frames * stages.samplesPerFrame());
        ASSERT_LE(end, result.samples.size());
        pass.samples.assign(result.samples.begin() + offset, result.samples.begin() + end);
        pass.acousticFrames = frames;
        // The row is the chunk's count of characters, not bytes: "θ" is one character but two
        // bytes in UTF-8.
        test::expectSpelled(pass, ids,
            VovoziVerVoicePack::load(KokoroVoices::shared().file("af_heart"))
                .slice(static_cast<long long>(lumora::text::CharacterView(chunk).count())));
        offset = end;
    }
    // The passes follow each other without a gap, and nothing comes after the last.
    EXPECT_EQ(offset, result.samples.size());
    auto const wav = lumora::syncWait(manager->synthesize(text));
    EXPECT_GT(wavPeak(wav), 32000);
}

} // namespace
} // namespace velquor

namespace velquor {
namespace {

// The fixture sentences through the Mandarin manager: its phonemes are those of the front end built from the same
// real tables and designed polyphone model, and the samples spell them in the voice named.
TEST_F(KokoroManager, MandarinFixtureSentencesAreSpokenAsTheFrontEndReadsThem)
{
    install(VovoziVerVariant::mandarin);
    installMandarinText(true, true);
    hub.addFile(kokoroManagerRepository, "ANE-zh/voices/ff_siwis.bin", KokoroVoices::shared().bytes("ff_siwis"));
    auto const& data = test::MandarinTestData::shared();
    // Built directly from the test data, apart from the manager and its files, so it gives an
    // independent expectation.
    MandarinG2P const frontEnd(data.dict(), data.hmm(), data.g2pw());
    auto const manager = makeManager(VovoziVerVariant::mandarin);
    auto const sentences = test::MandarinTestData::sentences();
    ASSERT_GE(sentences.size(), 6u);
    for (std::size_t turn = 0; turn < 6; ++turn) {
        // Spreads six turns over all the sentences: with 20 of them the step is 3, giving 0, 3, 6,
        // 9, 12 and 15. The check above for at least six keeps the step from being 0, which would
        // repeat the first sentence.
        auto const index = turn * (sentences.size() / 6);
        auto const& sentence = sentences[index];
        SCOPED_TRACE(sentence);
        auto const expected = lumora::syncWait(frontEnd.phonemize(sentence));
        ASSERT_EQ(lumora::syncWait(manager->phonemes(sentence)), expected);
        // Alternates between the installed default voice and one that is only on the hub, so
        // consecutive requests have to switch voices.
        auto const voice = turn % 2 == 0 ? "zf_001" : "ff_siwis";
        auto const result = lumora::syncWait(manager->synthesizeDetailed(sentence, std::string(voice)));
        auto const ids = idsOf(*manager, expected);
        // One row of the voice is expected for the whole sentence, so this holds for sentences
        // whose phonemes fit in a single pass of 510 characters.
        test::expectSpelled(result, ids,
            VovoziVerVoicePack::load(KokoroVoices::shared().file(turn % 2 == 0 ? "zf_xiaoni" : "ff_siwis"))
                .slice(static_cast<long long>(lumora::text::CharacterView(expected).count())));
    }
    // Three of the six turns use this voice, but only the first of them downloads it.
    EXPECT_EQ(requestsFor("ANE-zh/voices/ff_siwis.bin"), 1u);
}

} // namespace
} // namespace velquor
