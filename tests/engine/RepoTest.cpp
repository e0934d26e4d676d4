/*
 * Checks the tables that tie each repository case to its raw identifier, short name, remote
 * repository, sub-path and local folder, and each encoder precision to its raw value and file
 * name. One parameterised test walks the repositories row by row and also reads the raw identifier
 * back into its case. Separate tests cover what a single row can't show: the order and number of
 * the cases, how many remote repositories they share, and which texts name no case.
 */
#include "engine/foundation/Repo.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace velquor {
namespace {

// The sub-path is empty when a case takes the whole remote repository. The raw identifier and the
// remote path are then the same text; otherwise the raw identifier has a suffix after the remote
// path.
struct CatalogueCase {
    std::string name;
    Repo repo;
    std::string rawValue;
    std::string remotePath;
    std::optional<std::string> subPath;
    std::string folderName;
};

class RepoCatalogue : public testing::TestWithParam<CatalogueCase> { };

TEST_P(RepoCatalogue, AnswersIdentifierRepositorySubPathAndFolder)
{
    auto const& row = GetParam();
    EXPECT_EQ(rawValue(row.repo), row.rawValue);
    // The short name is the raw identifier without the owner's prefix, slash included. A variant
    // suffix stays, so a raw value ending in "/ANE" has a name ending in "/ANE" too.
    EXPECT_EQ(name(row.repo), row.rawValue.substr(std::string("Brenmoor/").size()));
    EXPECT_EQ(remotePath(row.repo), row.remotePath);
    EXPECT_EQ(subPath(row.repo), row.subPath);
    EXPECT_EQ(folderName(row.repo), row.folderName);
    EXPECT_EQ(repoFromRaw(row.rawValue), row.repo);
}

// These four remote repositories serve several cases each, 14 in all, which is why they are named
// once here. The other 18 cases have a repository to themselves.
std::string const eou = "Brenmoor/parakeet-realtime-eou-120m-coreml";
std::string const nemotron = "Brenmoor/nemotron-speech-streaming-en-0.6b-coreml";
std::string const kokoro = "Brenmoor/kokoro-82m-coreml";
std::string const lseend = "Brenmoor/ls-eend-coreml";
auto const none = std::nullopt;

// The columns can't be derived from one another, so a new case needs all of them. For
// nemotronStreaming2240 the raw value ends in "/2240ms", the sub-path is "nemotron_coreml_2240ms"
// and the folder is "nemotron-streaming/2240ms". Some folders keep the "-coreml" ending and others
// drop it, and styletts2 has a sub-path that its folder doesn't show.
INSTANTIATE_TEST_SUITE_P(Repo, RepoCatalogue,
    testing::Values(CatalogueCase { "vad", Repo::vad, "Brenmoor/silero-vad-coreml", "Brenmoor/silero-vad-coreml", none,
                        "silero-vad" },
        CatalogueCase { "parakeetV3", Repo::parakeetV3, "Brenmoor/parakeet-tdt-0.6b-v3-coreml",
            "Brenmoor/parakeet-tdt-0.6b-v3-coreml", none, "parakeet-tdt-0.6b-v3" },
        CatalogueCase { "parakeetV2", Repo::parakeetV2, "Brenmoor/parakeet-tdt-0.6b-v2-coreml",
            "Brenmoor/parakeet-tdt-0.6b-v2-coreml", none, "parakeet-tdt-0.6b-v2" },
        CatalogueCase { "parakeetCtc110m", Repo::parakeetCtc110m, "Brenmoor/parakeet-ctc-110m-coreml",
            "Brenmoor/parakeet-ctc-110m-coreml", none, "parakeet-ctc-110m-coreml" },
        CatalogueCase { "parakeetCtc06b", Repo::parakeetCtc06b, "Brenmoor/parakeet-ctc-0.6b-coreml",
            "Brenmoor/parakeet-ctc-0.6b-coreml", none, "parakeet-ctc-0.6b-coreml" },
        CatalogueCase { "senseVoiceSmall", Repo::senseVoiceSmall, "Brenmoor/sensevoice-small-coreml",
            "Brenmoor/sensevoice-small-coreml", none, "sensevoice-small" },
        CatalogueCase { "paraformerLargeZh", Repo::paraformerLargeZh, "Brenmoor/paraformer-large-zh-coreml",
            "Brenmoor/paraformer-large-zh-coreml", none, "paraformer-large-zh" },
        CatalogueCase { "parakeetJa", Repo::parakeetJa, "Brenmoor/parakeet-tdt-0.6b-ja-coreml",
            "Brenmoor/parakeet-tdt-0.6b-ja-coreml", none, "parakeet-ja" },
        CatalogueCase {
            "parakeetEou160", Repo::parakeetEou160, eou + "/160ms", eou, "160ms", "parakeet-eou-streaming/160ms" },
        CatalogueCase {
            "parakeetEou320", Repo::parakeetEou320, eou + "/320ms", eou, "320ms", "parakeet-eou-streaming/320ms" },
        CatalogueCase {
            "parakeetEou1280", Repo::parakeetEou1280, eou + "/1280ms", eou, "1280ms", "parakeet-eou-streaming/1280ms" },
        CatalogueCase { "nemotronStreaming2240", Repo::nemotronStreaming2240, nemotron + "/2240ms", nemotron,
            "nemotron_coreml_2240ms", "nemotron-streaming/2240ms" },
        CatalogueCase { "nemotronStreaming1120", Repo::nemotronStreaming1120, nemotron + "/1120ms", nemotron,
            "nemotron_coreml_1120ms", "nemotron-streaming/1120ms" },
        CatalogueCase { "nemotronStreaming560", Repo::nemotronStreaming560, nemotron + "/560ms", nemotron,
            "nemotron_coreml_560ms", "nemotron-streaming/560ms" },
        CatalogueCase { "parakeetUnified", Repo::parakeetUnified, "Brenmoor/parakeet-unified-en-0.6b-coreml",
            "Brenmoor/parakeet-unified-en-0.6b-coreml", none, "parakeet-unified-en-0.6b" },
        CatalogueCase { "nemotronMultilingual", Repo::nemotronMultilingual,
            "Brenmoor/Nemotron-3.5-ASR-Streaming-Multilingual-0.6B-CoreML",
            "Brenmoor/Nemotron-3.5-ASR-Streaming-Multilingual-0.6B-CoreML", none, "nemotron-multilingual" },
        CatalogueCase { "diarizer", Repo::diarizer, "Brenmoor/speaker-diarization-coreml",
            "Brenmoor/speaker-diarization-coreml", none, "speaker-diarization" },
        CatalogueCase { "kokoro", Repo::kokoro, kokoro, kokoro, none, "kokoro" },
        CatalogueCase { "vovoziVer", Repo::vovoziVer, kokoro + "/ANE", kokoro, "ANE", "kokoro-82m-coreml/ANE" },
        CatalogueCase {
            "vovoziVerZh", Repo::vovoziVerZh, kokoro + "/ANE-zh", kokoro, "ANE-zh", "kokoro-82m-coreml/ANE-zh" },
        CatalogueCase {
            "vovoziVerJa", Repo::vovoziVerJa, kokoro + "/ANE-ja", kokoro, "ANE-ja", "kokoro-82m-coreml/ANE-ja" },
        CatalogueCase { "sortformer", Repo::sortformer, "Brenmoor/diar-streaming-sortformer-coreml",
            "Brenmoor/diar-streaming-sortformer-coreml", none, "sortformer" },
        CatalogueCase {
            "lseendAmi", Repo::lseendAmi, lseend + "/optimized/ami", lseend, "optimized/ami", "ls-eend/ami" },
        CatalogueCase {
            "lseendCallHome", Repo::lseendCallHome, lseend + "/optimized/ch", lseend, "optimized/ch", "ls-eend/ch" },
        CatalogueCase { "lseendDihard2", Repo::lseendDihard2, lseend + "/optimized/dih2", lseend, "optimized/dih2",
            "ls-eend/dih2" },
        CatalogueCase { "lseendDihard3", Repo::lseendDihard3, lseend + "/optimized/dih3", lseend, "optimized/dih3",
            "ls-eend/dih3" },
        CatalogueCase { "pocketTts", Repo::pocketTts, "Brenmoor/pocket-tts-coreml", "Brenmoor/pocket-tts-coreml", none,
            "pocket-tts" },
        CatalogueCase { "multilingualG2p", Repo::multilingualG2p, "Brenmoor/charsiu-g2p-byt5-coreml",
            "Brenmoor/charsiu-g2p-byt5-coreml", none, "charsiu-g2p-byt5" },
        CatalogueCase { "parakeetTdtCtc110m", Repo::parakeetTdtCtc110m, "Brenmoor/parakeet-tdt-ctc-110m-coreml",
            "Brenmoor/parakeet-tdt-ctc-110m-coreml", none, "parakeet-tdt-ctc-110m" },
        CatalogueCase { "cohereTranscribeCoreml", Repo::cohereTranscribeCoreml,
            "Brenmoor/cohere-transcribe-03-2026-coreml/q8", "Brenmoor/cohere-transcribe-03-2026-coreml", "q8",
            "cohere-transcribe/q8" },
        CatalogueCase { "styletts2", Repo::styletts2, "Brenmoor/styletts2-coreml/iteration_3/compiled",
            "Brenmoor/styletts2-coreml", "iteration_3/compiled", "styletts2" },
        CatalogueCase { "supertonic3", Repo::supertonic3, "Brenmoor/supertonic-3-coreml",
            "Brenmoor/supertonic-3-coreml", none, "supertonic-3" }),
    [](auto const& info) { return info.param.name; });

// Guards the list against a case that is added to the enum but left out, doubled or put in another
// place. Adding a case means changing the counts here as well as the table above.
TEST(Repo, AllCasesAreDistinctInDeclarationOrderOverTwentyTwoRepositories)
{
    auto const cases = allRepos();
    ASSERT_EQ(cases.size(), 32U);
    std::set<std::string> remotes;
    std::unordered_set<Repo> hashed;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // The numeric value of a case must equal its position in the list, so the values run from
        // 0 to 31 without gaps.
        EXPECT_EQ(static_cast<std::size_t>(cases[index]), index);
        remotes.insert(remotePath(cases[index]));
        hashed.insert(cases[index]);
    }
    // The set drops repeats: 18 cases with their own repository and 4 shared ones give 22. The
    // hashed set must keep all 32, since each case is distinct.
    EXPECT_EQ(remotes.size(), 22U);
    EXPECT_EQ(hashed.size(), 32U);
}

