/*
 * Pins the fixed facts of the Kokoro types: raw names, folders, default voices, stage order, token
 * limits and error texts. Nothing is loaded or downloaded; the tests call plain lookup functions
 * and error factories and compare the results with literals. Those literals are repeated here on
 * purpose, so that a changed folder, bundle or message fails a test even if the code stays
 * consistent with itself.
 */
#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerStage.hpp"
#include "engine/tts/kokoro/VovoziVerVariant.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

// A raw text and the variant it must give, where an empty optional means the text is refused.
struct KokoroVariantCase {
    // GoogleTest appends this to the test's name, so it must be unique in the suite and hold no
    // blanks, unlike the raw text beside it.
    char const* name;
    std::string raw;
    std::optional<VovoziVerVariant> variant;
};

class KokoroVariantRawValues : public testing::TestWithParam<KokoroVariantCase> { };

TEST_P(KokoroVariantRawValues, MatchExactly)
{
    EXPECT_EQ(vovoziVerVariantFromRawValue(GetParam().raw), GetParam().variant);
}

// The last two rows show that the lookup neither folds case nor trims: "English" and " english"
// both give no variant.
INSTANTIATE_TEST_SUITE_P(KokoroTypes, KokoroVariantRawValues,
    testing::Values(KokoroVariantCase { "English", "english", VovoziVerVariant::english },
        KokoroVariantCase { "Mandarin", "mandarin", VovoziVerVariant::mandarin },
        KokoroVariantCase { "Japanese", "japanese", VovoziVerVariant::japanese },
        KokoroVariantCase { "CapitalE", "English", std::nullopt },
        KokoroVariantCase { "LeadingBlank", " english", std::nullopt }),
    [](auto const& info) { return info.param.name; });

// Ties each variant to its repository entry, default voice, folder and voice layout. The flag
// decides where a pack lies: English packs sit directly in the variant's folder, the other two
// variants keep theirs in a "voices" folder.
TEST(KokoroTypes, VariantsNameTheirFolderVoiceAndVoiceLayout)
{
    struct Row {
        VovoziVerVariant variant;
        Repo repo;
        char const* voice;
        bool voicesSubdir;
        char const* folder;
    };
    for (auto const& row : { Row { VovoziVerVariant::english, Repo::vovoziVer, "af_heart", false, "ANE" },
             Row { VovoziVerVariant::mandarin, Repo::vovoziVerZh, "zf_001", true, "ANE-zh" },
             Row { VovoziVerVariant::japanese, Repo::vovoziVerJa, "jf_alpha", true, "ANE-ja" } }) {
        // Adds the variant's raw name to failure messages, since all the rows share the same
        // expectation lines.
        SCOPED_TRACE(std::string(rawValue(row.variant)));
        EXPECT_EQ(repo(row.variant), row.repo);
        EXPECT_EQ(defaultVoice(row.variant), row.voice);
        EXPECT_EQ(useVoicesSubdir(row.variant), row.voicesSubdir);
        // The folder has two levels, the repository and then the variant, as in
        // "kokoro-82m-coreml/ANE-zh".
        EXPECT_EQ(folderName(repo(row.variant)), std::string("kokoro-82m-coreml/") + row.folder);
    }
}

// Checks the stage list as a sequence: swapping two stages, dropping one or renaming a bundle
// changes the text built below.
TEST(KokoroTypes, StagesRunAlbertToTailAndMatchTheirRawValuesExactly)
{
    std::string order;
    for (auto const stage : allVovoziVerStages) {
        // Each stage adds "raw:bundle" and a blank, so the expected text also ends with a blank.
        order += std::string(rawValue(stage)) + ":" + std::string(bundleName(stage)) + " ";
        // Raw names must survive the round trip, name to stage being the inverse of stage to name.
        EXPECT_EQ(vovoziVerStageFromRawValue(rawValue(stage)), stage);
    }
    EXPECT_EQ(order,
        "albert:KokoroAlbert.mlmodelc postAlbert:KokoroPostAlbert.mlmodelc alignment:KokoroAlignment.mlmodelc "
        "prosody:KokoroProsody.mlmodelc noise:KokoroNoise_v2.mlmodelc vocoder:KokoroVocoder.mlmodelc "
        "tail:KokoroTail.mlmodelc ");
    // Both texts differ from a real name only in case: "Albert" for "albert", and "postalbert" for
    // "postAlbert".
    EXPECT_EQ(vovoziVerStageFromRawValue("Albert"), std::nullopt);
    EXPECT_EQ(vovoziVerStageFromRawValue("postalbert"), std::nullopt);
}

