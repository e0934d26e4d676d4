/*
 * Runs recorded tones through CTC model bundles and checks the text that comes out. A recording is
 * resampled, the spotter turns it into rows of log-probabilities, and the greedy and beam decoders
 * turn these into a sentence, which is compared with one built directly from the recording's known
 * token ids. Further tests weigh the same rows with a language model, or hand them to the
 * vocabulary rescorer together with a transcript and its token timings.
 */
#include "engine/AsrTestBundle.hpp"
#include "engine/CtcTestBundle.hpp"
#include "engine/ProcessingFailure.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/vocabulary/CtcDecoding.hpp"
#include "engine/vocabulary/VocabularyRescorer.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using test::CtcTestBundle;
using test::ToneRecording;

std::vector<float> toneSamples(std::string const& name)
{
    return AudioConverter().resampleAudioFile(ToneRecording::named(name).file);
}

// The empty vocabulary means no term is searched for; callers want the rows and their timing.
// Samples are taken by value and moved on, so a caller that reuses its vector passes a copy.
CtcKeywordSpotter::SpotKeywordsResult rowsOf(CtcKeywordSpotter const& spotter, std::vector<float> samples)
{
    return lumora::syncWait(spotter.spotKeywordsWithLogProbs(std::move(samples), CustomVocabularyContext {}));
}

// The sentence the tones spell in CTC pieces: the token-and-duration reading with "cat" heard as "kat".
std::string designedCtcSentence(std::string const& recording)
{
    auto const& bundle = CtcTestBundle::shared();
    auto const vocabulary = CtcModels::loadVocabulary(bundle.folder());
    // The audio is not used here. Each known token id is mapped to its CTC id and the pieces are
    // joined, which gives an expectation that does not depend on the encoder.
    std::vector<std::int64_t> ids;
    for (auto const token : ToneRecording::named(recording).ids()) {
        ids.push_back(bundle.ctcIdOfTone(token));
    }
    return decodeCtcTokenIds(ids, vocabulary);
}

struct BundleCase {
    char const* name;
    char const* mel;
    char const* encoder;
    std::string failure; // empty: the rows decode to the designed sentence
    friend void PrintTo(BundleCase const& row, std::ostream* out) { *out << row.name; }
};

class CtcBundleVariants : public testing::TestWithParam<BundleCase> { };

TEST_P(CtcBundleVariants, ToneRowsDecodeToTheDesignedSentenceOrNameTheFault)
{
    auto const& row = GetParam();
    auto const spotter = CtcTestBundle::shared().spotter(row.mel, row.encoder);
    if (!row.failure.empty()) {
        // The spotter was already built without error, so the fault has to appear while the audio
        // is processed. The message is compared in full.
        EXPECT_EQ(test::processingFailureDetail([&] { rowsOf(spotter, toneSamples("tones_12s")); }), row.failure);
        return;
    }
    // The rank-two case below reports 188 rows for a pass; 12/15 of that is 150.4, so 151 frames
    // are kept.
    auto const result = rowsOf(spotter, toneSamples("tones_12s"));
    // 12 s of a 15 s pass: the frames that hold samples.
    EXPECT_EQ(result.totalFrames, 151);
    // 12 s at 16000 samples per second is 192000 samples, and spread over 151 frames that is about
    // 0.0795 s each.
    EXPECT_NEAR(result.frameDuration, 192000.0 / 151 / 16000, 1e-12);
    auto const& vocabulary = spotter.models().vocabulary;
    EXPECT_EQ(ctcGreedyDecode(result.logProbs, vocabulary, CtcTestBundle::blankId), designedCtcSentence("tones_12s"));
    // With no language model the beam search, 8 hypotheses wide with 8 candidates per frame, has
    // to agree with the greedy reading.
    EXPECT_EQ(ctcBeamSearch(result.logProbs, vocabulary, nullptr, 8, 1, 0, CtcTestBundle::blankId, 8),
        designedCtcSentence("tones_12s"));
}

// The first seven bundles must give the same sentence whatever the layout of their inputs and
// outputs. The last two fail because the head has rank two or is absent.
INSTANTIATE_TEST_SUITE_P(Bundles, CtcBundleVariants,
    testing::Values(BundleCase { "Default", "MelSpectrogram", "AudioEncoder", "" },
        BundleCase { "FlatAudio", "MelSpectrogramFlat", "AudioEncoder", "" },
        BundleCase { "HalfFloatAudio", "MelSpectrogramHalf", "AudioEncoder", "" },
        BundleCase { "NoMelLength", "MelSpectrogramNoLength", "AudioEncoder", "" },
        BundleCase { "FourDimensionalFeatures", "MelSpectrogram4D", "AudioEncoder4D", "" },
        BundleCase { "RankFourHead", "MelSpectrogram", "AudioEncoderRank4", "" },
        BundleCase { "ProbabilitiesHead", "MelSpectrogram", "AudioEncoderProbabilities", "" },
        BundleCase { "RankTwoHead", "MelSpectrogram", "AudioEncoderRank2", "Unexpected CTC output rank: [188, 1025]" },
        BundleCase { "NoHead", "MelSpectrogram", "AudioEncoderNoHead",
            "Missing CTC head output from encoder model (expected ctc_head_raw_output or ctc_head_output)" }),
    [](auto const& info) { return info.param.name; });

