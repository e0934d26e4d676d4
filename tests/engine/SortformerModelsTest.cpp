/*
 * Exercises the Sortformer model wrapper in three areas: running a model and reading its outputs,
 * reading the settings embedded in its metadata, and choosing compute units while loading from
 * disk or from the hub. The designed bundles turn embedding values into predictable probabilities,
 * so expected results can be worked out by hand. A run writes its inputs into arrays owned by the
 * wrapper and reused by the next run, and the tests look into those arrays afterwards. The
 * fixtures put memory figures, log lines, environment variables and model copies under the test's
 * control before the call that reads them.
 */
#include "engine/diarization/sortformer/SortformerModels.hpp"

#include "engine/HubFixture.hpp"
#include "engine/ParakeetBundleHub.hpp"
#include "engine/SortformerTestModels.hpp"
#include "engine/diarization/sortformer/SortformerError.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <regex>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using ModelNames::Sortformer::ModelPrecision;
using ModelNames::Sortformer::Variant;
using test::SortformerTestModels;
using test::thrownBy;

// Width of one row in the flat cache, FIFO and chunk embedding buffers; row r starts at r *
// embeddingWidth. The shape checks below pin it to 512.
constexpr std::int64_t embeddingWidth = SortformerConfig::preEncoderDims;

// Computes on its own the probability expected from a logit, so the checks don't lean on the
// engine's sigmoid.
float streamingSigmoid(float x) { return 1.0F / (1.0F + std::exp(-x)); }

// An embedding row whose first four values are the voices' logits.
std::vector<float> logitRows(std::vector<std::array<float, 4>> const& logits)
{
    // Everything past the four logits stays zero. Two rows give 1024 values, with logits at 0 to 3
    // and 512 to 515.
    std::vector<float> rows(logits.size() * embeddingWidth, 0.0F);
    for (std::size_t r = 0; r < logits.size(); ++r)
        std::copy(logits[r].begin(), logits[r].end(), rows.begin() + static_cast<std::ptrdiff_t>(r * embeddingWidth));
    return rows;
}

// Flattens an array of whatever shape into one vector sized by its element count, so tests can
// compare it by plain index.
std::vector<float> streamingArrayValues(lumora::coreml::MLMultiArray const& array)
{
    std::vector<float> values(static_cast<std::size_t>(array.count()));
    array.copyToContiguous(values.data());
    return values;
}

// The amount copied follows the size of each vector passed in, not the row counts passed beside
// it.
TEST(SortformerModels, InputsShorterThanTheirArraysArePaddedWithZerosAndLongerOnesCut)
{
    auto const config = SortformerConfig::defaults();
    // One bundle serves both rows of the table, so the same input arrays are written again and
    // again.
    auto const models = SortformerTestModels::shared().bundle("Sortformer_fast", config);
    struct Row {
        char const* name;
        std::size_t chunkValues, cacheValues, fifoValues;
    };
    // The chunk array holds 112 frames of 128 values, 14336 in all.
    auto const chunkSize = static_cast<std::size_t>(112 * 128);
    // The short row leaves a tail in each array: 13312 of 14336 chunk values, 3 of 188 cache rows
    // and 2 of 40 FIFO rows. The long row goes past the ends by 77, 5 and 9 values, which are not
    // whole rows, so the cut must be made by value count.
    for (auto const& row : { Row { "short", 104 * 128, 3 * embeddingWidth, 2 * embeddingWidth },
             Row { "long", chunkSize + 77, 188 * embeddingWidth + 5, 40 * embeddingWidth + 9 } }) {
        // Stale values from a run with every array full must not survive.
        std::vector<float> full(chunkSize + 200 * embeddingWidth, 7.0F);
        // The vector has 14336 + 102400 values, more than any of the three arrays can hold, so
        // each is filled to its end with 7.
        models.runMainModel(full, 112, full, 188, full, 40, config);
        // A longer ramp starts with the same values as a shorter one, which lets a cut input be
        // compared with a ramp of just the copied length.
        auto ramp = [](std::size_t count) {
            std::vector<float> values(count);
            for (std::size_t i = 0; i < count; ++i)
                values[i] = static_cast<float>(i % 1000) * 0.001F;
            return values;
        };
        // The counts 104, 3 and 2 stay the same for the long row, whose arrays must still be
        // filled to the end.
        models.runMainModel(ramp(row.chunkValues), 104, ramp(row.cacheValues), 3, ramp(row.fifoValues), 2, config);
        for (auto const& [array, given] :
            { std::pair { models.chunkArray, row.chunkValues }, std::pair { models.spkcacheArray, row.cacheValues },
                std::pair { models.fifoArray, row.fifoValues } }) {
            auto const values = streamingArrayValues(*array);
            // For the chunk this is 13312 in the short row and 14336 in the long one, where 77
            // values are dropped.
            auto const copied = std::min(given, values.size());
            auto const expected = ramp(copied);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), values.begin())) << row.name;
            // A stale 7 left in the tail would fail here. In the long row nothing is left after
            // the copied part, and all_of is true for an empty range.
            EXPECT_TRUE(std::all_of(values.begin() + static_cast<std::ptrdiff_t>(copied), values.end(), [](float v) {
                return v == 0.0F;
            })) << row.name;
        }
    }
    // Runs with too little or too much input must leave the shapes alone: one batch, then rows,
    // then values per row.
    EXPECT_EQ(models.chunkArray->shape(), (std::vector<std::int64_t> { 1, 112, 128 }));
    EXPECT_EQ(models.spkcacheArray->shape(), (std::vector<std::int64_t> { 1, 188, 512 }));
    EXPECT_EQ(models.fifoArray->shape(), (std::vector<std::int64_t> { 1, 40, 512 }));
}

