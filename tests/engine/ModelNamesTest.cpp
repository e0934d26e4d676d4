#include "engine/foundation/ModelNames.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"

#include <gtest/gtest.h>

namespace velquor {
namespace {

using Variant = std::optional<std::string>;

ModelSet lseendFiles()
{
    ModelSet files;
    for (auto const* tag : { "ami", "ch", "dih2", "dih3" }) {
        for (auto const* step : { "100ms", "200ms", "300ms", "400ms", "500ms" }) {
            files.insert(std::string(step) + "/ls_eend_" + tag + "_" + step + ".mlmodelc");
        }
    }
    return files;
}

ModelSet const styleTts2Base { "text_encoder_fp16.mlmodelc", "bert_fp16.mlmodelc", "ref_encoder_fp16.mlmodelc",
    "fused_diffusion_sampler_fp16.mlmodelc", "duration_predictor_fp16.mlmodelc", "fused_f0n_har_source.mlmodelc",
    "decoder_pre_fp16.mlmodelc", "decoder_upsample_fp16.mlmodelc" };
ModelSet const unifiedBase { "parakeet_unified_decoder.mlmodelc",
    "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json", "metadata.json" };
ModelSet const supertonicBase { "TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "Vocoder.mlmodelc", "tts.json",
    "unicode_indexer.json" };

ModelSet with(ModelSet set, std::initializer_list<std::string> added)
{
    set.insert(added.begin(), added.end());
    return set;
}

struct RequiredCase {
    std::string name;
    Repo repo;
    Variant variant;
    ModelSet expected;
};

class RequiredModels : public testing::TestWithParam<RequiredCase> { };

TEST_P(RequiredModels, DispatchesByCaseAndVariant)
{
    auto const& row = GetParam();
    auto const variant = row.variant ? std::optional<std::string_view>(*row.variant) : std::nullopt;
    EXPECT_EQ(*ModelNames::requiredModels(row.repo, variant), row.expected);
}

INSTANTIATE_TEST_SUITE_P(ModelNames, RequiredModels,
    testing::Values(
        RequiredCase { "v3Int4", Repo::parakeetV3, "int4",
            { "Preprocessor.mlmodelc", "EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc" } },
        RequiredCase { "v3Int8", Repo::parakeetV3, "int8",
            { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc" } },
        RequiredCase { "v3NoVariant", Repo::parakeetV3, {},
            { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc" } },
        RequiredCase { "v3Int4InCapitals", Repo::parakeetV3, "INT4",
            { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc" } },
        RequiredCase { "v2IgnoresVariant", Repo::parakeetV2, "int4",
            { "Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc" } },
        RequiredCase { "tdtCtcFused", Repo::parakeetTdtCtc110m, {},
            { "Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc" } },
        RequiredCase { "diarizerOffline", Repo::diarizer, "offline",
            { "Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc",
                "plda-parameters.json" } },
        RequiredCase { "diarizerOfflineCapitalised", Repo::diarizer, "Offline",
            { "pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc" } },
        RequiredCase {
            "diarizerNoVariant", Repo::diarizer, {}, { "pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc" } },
        RequiredCase { "lseendNoVariantHasAllTwenty", Repo::lseendCallHome, {}, lseendFiles() },
        RequiredCase { "lseendVariantGetsExtension", Repo::lseendCallHome, "200ms/ls_eend_ch_200ms",
            { "200ms/ls_eend_ch_200ms.mlmodelc" } },
        RequiredCase { "sortformerVariantUnchanged", Repo::sortformer, "v3/palettized/Sortformer_v2.mlmodelc",
            { "v3/palettized/Sortformer_v2.mlmodelc" } },
        RequiredCase { "sortformerNoVariant", Repo::sortformer, {},
            { "v3/fp16/Sortformer_v2.mlmodelc", "v3/fp16/Sortformer_v2.1.mlmodelc",
                "v3/fp16/SortformerNvidiaLow_v2.mlmodelc", "v3/fp16/SortformerNvidiaLow_v2.1.mlmodelc",
                "v3/fp16/SortformerNvidiaHigh_v2.mlmodelc", "v3/fp16/SortformerNvidiaHigh_v2.1.mlmodelc",
                "v3/fp16/SortformerEfficient_v2.1.mlmodelc" } },
        RequiredCase { "styleTts2Bucket", Repo::styletts2, "t128",
            { "bert_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc" } },
        RequiredCase { "styleTts2All", Repo::styletts2, "all",
            with(styleTts2Base,
                { "bert_fp16_t64.mlmodelc", "bert_fp16_t128.mlmodelc", "bert_fp16_t256.mlmodelc",
                    "fused_diffusion_sampler_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc",
                    "fused_diffusion_sampler_fp16_t256.mlmodelc" }) },
        RequiredCase { "styleTts2OtherBucket", Repo::styletts2, "t512", styleTts2Base },
        RequiredCase { "styleTts2NoVariant", Repo::styletts2, {}, styleTts2Base },
        RequiredCase { "unifiedOfflineFp16", Repo::parakeetUnified, "offline-fp16",
            with(unifiedBase, { "parakeet_unified_encoder.mlmodelc" }) },
        RequiredCase { "unifiedBareOffline", Repo::parakeetUnified, "offline",
            with(unifiedBase, { "parakeet_unified_encoder_int8.mlmodelc" }) },
        RequiredCase { "unifiedStreaming", Repo::parakeetUnified, "streaming-offline-fp16", unifiedBase },
        RequiredCase { "unifiedNoVariant", Repo::parakeetUnified, {}, unifiedBase },
        RequiredCase { "senseVoiceInt8", Repo::senseVoiceSmall, "int8",
            { "SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_int8.mlmodelc" } },
        RequiredCase { "senseVoiceFp32", Repo::senseVoiceSmall, "fp32",
            { "SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_fp32.mlmodelc" } },
        RequiredCase { "senseVoiceOther", Repo::senseVoiceSmall, "fp16",
            { "SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc" } },
        RequiredCase { "supertonicAne", Repo::supertonic3, "ane-q8",
            with(supertonicBase,
                { "VectorEstimatorVariants/VectorEstimator_L128_q8.mlmodelc",
                    "VectorEstimatorVariants/VectorEstimator_L256_q8.mlmodelc",
                    "VectorEstimatorVariants/VectorEstimator_L512_q8.mlmodelc" }) },
        RequiredCase { "supertonicBareDyn", Repo::supertonic3, "dyn-",
            with(supertonicBase, { "VectorEstimatorVariants/VectorEstimator_.mlmodelc" }) },
        RequiredCase { "supertonicDyn", Repo::supertonic3, "dyn-int8",
            with(supertonicBase, { "VectorEstimatorVariants/VectorEstimator_int8.mlmodelc" }) },
        RequiredCase {
            "supertonicNoVariant", Repo::supertonic3, {}, with(supertonicBase, { "VectorEstimator.mlmodelc" }) },
        RequiredCase { "nemotronStreaming", Repo::nemotronStreaming560, {},
            { "preprocessor.mlmodelc", "encoder/encoder_int8.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
                "decoder_joint.mlmodelc", "tokenizer.json", "metadata.json" } },
        RequiredCase { "nemotronMultilingual", Repo::nemotronMultilingual, {},
            { "preprocessor.mlmodelc", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
                "decoder_joint.mlmodelc", "decoder_joint_noencproj.mlmodelc", "joint_noencproj_batched.mlmodelc" } },
        RequiredCase { "kokoroIsGraphemeToPhoneme", Repo::kokoro, {},
            { "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc", "g2p_vocab.json" } },
        RequiredCase { "kokoroChinese", Repo::vovoziVerZh, {},
            { "KokoroAlbert.mlmodelc", "KokoroPostAlbert.mlmodelc", "KokoroAlignment.mlmodelc",
                "KokoroProsody.mlmodelc", "KokoroNoise_v2.mlmodelc", "KokoroVocoder.mlmodelc", "KokoroTail.mlmodelc",
                "vocab.json", "voices/zf_001.bin", "g2pw/g2pw.mlmodelc" } },
        RequiredCase { "pocketTts", Repo::pocketTts, "int8",
            { "cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc", "mimi_decoder.mlmodelc",
                "constants_bin" } },
        RequiredCase { "paraformerBothPrecisions", Repo::paraformerLargeZh, {},
            { "ParaformerPreprocessor.mlmodelc", "ParaformerEncoder.mlmodelc", "ParaformerEncoder_int8.mlmodelc",
                "ParaformerCifAlphas.mlmodelc", "ParaformerDecoder.mlmodelc", "ParaformerDecoder_int8.mlmodelc" } },
        RequiredCase { "cohere", Repo::cohereTranscribeCoreml, {},
            { "cohere_encoder.mlmodelc", "cohere_decoder_cache_external_v2.mlmodelc", "vocab.json" } }),
    [](auto const& info) { return info.param.name; });

TEST(ModelNames, EveryCaseHasARequiredSetAndStoredSetsAreShared)
{
    for (auto const repo : allRepos()) {
        EXPECT_FALSE(ModelNames::requiredModels(repo)->empty()) << rawValue(repo);
    }
    EXPECT_EQ(ModelNames::requiredModels(Repo::vad).get(), ModelNames::requiredModels(Repo::vad).get());
    EXPECT_EQ(ModelNames::requiredModels(Repo::lseendAmi).get(), &ModelNames::LSEEND::requiredModels());
}

struct CompatibilityCase {
    std::string name;
    ModelNames::Sortformer::Variant variant;
    SortformerConfig configuration;
    bool compatible;
};

class SortformerCompatibility : public testing::TestWithParam<CompatibilityCase> { };

TEST_P(SortformerCompatibility, ComparesChunkSpanFifoAndCache)
{
    auto const& row = GetParam();
    EXPECT_EQ(ModelNames::Sortformer::isCompatible(row.variant, row.configuration), row.compatible);
}

SortformerConfig changed(ModelNames::Sortformer::Variant variant, auto change)
{
    auto configuration = ModelNames::Sortformer::defaultConfiguration(variant);
    change(configuration);
    return configuration;
}

using enum ModelNames::Sortformer::Variant;

INSTANTIATE_TEST_SUITE_P(ModelNames, SortformerCompatibility,
    testing::Values(
        CompatibilityCase { "fastWithItsOwn", fastV2, ModelNames::Sortformer::defaultConfiguration(fastV2), true },
        CompatibilityCase {
            "balancedWithItsOwn", balancedV2_1, ModelNames::Sortformer::defaultConfiguration(balancedV2_1), true },
        CompatibilityCase { "highContextWithItsOwn", highContextV2_1,
            ModelNames::Sortformer::defaultConfiguration(highContextV2_1), true },
        CompatibilityCase {
            "efficientWithItsOwn", efficientV2_1, ModelNames::Sortformer::defaultConfiguration(efficientV2_1), true },
        CompatibilityCase { "otherCacheLength", highContextV2_1,
            changed(highContextV2_1, [](SortformerConfig& c) { c.spkcacheLen = 200; }), false },
        CompatibilityCase { "otherFifo", fastV2_1, ModelNames::Sortformer::defaultConfiguration(balancedV2_1), false },
        CompatibilityCase { "sameSpanSplitDifferently", fastV2_1,
            changed(fastV2_1,
                [](SortformerConfig& c) {
                    c.chunkLen = 5;
                    c.chunkLeftContext = 2;
                }),
            true },
        CompatibilityCase {
            "longerChunk", fastV2_1, changed(fastV2_1, [](SortformerConfig& c) { c.chunkLen = 7; }), false },
        CompatibilityCase { "ownVariantNotConsulted", efficientV2_1,
            changed(efficientV2_1,
                [](SortformerConfig& c) {
                    c.modelVariant = fastV2;
                    c.precision = ModelNames::Sortformer::ModelPrecision::palettized;
                }),
            true }),
    [](auto const& info) { return info.param.name; });

TEST(ModelNames, SortformerDefaultConfigurationAndBundles)
{
    namespace Sortformer = ModelNames::Sortformer;
    auto const highContext = Sortformer::defaultConfiguration(highContextV2);
    EXPECT_EQ(highContext.modelVariant, highContextV2);
    EXPECT_EQ(highContext.chunkLen, 340);
    EXPECT_EQ(highContext.chunkRightContext, 40);
    EXPECT_EQ(highContext.fifoLen, 40);
    EXPECT_EQ(highContext.spkcacheUpdatePeriod, 340);
    EXPECT_EQ(highContext.spkcacheLen, 188);

    SortformerConfig byHand;
    EXPECT_EQ(byHand.modelVariant, std::nullopt);
    EXPECT_EQ(Sortformer::bundle(byHand), std::nullopt);
    byHand.modelVariant = Sortformer::defaultVariant;
    EXPECT_EQ(byHand, Sortformer::defaultConfiguration(fastV2_1));
    EXPECT_EQ(Sortformer::bundle(byHand), std::string(Sortformer::defaultBundle));

    auto palettized = Sortformer::defaultConfiguration(balancedV2);
    palettized.precision = Sortformer::ModelPrecision::palettized;
    EXPECT_EQ(Sortformer::bundle(palettized), "v3/palettized/SortformerNvidiaLow_v2.mlmodelc");
    EXPECT_EQ(Sortformer::offlineBundle(Sortformer::ModelPrecision::palettized),
        "v3/palettized/SortformerOffline_v2.1.mlmodelc");
    EXPECT_EQ(Sortformer::modelPrecisionFromRaw("palettized"), Sortformer::ModelPrecision::palettized);
    EXPECT_EQ(Sortformer::modelPrecisionFromRaw("FP16"), std::nullopt);
}

TEST(ModelNames, LseendNamesAndSteps)
{
    namespace LSEEND = ModelNames::LSEEND;
    EXPECT_EQ(
        LSEEND::fileName(LSEEND::Variant::dihard3, LSEEND::StepSize::step100ms), "100ms/ls_eend_dih3_100ms.mlmodelc");
    EXPECT_EQ(LSEEND::description(LSEEND::Variant::callhome), "ls_eend_ch");
    EXPECT_EQ(LSEEND::repo(LSEEND::Variant::dihard2), Repo::lseendDihard2);
    EXPECT_EQ(LSEEND::defaultBundle(), std::vector<std::string> { "100ms/ls_eend_dih3_100ms.mlmodelc" });
    EXPECT_EQ(LSEEND::stepSizeFromRaw(0), std::nullopt);
    EXPECT_EQ(LSEEND::stepSizeFromRaw(6), std::nullopt);
    EXPECT_EQ(LSEEND::stepSizeFromRaw(3), LSEEND::StepSize::step300ms);
    EXPECT_EQ(LSEEND::rawValue(LSEEND::StepSize::step300ms), 3);
    EXPECT_EQ(LSEEND::description(LSEEND::StepSize::step300ms), "300ms");
}

TEST(ModelNames, ArgumentDependentFileNames)
{
    namespace Unified = ModelNames::ParakeetUnified;
    EXPECT_EQ(
        Unified::streamingEncoderFile(UnifiedEncoderPrecision::int8, "70_13_13"), Unified::streamingEncoderInt8File);
    EXPECT_EQ(
        Unified::streamingEncoderFile(UnifiedEncoderPrecision::fp16, "70_13_13"), Unified::streamingEncoderFp16File);
    EXPECT_EQ(ModelNames::StyleTTS2::bucketModels(100), ModelSet {});
    EXPECT_EQ(ModelNames::Supertonic3::vectorEstimatorName("q8", 256), "VectorEstimator_L256_q8");
    EXPECT_EQ(ModelNames::Supertonic3::vectorEstimatorFile(std::nullopt, 128),
        "VectorEstimatorVariants/VectorEstimator_L128.mlmodelc");
    EXPECT_EQ(ModelNames::Supertonic3::vectorEstimatorFile(), "VectorEstimator.mlmodelc");
    EXPECT_EQ(ModelNames::PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::gpu),
        (ModelSet { "cond_prefill.mlmodelc", "flowlm_stepv2.mlmodelc", "flow_decoder_fused.mlmodelc",
            "mimi_decoder.mlmodelc", "constants_bin" }));
    EXPECT_EQ(ModelNames::PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::ane),
        (ModelSet { "cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc", "flow_decoder_fused.mlmodelc",
            "mimi_decoder.mlmodelc", "constants_bin" }));
    EXPECT_EQ(ModelNames::PocketTTS::requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::aneState),
        (ModelSet { "pocket_state.mlmodelc", "mimi_decoder.mlmodelc", "constants_bin" }));
    EXPECT_EQ(ModelNames::ASR::vocabulary(Repo::parakeetJa), "parakeet_vocab.json");
}

TEST(ModelNames, SmallEnumerationsRawValues)
{
    EXPECT_EQ(unifiedEncoderPrecisionFromRaw("fp16"), UnifiedEncoderPrecision::fp16);
    EXPECT_EQ(unifiedEncoderPrecisionFromRaw("FP16"), std::nullopt);
    EXPECT_EQ(unifiedEncoderPrecisionFromRaw(""), std::nullopt);
    ASSERT_EQ(allUnifiedEncoderPrecisions().size(), 2U);
    EXPECT_EQ(allUnifiedEncoderPrecisions()[0], UnifiedEncoderPrecision::int8);
    EXPECT_EQ(rawValue(PocketTtsModelPlacement::aneState), "ane-state");
    EXPECT_EQ(pocketTtsModelPlacementFromRaw("ane-state"), PocketTtsModelPlacement::aneState);
    EXPECT_EQ(pocketTtsModelPlacementFromRaw("aneState"), std::nullopt);
    EXPECT_EQ(caseName(PocketTtsPrecision::int8), "int8");
}

} // namespace
} // namespace velquor
