/*
 * Checks how layer keys and Mimi decoder keys are worked out from a model description, using
 * descriptions built in memory and no model files. Discovery tells caches, positions, hidden
 * state, end logit and audio apart by shape, then orders the names by the numbers in them, so the
 * shape constants matter as much as the names. The parameterized suites pin down those sort keys,
 * and the discovery tests the orders and pairs that result. Failures arrive as DiscoveryError,
 * whose kind and text are both compared.
 */
#include "engine/tts/pocket/PocketTtsModelKeys.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLFeatureDescription;
using lumora::coreml::MLModelDescription;
using Shape = std::vector<std::int64_t>;
using Names = std::vector<std::string>;

Shape const cache { 2, 1, 512, 16, 64 };
Shape const position { 1 };
Shape const hidden { 1, 1, 1024 };
Shape const eos { 1, 1, 1 };
Shape const audio { 1, 1, 1920 };

MLFeatureDescription feature(std::string name, Shape shape) { return { std::move(name), {}, std::move(shape), {} }; }

MLModelDescription outputs(std::vector<MLFeatureDescription> features) { return { {}, std::move(features), {} }; }

// A model description with these cache and position names, and the flow-LM outputs chosen.
MLModelDescription transformer(Names const& caches, Names const& positions, bool withHidden, bool withEos)
{
    // Caches go in before positions and the flow outputs last, each list in the order given, so a
    // test can pass names out of order and see that discovery sorts them.
    MLModelDescription description;
    for (auto const& name : caches) {
        description.outputs.push_back(feature(name, cache));
    }
    for (auto const& name : positions) {
        description.outputs.push_back(feature(name, position));
    }
    if (withHidden) {
        description.outputs.push_back(feature("input_91", hidden));
    }
    if (withEos) {
        description.outputs.push_back(feature("logit_7", eos));
    }
    return description;
}

// Counts from zero, so numberedNames("new_cache_", 2, "_x") gives new_cache_0_x and new_cache_1_x.
// The suffix supplies the underscore that cacheLayerIndex needs after the number.
Names numberedNames(std::string const& prefix, int count, std::string const& suffix = {})
{
    Names names;
    for (int index = 0; index < count; ++index) {
        names.push_back(prefix + std::to_string(index) + suffix);
    }
    return names;
}

TEST(PocketLayerKeys, StandardNamesFollowTheLayersAndTheFlag)
{
    auto const plain = PocketTtsLayerKeys::standard(6, false);
    EXPECT_EQ(plain.cacheKeys, numberedNames("new_k_cache", 6));
    EXPECT_EQ(plain.vCacheKeys, numberedNames("new_v_cache", 6));
    EXPECT_EQ(plain.positionKeys, numberedNames("new_position", 6));
    EXPECT_FALSE(plain.transformerOut);
    EXPECT_FALSE(plain.eosLogit);

    auto const flow = PocketTtsLayerKeys::standard(6, true);
    EXPECT_EQ(flow.cacheKeys, plain.cacheKeys);
    EXPECT_EQ(flow.positionKeys, plain.positionKeys);
    EXPECT_EQ(flow.transformerOut, "transformer_out");
    EXPECT_EQ(flow.eosLogit, "is_eos");
    EXPECT_EQ(PocketTtsLayerKeys::standard(24, false).positionKeys.back(), "new_position23");

    // Zero layers still give a vCacheKeys list that is present but empty, whereas discovery leaves
    // the same field unset.
    auto const none = PocketTtsLayerKeys::standard(0, true);
    EXPECT_TRUE(none.cacheKeys.empty());
    EXPECT_EQ(none.vCacheKeys, Names {});
    EXPECT_TRUE(none.positionKeys.empty());
}

// One input text with the number a parser should return for it. An unset key means the text has no
// usable number, which differs from a key of 0.
struct SortKeyCase {
    char const* name;
    std::string text;
    std::optional<std::int64_t> key;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(SortKeyCase const& row, std::ostream* out) { *out << row.name; }
};