// The three bundles differ in how they name or fill their outputs, yet the wrapper must return
// identical results for the same inputs.
TEST(SortformerModels, ARunGivesTheValidCacheFifoAndChunkRowsWhateverTheOutputNames)
{
    auto const config = SortformerConfig::defaults();
    // The logits differ between rows and speakers, so a probability taken from the wrong row or
    // column shows up in the checks.
    auto const cache = logitRows({ { 2, -2, 0, 1 }, { -3, 3, 0.5F, 0 } });
    auto const fifo = logitRows({ { 0, 0, 4, -4 } });
    // The buffer is full size, but the run below declares only 104 of its 112 frames valid.
    std::vector<float> const silence(112 * 128, -20.0F);
    SortformerModels::MainModelOutput reference;
    for (auto const* name : { "Sortformer_fast", "SortformerPlainNames", "SortformerEmptyLengths" }) {
        auto const models = SortformerTestModels::shared().bundle(name, config);
        // Two cache rows and one FIFO row come before the chunk. The 104 valid frames become 13
        // chunk rows, one for 8 frames, and rows beyond the valid ones must not be returned.
        auto const output = models.runMainModel(silence, 104, cache, 2, fifo, 1, config);
        EXPECT_EQ(output.chunkLength, 13) << name;
        EXPECT_EQ(output.chunkEmbeddings.size(), static_cast<std::size_t>(13 * embeddingWidth)) << name;
        // This stops the test on a wrong size, because the checks below index up to row 15 of the
        // 2 + 1 + 13 rows.
        ASSERT_EQ(output.predictions.size(), static_cast<std::size_t>((2 + 1 + 13) * 4)) << name;
        // Index 0 is cache row 0, speaker 0, whose logit is 2.
        EXPECT_NEAR(output.predictions[0], streamingSigmoid(2), 1e-6) << name;
        // Index 6 is 1 * 4 + 2: cache row 1, speaker 2, with logit 0.5.
        EXPECT_NEAR(output.predictions[6], streamingSigmoid(0.5F), 1e-6) << name;
        // The two cache rows take 8 values, so 8 + 3 is the FIFO row's last speaker, with logit
        // -4.
        EXPECT_NEAR(output.predictions[8 + 3], streamingSigmoid(-4), 1e-6) << name;
        // Chunk probabilities begin at 12, after three rows of 4. Each is checked against the
        // first value of its own embedding row, which proves that the two outputs are cut at the
        // same place.
        for (std::size_t r = 0; r < 13; ++r)
            EXPECT_NEAR(
                output.predictions[12 + 4 * r], streamingSigmoid(output.chunkEmbeddings[r * embeddingWidth]), 1e-6)
                << name;
        // The first bundle sets the reference and is then compared with itself; the real
        // comparisons are those of the two that follow, and they are exact.
        if (reference.predictions.empty())
            reference = output;
        EXPECT_EQ(output.predictions, reference.predictions) << name;
        EXPECT_EQ(output.chunkEmbeddings, reference.chunkEmbeddings) << name;
    }
}

