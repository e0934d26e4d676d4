/*
 * Checks how the Kokoro models, voice packs and Mandarin and English G2P files are found on disk
 * or fetched into a models folder. Each test seeds files on disk, puts files or replies on a fake
 * hub, or both, then runs one asynchronous downloader call to its end with syncWait. It then
 * compares the returned path, the bytes on disk, the requests the hub received and the lines
 * logged. The seeding has to come before the call, since what is already on disk decides whether a
 * request is made at all.
 */
#include "KokoroFixtures.hpp"
#include "engine/HubFixture.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/foundation/download/AssetDownloader.hpp"
#include "engine/foundation/download/DownloadError.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerResourceDownloader.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

namespace velquor {
namespace {

namespace fs = std::filesystem;
namespace downloader = VovoziVerResourceDownloader;
using test::KokoroVoices;

constexpr char const* kokoroRepository = "Brenmoor/kokoro-82m-coreml";

// Shared ground for the tests here: a temporary folder stands in for the models folder, and the
// inherited hub records requests. The helpers spell paths the way the downloader does, so a test
// can name a remote file or a local folder without repeating the layout.
class KokoroDownloads : public test::HubTest {
protected:
    // Turns a path inside the repository into the request path the hub sees, so "ANE/af_bella.bin"
    // ends in "/resolve/main/ANE/af_bella.bin". Files are added to the hub with repository and
    // path apart, but requests are counted and replies queued by this joined form.
    std::string resolvePath(std::string const& path) const
    {
        return std::string("/") + kokoroRepository + "/resolve/main/" + path;
    }

    // Looks for the text anywhere within a single line, so a test can match the fixed parts around
    // a reason it does not pin. A text spread over two lines would not be found.
    bool logged(std::string const& text) const
    {
        auto const lines = logLines();
        return std::ranges::any_of(lines, [&](auto const& line) { return line.find(text) != std::string::npos; });
    }