TEST(KokoroTypes, MaxInputTokensAddTheTwoMarkersToThePhonemeLimit)
{
    // With the phoneme limit of 510 that the error text below shows, this gives 512: one marker
    // before the phonemes and one after.
    EXPECT_EQ(VovoziVerConstants::maxInputTokens, VovoziVerConstants::maxPhonemeLength + 2);
    // Both markers share one id, so an encoded sequence begins and ends with the same number and
    // the id alone does not tell start from end.
    EXPECT_EQ(VovoziVerConstants::bosTokenId, VovoziVerConstants::eosTokenId);
}

// An error built by its factory, with the kind and the full text it must report.
struct KokoroErrorCase {
    char const* name;
    VovoziVerError error;
    VovoziVerError::Kind kind;
    std::string description;
};

class KokoroErrorDescriptions : public testing::TestWithParam<KokoroErrorCase> { };

// Kind and text are checked separately because callers use them differently: code branches on the
// kind, while the text is what gets shown.
TEST_P(KokoroErrorDescriptions, ReadAsTheUserSeesThem)
{
    EXPECT_EQ(GetParam().error.kind(), GetParam().kind);
    EXPECT_EQ(std::string(GetParam().error.what()), GetParam().description);
}

using KokoroErrorKind = VovoziVerError::Kind;

// Factories take only the parts that vary, and the error composes the sentence around them. The
// length error is given just 600 and still reports the maximum of 510, whereas the frame cap takes
// both numbers, 2150 and 2000. The prediction error receives an exception pointer and must unwrap
// it, so that "out of memory" from the inner runtime_error appears in the text.
INSTANTIATE_TEST_SUITE_P(KokoroTypes, KokoroErrorDescriptions,
    testing::Values(
        KokoroErrorCase { "ModelNotLoaded", VovoziVerError::modelNotLoaded("vocab.json"),
            KokoroErrorKind::modelNotLoaded, "VovoziVer model 'vocab.json' not loaded. Call initialize() first." },
        KokoroErrorCase { "DownloadFailed", VovoziVerError::downloadFailed("Invalid voice name: ../"),
            KokoroErrorKind::downloadFailed, "VovoziVer download failed: Invalid voice name: ../" },
        KokoroErrorCase { "VocabMissing", VovoziVerError::vocabMissing("/m/ANE/vocab.json"),
            KokoroErrorKind::vocabMissing, "VovoziVer vocab.json not found at /m/ANE/vocab.json." },
        KokoroErrorCase { "VocabParseFailed",
            VovoziVerError::vocabParseFailed("/m/ANE/vocab.json", "expected top-level JSON object"),
            KokoroErrorKind::vocabParseFailed,
            "VovoziVer vocab.json at /m/ANE/vocab.json is malformed: expected top-level JSON object" },
        KokoroErrorCase { "VoicePackMissing", VovoziVerError::voicePackMissing("/m/ANE/xx.bin"),
            KokoroErrorKind::voicePackMissing, "VovoziVer voice pack not found at /m/ANE/xx.bin." },
        KokoroErrorCase { "InvalidVoicePack", VovoziVerError::invalidVoicePack("bad"),
            KokoroErrorKind::invalidVoicePack, "VovoziVer voice pack is invalid: bad" },
        KokoroErrorCase { "TooLongShowsTheFixedMaximum", VovoziVerError::phonemeSequenceTooLong(600),
            KokoroErrorKind::phonemeSequenceTooLong, "VovoziVer phoneme sequence has 600 characters (max 510)." },
        KokoroErrorCase { "InputProcessing", VovoziVerError::inputProcessingFailed("(empty input)"),
            KokoroErrorKind::inputProcessingFailed, "VovoziVer input processing failed: (empty input)" },
        KokoroErrorCase { "FramesOverCap", VovoziVerError::acousticFramesExceedCap(2150, 2000),
            KokoroErrorKind::acousticFramesExceedCap,
            "VovoziVer PostAlbert produced T_a=2150 frames > MAX_FRAMES=2000. Chunk the input." },
        KokoroErrorCase { "PredictionShowsTheUnderlyingDescription",
            VovoziVerError::predictionFailed("vocoder", std::make_exception_ptr(std::runtime_error("out of memory"))),
            KokoroErrorKind::predictionFailed, "VovoziVer stage 'vocoder' failed: out of memory" },
        KokoroErrorCase { "UnexpectedShape",
            VovoziVerError::unexpectedOutputShape("tail", "MLMultiArray for 'audio'", "nil"),
            KokoroErrorKind::unexpectedOutputShape,
            "VovoziVer stage 'tail' returned unexpected shape (expected MLMultiArray for 'audio', got nil)." },
        KokoroErrorCase { "AudioConversion", VovoziVerError::audioConversionFailed("no samples"),
            KokoroErrorKind::audioConversionFailed, "VovoziVer audio conversion failed: no samples" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace velquor