// Probabilities are looked for first, then lengths, then embeddings. A caller sees only the first
// one missing, so changing the reading order changes the message.
TEST(SortformerModels, TheFirstMissingOutputIsNamedInTheOrderTheyAreRead)
{
    auto const config = SortformerConfig::defaults();
    std::vector<float> const chunk(112 * 128, 0.0F);
    struct Row {
        char const* model;
        char const* message;
    };
    // The first two messages name both accepted spellings of an output, while the one for
    // embeddings names a single spelling.
    for (auto const& row : { Row { "SortformerOnlyScores", "Missing speaker_preds or speaker_preds_out" },
             Row { "SortformerOnlyPreds", "Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out" },
             Row { "SortformerWithoutEmbs", "Missing chunk_pre_encoder_embs_out" } }) {
        auto const models = SortformerTestModels::shared().bundle(row.model, config);
        // An empty cache and FIFO with counts of 0 are valid input, so the run gets as far as
        // reading the outputs before it throws.
        auto const error = thrownBy<SortformerError>([&] { models.runMainModel(chunk, 112, {}, 0, {}, 0, config); });
        EXPECT_EQ(error.kind(), SortformerError::Kind::inferenceFailed) << row.model;
        EXPECT_EQ(error.message(), row.message) << row.model;
    }
}

// Finding the preferred name is not enough: its value must also be an array, otherwise the other
// spelling is tried.
TEST(SortformerModels, AProbabilityOutputThatIsNoMultiArrayGivesWayToThePlainName)
{
    using namespace lumora::coreml;
    auto const config = SortformerConfig::defaults();
    // The script ignores its inputs and returns fixed outputs, which allows a feature of the wrong
    // type that a designed bundle would not offer.
    auto model = MLModel::scriptedForTesting({}, [](MLFeatureProvider const&, auto const&, auto) {
        // Builds a one-dimensional array feature and sets its elements one by one, so the same
        // list of floats can fill a float32 or an int32 array.
        auto array = [](std::vector<float> values, MLMultiArrayDataType type) {
            auto made = MLMultiArray::make({ static_cast<std::int64_t>(values.size()) }, type);
            for (std::size_t i = 0; i < values.size(); ++i)
                made->setValue(static_cast<std::int64_t>(i), values[i]);
            return MLFeatureValue::make(made);
        };
        // The string sits under the name tried first and the array under the fallback. A length of
        // 1 asks for one row, which matches the 4 probabilities and the embeddingWidth embedding
        // values.
        return std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
            { "speaker_preds_out", MLFeatureValue::make(std::string("0.9")) },
            { "speaker_preds", array({ 0.25F, 0.5F, 0.75F, 1 }, MLMultiArrayDataType::float32) },
            { "chunk_pre_encoder_lengths_out", array({ 1 }, MLMultiArrayDataType::int32) },
            { "chunk_pre_encoder_embs_out",
                array(std::vector<float>(embeddingWidth, 0.5F), MLMultiArrayDataType::float32) } });
    });
    SortformerModels const models(config, model, 0);
    auto const output = models.runMainModel({}, 0, {}, 0, {}, 0, config);
    // These four values can only come from the fallback array, since the other feature holds the
    // text 0.9.
    EXPECT_EQ(output.predictions, (std::vector<float> { 0.25F, 0.5F, 0.75F, 1 }));
    EXPECT_EQ(output.chunkLength, 1);
}

// A copy of the designed fast model whose metadata says `entries` (none: no "metadata" at all).
class SortformerMetadataTest : public ::testing::Test {
protected:
    // Writes a fresh bundle, loads it and returns what the wrapper reads from its metadata, so
    // each call is independent of the ones before it.
    std::optional<SortformerModels::EmbeddedConfig> embeddedWith(
        std::optional<std::map<std::string, std::string>> const& entries)
    {
        // The counter gives each copy its own name. Copying onto an existing bundle would fail,
        // because the copy options don't allow overwriting.
        auto const copy = folder.path() / ("Copy" + std::to_string(++copies) + ".mlmodelc");
        fs::copy(SortformerTestModels::shared().path("Sortformer_fast"), copy, fs::copy_options::recursive);
        auto description = nlohmann::json::parse(test::readFile(copy / "coremldata.bin"));
        // The original metadata goes first, so the copy holds only the given entries or, with none
        // given, no such key.
        description.erase("metadata");
        if (entries)
            description["metadata"] = *entries;
        test::writeFile(copy / "coremldata.bin", description.dump());
        return SortformerModels(SortformerConfig::defaults(), lumora::coreml::MLModel::load(copy), 0).embeddedConfig();
    }