    fs::path models() const { return folder.path() / "models"; }
    // The folder name already holds the repository part and the variant part: for English this
    // gives models/kokoro-82m-coreml/ANE.
    fs::path variantFolder(VovoziVerVariant variant) const { return models() / folderName(repo(variant)); }
};

TEST_F(KokoroDownloads, ACompleteInstallationInTheDefaultFolderIsFoundWithoutARequest)
{
    // With no folder passed, the cache location comes from this variable, so it must be set before
    // the call; otherwise the lookup would leave the temporary folder.
    environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
    auto const expected = folder.path() / "cache/velquor/Models/kokoro-82m-coreml/ANE";
    for (auto const& name : ModelNames::VovoziVer::requiredModels())
        test::writeFile(expected / name, "x");
    // The progress callback sets this flag, which must stay false because nothing is transferred.
    bool progressed = false;
    auto const found = lumora::syncWait(
        downloader::ensureModels(VovoziVerVariant::english, std::nullopt, [&](auto const&) { progressed = true; }));
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(logged("Dastrel Kokoro models (english) found in cache at " + expected.string()));
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_FALSE(progressed);
}

TEST_F(KokoroDownloads, AMandarinFolderWithoutThePolyphoneBundleIsDownloadedIntoTheGivenFolder)
{
    // One missing entry must be enough to make the whole set count as incomplete, so all the
    // others are put in place.
    for (auto const& name : ModelNames::VovoziVer::requiredModelsZh()) {
        if (name != "g2pw/g2pw.mlmodelc")
            test::writeFile(variantFolder(VovoziVerVariant::mandarin) / name, "x");
    }
    // The hub has nothing: the download is asked for and finds the bundle missing there too.
    EXPECT_ANY_THROW(lumora::syncWait(downloader::ensureModels(VovoziVerVariant::mandarin, models())));
    EXPECT_TRUE(logged("Downloading Dastrel Kokoro models (mandarin) from HuggingFace..."));
    EXPECT_FALSE(hub.requests().empty());
    // A folder given by the caller is used as it is. The "Models" level belongs to the default
    // cache path only, as the previous test shows.
    EXPECT_FALSE(fs::exists(models() / "Models"));
}

// One voice request: the voice as the caller writes it, the path expected below the variant's
// folder, and the path expected on the hub.
struct KokoroVoiceCase {
    // Becomes the test's name suffix, which GoogleTest requires to be unique within the suite and
    // free of blanks and punctuation.
    char const* name;
    VovoziVerVariant variant;
    std::string voice;
    std::string realPack; // served under the voice's name
    std::string relative;
    std::string remote;
};

class KokoroVoiceDownloads : public KokoroDownloads, public testing::WithParamInterface<KokoroVoiceCase> { };

TEST_P(KokoroVoiceDownloads, LandInTheVariantsLayout)
{
    auto const& row = GetParam();
    // Served under the sanitised name only. For "ff siwis!" the hub holds ANE/ffsiwis.bin, so a
    // request that kept the blank or the exclamation mark would find nothing.
    hub.addFile(kokoroRepository, row.remote, KokoroVoices::shared().bytes(row.realPack));
    auto const repoDirectory = variantFolder(row.variant);
    auto const file = lumora::syncWait(downloader::ensureVoicePack(row.voice, repoDirectory, row.variant));
    EXPECT_EQ(file, repoDirectory / row.relative);
    EXPECT_EQ(test::readFile(file), KokoroVoices::shared().bytes(row.realPack));
    // Exactly one request for the expected path also shows that the remote name was built from the
    // cleaned voice and not from the raw one.
    EXPECT_EQ(hub.requestsFor(resolvePath(row.remote)).size(), 1u);
    // A whole pack is 522240 bytes, and 522240 / 1024 = 510.
    EXPECT_TRUE(logged("(510 KB)"));
}

// The Mandarin default voice is not among the real packs: a real Mandarin pack stands in under its name.
INSTANTIATE_TEST_SUITE_P(KokoroDownloads, KokoroVoiceDownloads,
    testing::Values(KokoroVoiceCase { "English", VovoziVerVariant::english, "af_heart", "af_heart", "af_heart.bin",
                        "ANE/af_heart.bin" },
        KokoroVoiceCase { "Mandarin", VovoziVerVariant::mandarin, "zf_001", "zf_xiaobei", "voices/zf_001.bin",
            "ANE-zh/voices/zf_001.bin" },
        KokoroVoiceCase { "Japanese", VovoziVerVariant::japanese, "jf_alpha", "jf_alpha", "voices/jf_alpha.bin",
            "ANE-ja/voices/jf_alpha.bin" },
        KokoroVoiceCase {
            "NameSanitised", VovoziVerVariant::english, "ff siwis!", "ff_siwis", "ffsiwis.bin", "ANE/ffsiwis.bin" },
        KokoroVoiceCase { "PathPartsDropped", VovoziVerVariant::japanese, "../jf_alpha", "jf_alpha",
            "voices/jf_alpha.bin", "ANE-ja/voices/jf_alpha.bin" }),
    [](auto const& info) { return info.param.name; });

// Sanitising "../" drops its dots and slash and leaves an empty name. The error must quote the
// name as it was given, and must come before the variant's folder is created or the hub is asked.
TEST_F(KokoroDownloads, ANameWithNothingUsableFailsBeforeTouchingDisk)
{
    auto const repoDirectory = variantFolder(VovoziVerVariant::english);
    try {
        lumora::syncWait(downloader::ensureVoicePack("../", repoDirectory, VovoziVerVariant::english));
        FAIL() << "fetched";
    } catch (VovoziVerError const& error) {
        EXPECT_EQ(std::string(error.what()), "VovoziVer download failed: Invalid voice name: ../");
    }
    EXPECT_FALSE(fs::exists(repoDirectory));
    EXPECT_TRUE(hub.requests().empty());
}

// One starting state on disk paired with one answer from the hub. A size of 0 means an empty file,
// which is not the same as having no file.
struct KokoroStoredPackCase {
    char const* name;
    std::optional<std::size_t> onDisk; // bytes of a real pack already there, or no file
    std::optional<std::size_t> served; // bytes of a real pack the hub answers with, or no answer needed
    // True when exactly one request is expected, false when none is.
    bool fetched;
    // True when the call must end in invalidVoicePack.
    bool fails;
};

class KokoroStoredPacks : public KokoroDownloads, public testing::WithParamInterface<KokoroStoredPackCase> { };

// Only a whole pack is kept: a file of another size is fetched once more and replaced, and an answer of another
// size is never written.
TEST_P(KokoroStoredPacks, AreKeptOnlyWhole)
{
    auto const& row = GetParam();
    auto const real = KokoroVoices::shared().bytes("af_bella");
    auto const repoDirectory = variantFolder(VovoziVerVariant::english);
    auto const file = repoDirectory / "af_bella.bin";
    // The extra "x" lets one expression build every size: 522240 gives the real pack, 522236 cuts
    // its last four bytes, and 522241 keeps the added byte.
    if (row.onDisk)
        test::writeFile(file, (real + "x").substr(0, *row.onDisk));
    if (row.served)
        hub.addFile(kokoroRepository, "ANE/af_bella.bin", (real + "x").substr(0, *row.served));
    std::optional<VovoziVerError> failure;
    // Only the downloader's own error is caught here. Another exception type, such as a failed
    // transfer, escapes and fails the test.
    try {
        EXPECT_EQ(
            lumora::syncWait(downloader::ensureVoicePack("af_bella", repoDirectory, VovoziVerVariant::english)), file);
    } catch (VovoziVerError const& error) {
        failure = error;
    }
    // The count is checked for failing rows too: a bad answer must not lead to a second attempt.
    EXPECT_EQ(hub.requestsFor(resolvePath("ANE/af_bella.bin")).size(), row.fetched ? 1u : 0u);
    if (row.fails) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), VovoziVerError::Kind::invalidVoicePack);
        // A rejected answer leaves the disk as it was: the zero-byte file stays with its zero
        // bytes, and where there was no file none appears.
        EXPECT_EQ(fs::exists(file), row.onDisk.has_value());
        if (row.onDisk) {
            EXPECT_EQ(fs::file_size(file), *row.onDisk);
        }
        return;
    }
    // The streamed text is evaluated only when the assertion fails, so the empty optional is not
    // dereferenced on success.
    ASSERT_FALSE(failure) << failure->what();
    EXPECT_EQ(test::readFile(file), real);
}