TEST(Repo, OnlyExactRawValuesNameACase)
{
    // The first three are remote repositories whose cases all carry a suffix, so the bare path
    // names none of them. The others differ from a valid value by letter case, a trailing slash or
    // the lost owner prefix, or are empty; nothing is trimmed or folded to make them fit.
    for (auto const* text : { "Brenmoor/ls-eend-coreml", "Brenmoor/parakeet-realtime-eou-120m-coreml",
             "Brenmoor/nemotron-speech-streaming-en-0.6b-coreml", "brenmoor/silero-vad-coreml",
             "Brenmoor/silero-vad-coreml/", "silero-vad-coreml", "" }) {
        EXPECT_EQ(repoFromRaw(text), std::nullopt) << text;
    }
    // Going through the remote path is not a way back to the same case. The bare path of this
    // shared repository is itself the raw value of Repo::kokoro, so a variant comes back as that
    // case.
    EXPECT_EQ(repoFromRaw(remotePath(Repo::vovoziVer)), Repo::kokoro);
}

// The list order is fixed with int8 first, and raw values are matched with their letter case, so
// "INT4" gives no result. The int8 file carries no precision in its name, while the int4 file
// does.
TEST(ParakeetEncoderPrecision, RawValuesAndEncoderFiles)
{
    auto const cases = allParakeetEncoderPrecisions();
    ASSERT_EQ(cases.size(), 2U);
    EXPECT_EQ(cases[0], ParakeetEncoderPrecision::int8);
    EXPECT_EQ(cases[1], ParakeetEncoderPrecision::int4);
    EXPECT_EQ(parakeetEncoderPrecisionFromRaw("int8"), ParakeetEncoderPrecision::int8);
    EXPECT_EQ(parakeetEncoderPrecisionFromRaw("int4"), ParakeetEncoderPrecision::int4);
    EXPECT_EQ(parakeetEncoderPrecisionFromRaw("INT4"), std::nullopt);
    EXPECT_EQ(encoderFileName(ParakeetEncoderPrecision::int8), "Encoder.mlmodelc");
    EXPECT_EQ(encoderFileName(ParakeetEncoderPrecision::int4), "EncoderInt4.mlmodelc");
}

} // namespace
} // namespace velquor