    // Holds the bundle copies, apart from the shared designed models, which other tests use and
    // must not be changed.
    lumora::test::TemporaryFolder folder { "sortformer-metadata" };
    // GoogleTest makes a new fixture object for each test, so numbering starts again at Copy1 in a
    // new test.
    int copies = 0;
};

// The five settings are all or nothing: one missing or malformed value makes the whole result
// empty, even if the other four can be read.
TEST_F(SortformerMetadataTest, OnlyFiveWholeDecimalNumbersGiveEmbeddedSettings)
{
    using Embedded = SortformerModels::EmbeddedConfig;
    // A valid set in which each case below changes or removes one entry. The results list the
    // values in the same order: chunk, left context, right context, FIFO, cache.
    std::map<std::string, std::string> const exported { { "chunk_len", "6" }, { "chunk_left_context", "1" },
        { "chunk_right_context", "7" }, { "fifo_len", "40" }, { "spkcache_len", "188" } };
    struct Row {
        char const* name;
        char const* key;
        std::optional<std::string> value; // none: the key is left out
        std::optional<Embedded> expected;
    };
    // A sign is accepted and no range is checked, so -3 comes through as it is. Trailing letters,
    // leading spaces and empty text are refused. The 64-bit case is 2^63, one more than the
    // largest signed 64-bit value.
    for (auto const& row : {
             Row { "as exported", "chunk_len", "6", Embedded { 6, 1, 7, 40, 188 } },
             Row { "plus sign", "chunk_len", "+12", Embedded { 12, 1, 7, 40, 188 } },
             Row { "minus sign", "chunk_left_context", "-3", Embedded { 6, -3, 7, 40, 188 } },
             Row { "trailing letter", "chunk_len", "12a", std::nullopt },
             Row { "empty", "fifo_len", "", std::nullopt },
             Row { "leading space", "spkcache_len", " 1", std::nullopt },
             Row { "past 64 bits", "spkcache_len", "9223372036854775808", std::nullopt },
             Row { "key missing", "chunk_right_context", std::nullopt, std::nullopt },
         }) {
        // Starting from a new copy keeps one case's change out of the next.
        auto entries = exported;
        if (row.value)
            entries[row.key] = *row.value;
        else
            entries.erase(row.key);
        EXPECT_EQ(embeddedWith(entries), row.expected) << row.name;
    }
    EXPECT_EQ(embeddedWith(std::nullopt), std::nullopt) << "no metadata";
    // A bundle built without metadata must give the same answer as the copy from which it was
    // erased.
    EXPECT_EQ(SortformerTestModels::shared()
                  .bundle("SortformerWithoutMetadata", SortformerConfig::defaults())
                  .embeddedConfig(),
        std::nullopt);
}

// Supplies a chosen memory size and catches the log lines, so the choice of units can be tested
// whatever machine runs it.
class SortformerComputeUnitsTest : public ::testing::Test {
protected:
    // Writes a meminfo file in the Linux format, replacing that of the previous case, and points
    // the system lookups at this folder.
    SystemInfoSources memory(std::string const& kilobytes)
    {
        test::writeFile(folder.path() / "proc/meminfo", "MemTotal:       " + kilobytes + " kB\n");
        return { folder.path() / "proc", folder.path() / "sys" };
    }

    std::vector<std::string> warnings() const { return sink->messages(); }

    lumora::test::TemporaryFolder folder { "sortformer-units" };
    // Declared before the scope below, which is built from it; members are initialised in the
    // order of their declaration.
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
};