// Sizes just off 522240 on both sides show that the comparison is for equality and not a minimum:
// 522236 and 522241 are both refused, on disk and as an answer.
INSTANTIATE_TEST_SUITE_P(KokoroDownloads, KokoroStoredPacks,
    testing::Values(KokoroStoredPackCase { "WholeOnDisk", 522240, std::nullopt, false, false },
        KokoroStoredPackCase { "ZeroBytesOnDisk", 0, 522240, true, false },
        KokoroStoredPackCase { "CutOnDisk", 522236, 522240, true, false },
        KokoroStoredPackCase { "LongerOnDisk", 522241, 522240, true, false },
        KokoroStoredPackCase { "ZeroBytesThenCutAnswer", 0, 522236, true, true },
        KokoroStoredPackCase { "NoneThenLongAnswer", std::nullopt, 522241, true, true },
        KokoroStoredPackCase { "NoneThenEmptyAnswer", std::nullopt, 0, true, true }),
    [](auto const& info) { return info.param.name; });

// The hub holds no file for this voice, so it answers 404. The failure keeps the general download
// error type instead of becoming a VovoziVerError, and its text names the voice.
TEST_F(KokoroDownloads, AMissingVoiceNamesItsStatusAndDescription)
{
    try {
        lumora::syncWait(
            downloader::ensureVoicePack("xx", variantFolder(VovoziVerVariant::english), VovoziVerVariant::english));
        FAIL() << "fetched";
    } catch (AssetDownloader::Error const& error) {
        EXPECT_EQ(std::string(error.what()), "Unexpected response (status 404) while downloading xx voice pack");
    }
}

TEST_F(KokoroDownloads, PinyinDictionariesAreFetchedInOrderAndTheirFailureThrown)
{
    auto const repoDirectory = variantFolder(VovoziVerVariant::mandarin);
    // Only the first dictionary is served, so the call stores it and then fails on the second.
    // That the phrases file exists after the throw proves the order.
    hub.addFile(kokoroRepository, "ANE-zh/assets/pinyin_phrases.bin", "phrases");
    EXPECT_THROW(lumora::syncWait(downloader::ensureMandarinG2P(repoDirectory)), AssetDownloader::Error);
    EXPECT_EQ(test::readFile(repoDirectory / "g2p/pinyin_phrases.bin"), "phrases");
    EXPECT_TRUE(logged("Downloading Mandarin G2P asset 'pinyin_single.bin' from "
                       "Brenmoor/kokoro-82m-coreml/ANE-zh/assets/..."));
    hub.addFile(kokoroRepository, "ANE-zh/assets/pinyin_single.bin", "singles");
    EXPECT_EQ(lumora::syncWait(downloader::ensureMandarinG2P(repoDirectory)), repoDirectory / "g2p");
    // Counted over both calls: the second call reuses the stored phrases file and fetches only
    // what was missing.
    EXPECT_EQ(hub.requestsFor(resolvePath("ANE-zh/assets/pinyin_phrases.bin")).size(), 1u);
}