class PocketCacheLayerIndex : public testing::TestWithParam<SortKeyCase> { };

TEST_P(PocketCacheLayerIndex, HalvesTheNumberAfterThePrefix)
{
    // The expected keys follow (n - 1) / 2 with C++ division, which rounds toward zero: 1 and 2
    // both give 0, 3 gives 1, 5 gives 2, and 0 gives -1 / 2 = 0. For -1 the result is -2 / 2 = -1.
    EXPECT_EQ(PocketTtsLayerKeys::cacheLayerIndex(GetParam().text), GetParam().key);
}

// The edges of the 64-bit range matter because one is subtracted first. The largest value gives
// 9223372036854775806 / 2 = 4611686018427387903, while the smallest has no value below it and
// yields no key. The number must also be closed by an underscore, and a leading plus or minus is
// accepted when digits follow.
INSTANTIATE_TEST_SUITE_P(Names, PocketCacheLayerIndex,
    testing::Values(SortKeyCase { "One", "new_cache_1_x", 0 }, SortKeyCase { "Two", "new_cache_2_x", 0 },
        SortKeyCase { "Three", "new_cache_3_internal_tensor_assign_2", 1 }, SortKeyCase { "Zero", "new_cache_0_x", 0 },
        SortKeyCase { "PlusSign", "new_cache_+5_x", 2 }, SortKeyCase { "MinusOne", "new_cache_-1_x", -1 },
        SortKeyCase { "Largest", "new_cache_9223372036854775807_x", 4611686018427387903 },
        SortKeyCase { "MostNegative", "new_cache_-9223372036854775808_x", std::nullopt },
        SortKeyCase { "Overflow", "new_cache_9223372036854775808_x", std::nullopt },
        SortKeyCase { "NoUnderscoreAfter", "new_cache_5", std::nullopt },
        SortKeyCase { "EmptyNumber", "new_cache__x", std::nullopt },
        SortKeyCase { "Letters", "new_cache_a_x", std::nullopt },
        SortKeyCase { "SignAlone", "new_cache_-_x", std::nullopt },
        SortKeyCase { "NoPrefix", "cache_5_x", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

class PocketTrailingNumber : public testing::TestWithParam<SortKeyCase> { };

TEST_P(PocketTrailingNumber, ReadsOnlyAsciiDigitsAtTheEnd)
{
    // The key comes from the run of digits that ends the text. p1a has none, and neither has p1
    // followed by a superscript two, since the bytes of that last character are not ASCII digits.
    // A run beyond the signed 64-bit range gives no key rather than a wrapped value.
    EXPECT_EQ(PocketTtsLayerKeys::trailingNumber(GetParam().text), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Names, PocketTrailingNumber,
    testing::Values(SortKeyCase { "Ten", "p10", 10 }, SortKeyCase { "LeadingZeros", "var_007", 7 },
        SortKeyCase { "AllDigits", "42", 42 }, SortKeyCase { "NoDigits", "pos", std::nullopt },
        SortKeyCase { "DigitsInside", "p1a", std::nullopt },
        SortKeyCase { "ArabicIndicDigit", "p\u0663", std::nullopt },
        SortKeyCase { "SuperscriptAfterDigit", "p1\u00b2", std::nullopt },
        SortKeyCase { "Overflow", "p9223372036854775808", std::nullopt }, SortKeyCase { "Empty", "", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PocketLayerKeys, DiscoveryOrdersCachesByLayerAndPositionsByNumber)
{
    // The layer keys are 2 for new_cache_5_x, 0 for new_cache_1_x and 1 for new_cache_3_x. kv_out
    // lacks the prefix and the last name would overflow, so both go to the end, where k sorts
    // before n.
    Names const caches { "new_cache_5_x", "new_cache_1_x", "kv_out", "new_cache_3_x",
        "new_cache_-9223372036854775808_x" };
    // Plain string order would put p10 before p2; the numeric key gives 1, 2, 10.
    Names const positions { "p10", "posA", "p2", "pos", "p1" };
    auto const keys = PocketTtsLayerKeys::discover(transformer(caches, positions, false, false), 5, false, "test");
    // Names without a key sort last, among themselves by their bytes.
    EXPECT_EQ(keys.cacheKeys,
        (Names { "new_cache_1_x", "new_cache_3_x", "new_cache_5_x", "kv_out", "new_cache_-9223372036854775808_x" }));
    EXPECT_EQ(keys.positionKeys, (Names { "p1", "p2", "p10", "pos", "posA" }));
    EXPECT_FALSE(keys.vCacheKeys);
}

TEST(PocketLayerKeys, FlowOutputsAreTakenOnlyWhenRequired)
{
    // The description holds both flow outputs, so the flag alone decides whether the two calls
    // below report them.
    auto const description = transformer(numberedNames("new_cache_", 6, "_x"), numberedNames("var_", 6), true, true);
    auto const conditioning = PocketTtsLayerKeys::discover(description, 6, false, "cond_prefill");
    EXPECT_FALSE(conditioning.transformerOut) << "a conditioning model's hidden state is not a flow output";
    EXPECT_FALSE(conditioning.eosLogit);

    auto const flow = PocketTtsLayerKeys::discover(description, 6, true, "flowlm_step");
    EXPECT_EQ(flow.transformerOut, "input_91");
    EXPECT_EQ(flow.eosLogit, "logit_7");
}

struct DiscoveryFailure {
    char const* name;
    MLModelDescription description;
    std::int64_t expectedLayers;
    bool requiresFlow;
    std::string label;
    PocketTtsLayerKeys::DiscoveryError::Kind kind;
    std::string text;
    friend void PrintTo(DiscoveryFailure const& row, std::ostream* out) { *out << row.name; }
};

class PocketLayerKeyErrors : public testing::TestWithParam<DiscoveryFailure> { };

TEST_P(PocketLayerKeyErrors, NameTheModelAndTheCounts)
{
    auto const& row = GetParam();
    try {
        PocketTtsLayerKeys::discover(row.description, row.expectedLayers, row.requiresFlow, row.label);
        FAIL() << "discovered";
    } catch (PocketTtsLayerKeys::DiscoveryError const& error) {
        EXPECT_EQ(error.kind(), row.kind);
        EXPECT_EQ(std::string(error.what()), row.text);
    }
}

using LayerKind = PocketTtsLayerKeys::DiscoveryError::Kind;

// FewerCaches also has unequal counts, five caches against six positions, yet must report the
// shape mismatch, so the cache count has to be held against the expected layers before the
// positions are compared. The two flow rows have matching counts and differ in whether the hidden
// state is present; the text reports both flags.
INSTANTIATE_TEST_SUITE_P(Models, PocketLayerKeyErrors,
    testing::Values(DiscoveryFailure { "FewerCaches",
                        transformer(numberedNames("new_cache_", 5, "_x"), numberedNames("p", 6), true, true), 6, true,
                        "cond_prefill", LayerKind::shapeMismatch,
                        "PocketTTS layer-key discovery on cond_prefill: expected 6 cache outputs, found 5" },
        DiscoveryFailure { "FewerPositions",
            transformer(numberedNames("new_cache_", 6, "_x"), numberedNames("p", 5), false, false), 6, false,
            "cond_prefill", LayerKind::positionMismatch,
            "PocketTTS layer-key discovery on cond_prefill: 6 cache outputs but 5 position outputs" },
        DiscoveryFailure { "NoEos",
            transformer(numberedNames("new_cache_", 6, "_x"), numberedNames("p", 6), true, false), 6, true,
            "flowlm_step", LayerKind::missingFlowLMOutputs,
            "PocketTTS flowlm_step missing flowlm outputs (transformer=true, eos=false)" },
        DiscoveryFailure { "NeitherFlowOutput",
            transformer(numberedNames("new_cache_", 6, "_x"), numberedNames("p", 6), false, false), 6, true,
            "flowlm_step", LayerKind::missingFlowLMOutputs,
            "PocketTTS flowlm_step missing flowlm outputs (transformer=false, eos=false)" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PocketMimiKeys, EqualShapesPairInStateOrderByTrailingNumber)
{
    // Two inputs and two outputs share this shape, so shape alone cannot pair them. Inputs are
    // taken in state order, res0 before res1 although the description lists res1 first, and
    // outputs by trailing number: 7 before 12, where string order would put out_12 first.
    Shape const conv { 1, 256, 2 };
    MLModelDescription description {
        { feature("latent", { 1, 32 }), feature("res1_conv0_prev", conv), feature("res0_conv0_prev", conv),
            feature("attn0_offset", position), feature("extra_input", { 3 }) },
        { feature("out_12", conv), feature("pcm", audio), feature("out_7", conv), feature("attn0_offset", position),
            feature("out_99", { 5 }) },
        {},
    };
    auto const keys = PocketTtsMimiKeys::discover(description);
    EXPECT_EQ(keys.audioOutput, "pcm");
    using Pair = std::pair<std::string, std::string>;
    // attn0_offset comes first in the state list and keeps its own name; unlisted inputs get no pair.
    EXPECT_EQ(keys.stateMapping,
        (std::vector<Pair> {
            { "attn0_offset", "attn0_offset" }, { "res0_conv0_prev", "out_7" }, { "res1_conv0_prev", "out_12" } }));
    EXPECT_FALSE(keys.stateShapes.contains("latent"));
    EXPECT_EQ(keys.stateShapes.at("extra_input"), Shape { 3 });
    // Five inputs less latent. extra_input has its shape recorded even though it takes part in no
    // pair.
    EXPECT_EQ(keys.stateShapes.size(), 4U);
}

TEST(PocketMimiKeys, FailuresNameWhatIsMissing)
{
    using Kind = PocketTtsMimiKeys::DiscoveryError::Kind;
    auto const failure = [](MLModelDescription const& description) {
        try {
            PocketTtsMimiKeys::discover(description);
        } catch (PocketTtsMimiKeys::DiscoveryError const& error) {
            return std::pair(error.kind(), std::string(error.what()));
        }
        // Reached when discovery succeeds. The kind is a filler that the return type needs; the
        // text is what tells this result from a real error.
        return std::pair(Kind::missingAudioOutput, std::string("discovered"));
    };
    EXPECT_EQ(failure(outputs({ feature("pcm", { 1, 1, 1919 }) })),
        std::pair(
            Kind::missingAudioOutput, std::string("PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output")));

    MLModelDescription unmatched { { feature("conv0_prev", { 1, 512, 6 }) },
        { feature("pcm", audio), feature("out_3", { 1, 512, 5 }) }, {} };
    EXPECT_EQ(failure(unmatched),
        std::pair(Kind::unmatchedStateInput,
            std::string("PocketTTS Mimi decoder: no output of shape [1, 512, 6] for state input 'conv0_prev'")));
    // One output of a shape serves one input only.
    MLModelDescription shared { { feature("conv0_prev", { 1, 4 }), feature("conv_final_prev", { 1, 4 }) },
        { feature("pcm", audio), feature("out_3", { 1, 4 }) }, {} };
    // conv0_prev takes out_3, which leaves nothing for conv_final_prev, so the error names the
    // second input.
    EXPECT_EQ(failure(shared).first, Kind::unmatchedStateInput);
    EXPECT_NE(failure(shared).second.find("'conv_final_prev'"), std::string::npos);
}

} // namespace
} // namespace velquor