// Three conditions must hold together: a high-context variant, fp16 precision and less than 8 GiB.
// Each case that expects all units breaks one of them.
TEST_F(SortformerComputeUnitsTest, OnlyTheFp16HighContextModelsRunOnTheCpuBelowEightGibibytes)
{
    auto highContext = SortformerConfig::highContextV2_1();
    // Differs from the failing setup in precision alone, which shows that precision by itself
    // lifts the restriction.
    auto palettized = highContext;
    palettized.precision = ModelPrecision::palettized;
    auto byHand = SortformerConfig::defaults();
    // Settings without a variant can't be recognised as high-context, so they keep all units even
    // on a small device.
    byHand.modelVariant.reset();
    struct Row {
        char const* name;
        SortformerConfig config;
        std::string kilobytes;
        MLComputeUnits expected;
        char const* warning; // empty: none
    };
    // 7.9 * 1024 * 1024 is 8283750.4, cut to 8283750 kB, just under the 8388608 kB of 8 GiB. The
    // warning still prints it as 7.9.
    auto const almostEight = std::to_string(static_cast<std::uint64_t>(7.9 * 1024 * 1024));
    for (auto const& row : {
             Row { "7.9 GiB", highContext, almostEight, MLComputeUnits::cpuOnly,
                 "Loading large fp16 highContextV2_1 head on a 7.9GB device with .cpuOnly to avoid the multi-minute "
                 "ANE compile hang (issue #726). Use SortformerConfig.precision = .palettized for an ANE-friendly "
                 "~330MB build, or pass computeUnits explicitly to override." },
             Row { "v2 at 4 GiB", SortformerConfig::highContextV2(), "4194304", MLComputeUnits::cpuOnly,
                 "Loading large fp16 highContextV2 head on a 4.0GB device with .cpuOnly to avoid the multi-minute "
                 "ANE compile hang (issue #726). Use SortformerConfig.precision = .palettized for an ANE-friendly "
                 "~330MB build, or pass computeUnits explicitly to override." },
             Row { "exactly 8 GiB", highContext, "8388608", MLComputeUnits::all, "" },
             Row { "palettized", palettized, almostEight, MLComputeUnits::all, "" },
             Row { "another variant", SortformerConfig::fastV2_1(), almostEight, MLComputeUnits::all, "" },
             Row { "no variant", byHand, almostEight, MLComputeUnits::all, "" },
         }) {
        // Drops the lines of the previous case; otherwise its warning would count against this
        // one.
        sink->clear();
        EXPECT_EQ(SortformerModels::recommendedComputeUnits(row.config, memory(row.kilobytes)), row.expected)
            << row.name;
        auto const lines = warnings();
        // Tests the first character, so an empty string means that no line at all may be logged.
        if (*row.warning)
            EXPECT_EQ(lines, std::vector<std::string> { row.warning }) << row.name;
        else
            EXPECT_TRUE(lines.empty()) << row.name;
    }
}

// Adds a private cache location and a log search to the hub fixture, for tests that load whole
// models.
class SortformerLoadTest : public test::HubTest {
protected:
    // The base fixture is set up first, then the cache home is moved into the test's folder, so
    // cached files don't land in the user's own cache.
    void SetUp() override
    {
        HubTest::SetUp();
        environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    }

    // The pattern must match a whole line, not a part of it, so brackets in the expected text have
    // to be escaped.
    bool logged(std::string const& pattern) const
    {
        auto const lines = logLines();
        return std::any_of(
            lines.begin(), lines.end(), [&](auto const& line) { return std::regex_match(line, std::regex(pattern)); });
    }
};

// What counts is whether CI is set, not its value: an empty string gives the same units as true.
TEST_F(SortformerLoadTest, TheDefaultConfigurationFollowsCI)
{
    for (auto const& [ci, units] :
        { std::pair<std::optional<std::string>, MLComputeUnits> { "", MLComputeUnits::cpuAndNeuralEngine },
            std::pair<std::optional<std::string>, MLComputeUnits> { "true", MLComputeUnits::cpuAndNeuralEngine },
            std::pair<std::optional<std::string>, MLComputeUnits> { std::nullopt, MLComputeUnits::all } }) {
        // An empty optional removes the variable, so the last case also clears what the earlier
        // ones set.
        environment.set("CI", ci);
        auto const configuration = SortformerModels::defaultConfiguration();
        EXPECT_EQ(configuration.computeUnits, units) << ci.value_or("unset");
        EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    }
}