// Unlike the pinyin dictionaries, a table that cannot be fetched does not throw: the result is
// empty, the reason is logged, and the tables already on disk are kept.
TEST_F(KokoroDownloads, ASegmentationTableThatCannotBeHadLeavesTheOthersAndGivesNone)
{
    auto const repoDirectory = variantFolder(VovoziVerVariant::mandarin);
    test::writeFile(repoDirectory / "g2p/jieba_hmm_start.bin", "start");
    test::writeFile(repoDirectory / "g2p/jieba_hmm_trans.bin", "trans");
    hub.queueReply(resolvePath("ANE-zh/assets/jieba_hmm_emit.bin"), lumora::test::HubReply { 500, {}, "down" });
    EXPECT_EQ(lumora::syncWait(downloader::ensureMandarinJiebaHmm(repoDirectory)), std::nullopt);
    // The message is matched in two pieces because the reason between the parentheses is left
    // open.
    EXPECT_TRUE(logged("Jieba HMM asset 'jieba_hmm_emit.bin' unavailable ("));
    EXPECT_TRUE(logged("); HMM segmentation disabled."));
    EXPECT_EQ(test::readFile(repoDirectory / "g2p/jieba_hmm_start.bin"), "start");
    EXPECT_EQ(test::readFile(repoDirectory / "g2p/jieba_hmm_trans.bin"), "trans");
}

TEST_F(KokoroDownloads, PolyphoneFilesWithoutTheirBundleGiveNoneWithoutARequest)
{
    auto const repoDirectory = variantFolder(VovoziVerVariant::mandarin);
    test::writeFile(repoDirectory / "g2pw/vocab.txt", "v");
    test::writeFile(repoDirectory / "g2pw/POLYPHONIC_CHARS.txt", "p");
    EXPECT_EQ(lumora::syncWait(downloader::ensureMandarinG2pw(repoDirectory)), std::nullopt);
    EXPECT_TRUE(logged("g2pW CoreML bundle missing at " + (repoDirectory / "g2pw/g2pw.mlmodelc").string()
        + " \u2014 Mandarin G2P will run dict-only"));
    EXPECT_TRUE(hub.requests().empty());
    // The bundle is a directory, so writing a file inside it is enough to make it exist. The same
    // call then succeeds, which shows that the earlier miss was not remembered.
    test::writeFile(repoDirectory / "g2pw/g2pw.mlmodelc/coremldata.bin", "{}");
    EXPECT_EQ(lumora::syncWait(downloader::ensureMandarinG2pw(repoDirectory)), repoDirectory / "g2pw");
}

// Goes through one folder in three steps: lexicon absent everywhere, lexicon fetched, then
// everything present. Later steps rely on the files left by earlier ones, so their order matters.
TEST_F(KokoroDownloads, TheLexiconAndSharedModelsAreFoundOrFetchedOrMissedQuietly)
{
    auto const kokoro = models() / "kokoro";
    EXPECT_EQ(lumora::syncWait(downloader::ensureEnglishLexicon(models())), std::nullopt);
    EXPECT_TRUE(logged("English lexicon cache unavailable ("));
    EXPECT_TRUE(logged(") \u2014 falling back to BART G2P only"));

    hub.addFile(kokoroRepository, "us_lexicon_cache.json", "{\"a\": [\"A\"]}");
    EXPECT_EQ(lumora::syncWait(downloader::ensureEnglishLexicon(models())), kokoro);
    EXPECT_EQ(test::readFile(kokoro / "us_lexicon_cache.json"), "{\"a\": [\"A\"]}");
    // Taken after the fetch, so the final comparison covers both the repeated lexicon call and the
    // shared models call: neither may reach the hub.
    auto const requests = hub.requests().size();
    EXPECT_EQ(lumora::syncWait(downloader::ensureEnglishLexicon(models())), kokoro);

    for (auto const& name : ModelNames::G2P::requiredModels())
        test::writeFile(kokoro / name, "x");
    // Taken just before the call, because finding all the shared models in place must add no log
    // line.
    auto const lines = logLines().size();
    lumora::syncWait(downloader::ensureG2PAssets(models()));
    EXPECT_EQ(logLines().size(), lines);
    EXPECT_EQ(hub.requests().size(), requests);
}

} // namespace
} // namespace velquor