TEST(CtcBundleEndToEnd, RankFourAndProbabilityHeadsGiveTheRowsOfTheLogits)
{
    auto const samples = toneSamples("tones_12s");
    auto const logits = rowsOf(CtcTestBundle::shared().spotter(), samples).logProbs;
    auto const rank4 = rowsOf(CtcTestBundle::shared().spotter("MelSpectrogram", "AudioEncoderRank4"), samples).logProbs;
    // An extra dimension must not change a single value, so the comparison is exact.
    EXPECT_EQ(rank4, logits);
    auto const probabilities
        = rowsOf(CtcTestBundle::shared().spotter("MelSpectrogram", "AudioEncoderProbabilities"), samples).logProbs;
    ASSERT_EQ(probabilities.size(), logits.size());
    // Only the blank column is compared, and with a tolerance, since a log taken of stored
    // probabilities need not match the logits bit for bit.
    for (std::size_t t = 0; t < logits.size(); ++t) {
        auto const blank = static_cast<std::size_t>(CtcTestBundle::blankId);
        EXPECT_NEAR(probabilities[t][blank], logits[t][blank], 1e-4) << "frame " << t;
    }
}

std::filesystem::path writeBigrams(lumora::test::TemporaryFolder const& folder, std::string const& bigrams)
{
    auto const path = folder.path() / "tones.arpa";
    // ARPA files hold log10 probabilities, here with a backoff weight of -0.5 on "a". Words with a
    // full stop are entries of their own, apart from the bare words. The temporary stream closes
    // at the end of this statement, so the file is complete before the caller loads it. The
    // bigrams text must end with a newline, or the end mark would join its last line.
    std::ofstream(path) << "\\data\\\n\\1-grams:\n-1 hello\n-1 world,\n-1 the\n-1 kat\n-1 sat\n-1 on\n-1 a -0.5\n"
                           "-1 mat\n-1 mad\n-1 mat.\n-1 mad.\n-1 dog\n-1 sat.\n\\2-grams:\n"
                        << bigrams << "\\end\\\n";
    return path;
}

TEST(CtcBundleEndToEnd, ALanguageModelTipsTheAmbiguousFrame)
{
    // The tone of "mat" also spells "mad", a little less likely: the beam search follows the model's preference.
    auto const spotter = CtcTestBundle::shared().spotter();
    auto const rows = rowsOf(spotter, toneSamples("tones_12s")).logProbs;
    auto const& vocabulary = spotter.models().vocabulary;
    auto const designed = designedCtcSentence("tones_12s");
    lumora::test::TemporaryFolder const folder("tone-lm");
    auto const prefersMad = ARPALanguageModel::load(writeBigrams(folder, "-0.1 a mad.\n-4 a mat.\n"));
    auto const prefersMat = ARPALanguageModel::load(writeBigrams(folder, "-4 a mad.\n-0.1 a mat.\n"));
    EXPECT_EQ(ctcBeamSearch(rows, vocabulary, &prefersMat, 8, 1, 0, CtcTestBundle::blankId, 8), designed);
    auto expected = designed;
    // Both strings have five characters and the new one no longer matches, so searching again from
    // the same place moves forward.
    for (auto at = expected.find(" mat."); at != std::string::npos; at = expected.find(" mat.", at)) {
        expected.replace(at, 5, " mad.");
    }
    // Without at least one replacement the last check would hold even if the model were ignored.
    ASSERT_NE(expected, designed);
    EXPECT_EQ(ctcBeamSearch(rows, vocabulary, &prefersMad, 8, 1, 0, CtcTestBundle::blankId, 8), expected);
}

TEST(CtcBundleEndToEnd, TheTranscriptOfTheSameTonesGetsTheTermForItsMisheardWord)
{
    auto const recording = ToneRecording::named("tones_12s");
    auto const manager = test::designedManager(AsrModelVersion::v3);
    auto state = TdtDecoderState::make(manager->decoderLayerCount());
    auto const transcript = lumora::syncWait(manager->transcribe(recording.file, state));
    ASSERT_TRUE(transcript.tokenTimings.has_value());
    // The rewrite below looks for the word with a space on each side, so a transcript lacking it
    // would leave nothing to test.
    ASSERT_NE(transcript.text.find(" cat "), std::string::npos) << transcript.text;

    auto const& bundle = CtcTestBundle::shared();
    auto const spotter = bundle.spotter();
    CustomVocabularyContext vocabulary;
    // The term carries its CTC id directly. The CTC pieces spell this tone "kat" where the
    // transcript says "cat".
    vocabulary.terms.emplace_back(
        "Kat", std::nullopt, std::nullopt, std::nullopt, std::vector<std::int64_t> { bundle.ctcIdOfTone(103) });
    auto const spotted = lumora::syncWait(spotter.spotKeywordsWithLogProbs(toneSamples("tones_12s"), vocabulary));
    EXPECT_FALSE(spotted.detections.empty());
    auto const rescorer = lumora::syncWait(
        VocabularyRescorer::create(spotter, vocabulary, VocabularyRescorer::Config::defaults(), bundle.folder()));

    // Token timings come from the transcript and rows from the CTC model. The frame duration puts
    // the two on one time scale, so it must belong to these same rows.
    auto const output = rescorer.ctcTokenRescore(
        transcript.text, *transcript.tokenTimings, spotted.logProbs, spotted.frameDuration, 3.0F, 0.1, 0.52F);

    auto expected = transcript.text;
    // The search resumes at the leading space of the replaced word, not behind its trailing one,
    // so in " cat cat " the shared space still serves the second word. The match is
    // case-sensitive, so " Kat " is not found again.
    for (auto at = expected.find(" cat "); at != std::string::npos; at = expected.find(" cat ", at)) {
        expected.replace(at, 5, " Kat ");
    }
    EXPECT_EQ(output.text, expected);
    ASSERT_FALSE(output.replacements.empty());
    for (auto const& replacement : output.replacements) {
        EXPECT_EQ(replacement.originalWord, "cat");
        EXPECT_EQ(replacement.replacementWord, "Kat");
    }
}

} // namespace
} // namespace velquor