// Units passed by the caller are used as given, and a local path takes the place of the variant
// that a hub download needs.
TEST_F(SortformerLoadTest, ALocalModelIsCompiledAndLoadedWithTheCallersUnitsAndNeedsNoVariant)
{
    // The compiled bundle is copied under a package name, so the loader takes the path that
    // compiles first, as the log line below confirms.
    auto const source = folder / "Streaming.mlpackage";
    fs::copy(SortformerTestModels::shared().path("Sortformer_fast"), source, fs::copy_options::recursive);
    auto const models
        = lumora::syncWait(SortformerModels::load(SortformerConfig::defaults(), source, MLComputeUnits::cpuAndGPU));
    EXPECT_EQ(models.mainModel->configuration().computeUnits, MLComputeUnits::cpuAndGPU);
    EXPECT_TRUE(logged("Loading Sortformer models from local paths \\(combined pipeline mode\\)"));
    EXPECT_TRUE(logged("Compiling main model..."));
    // The number logged is the raw value of cpuAndGPU, which is 1.
    EXPECT_TRUE(logged("Loaded main Sortformer model \\(computeUnits=1\\)"));
    EXPECT_TRUE(logged("Models loaded in \\d+\\.\\d\\ds"));
    EXPECT_GE(models.compilationDuration, 0.0);
    // Neither a variant nor units are given here; the load must succeed all the same and end with
    // all units.
    auto const unnamed
        = lumora::syncWait(SortformerModels::load(SortformerConfig::make(std::nullopt, ModelPrecision::fp16, 6, 1, 7,
                                                      40, 188, 31, 0.2F, 3, 0.25F, 0.05F, 0.75F, 1.5F, 0.5F, false),
            source));
    EXPECT_EQ(unnamed.mainModel->configuration().computeUnits, MLComputeUnits::all);
    EXPECT_EQ(unnamed.embeddedConfig(), (SortformerModels::EmbeddedConfig { 6, 1, 7, 40, 188 }));
}

// The variant and precision of the settings choose the bundle to fetch, so settings without a
// variant have nothing to ask the hub for.
TEST_F(SortformerLoadTest, TheHubServesTheVariantsBundleAndRefusesSettingsWithoutAVariant)
{
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    // The name comes from the same function the engine offers for naming bundles; the download
    // message below spells it out in full.
    auto const bundle = ModelNames::Sortformer::fileName(Variant::fastV2_1, ModelPrecision::fp16);
    // The designed fast model is served under the variant's name, which is why its embedded
    // settings can be checked after the download.
    test::serveModelFolder(hub, Repo::sortformer, bundle, SortformerTestModels::shared().path("Sortformer_fast"));
    auto const models = lumora::syncWait(SortformerModels::loadFromHuggingFace(
        SortformerConfig::fastV2_1(), folder / "models", MLComputeUnits::cpuOnly));
    EXPECT_EQ(models.mainModel->configuration().computeUnits, MLComputeUnits::cpuOnly);
    EXPECT_EQ(models.embeddedConfig(), (SortformerModels::EmbeddedConfig { 6, 1, 7, 40, 188 }));
    EXPECT_TRUE(logged("Loading Sortformer models from HuggingFace..."));
    EXPECT_TRUE(
        logged("Downloading Sortformer models from HuggingFace from bundle: v3/fp16/Sortformer_v2.1.mlmodelc..."));
    EXPECT_TRUE(logged("Sortformer models loaded from HuggingFace in \\d+\\.\\d\\ds"));

    auto byHand = SortformerConfig::fastV2_1();
    // Only the variant is removed, so the error can't come from any other setting.
    byHand.modelVariant.reset();
    auto const error = thrownBy<SortformerError>(
        [&] { lumora::syncWait(SortformerModels::loadFromHuggingFace(byHand, folder / "models")); });
    EXPECT_EQ(error.kind(), SortformerError::Kind::modelLoadFailed);
    EXPECT_EQ(error.message(), "Unsupported Sortformer configuration");
}

TEST_F(SortformerLoadTest, AHubResultWithoutTheModelIsAModelLoadFailure)
{
    // This loader finishes without an error but returns an empty set of models, which the caller
    // must notice for itself.
    BundleHub empty { [](auto, auto, auto, auto, auto, auto) -> lumora::Task<ModelHub::LoadedModels> { co_return {}; },
        {} };
    auto const error = thrownBy<SortformerError>([&] {
        lumora::syncWait(SortformerModels::loadFromHuggingFace(
            SortformerConfig::fastV2_1(), folder / "models", MLComputeUnits::cpuOnly, {}, empty));
    });
    EXPECT_EQ(error.message(), "Failed to load Sortformer models from HuggingFace");
}

} // namespace
} // namespace velquor
