/*
 * Drives a StyleTTS2 model store through loading, bucket selection, failure and unloading, with a
 * test hub in place of the network and a captured log in place of the real one. Each task runs to
 * completion through syncWait before the next step starts. Accessors throw notInitialized until
 * loadIfNeeded has succeeded, so a test loads first unless it checks that error. What the store
 * read is judged from the log, and what it fetched from the file requests the hub recorded.
 */
#include "engine/tts/styletts2/StyleTTS2ModelStore.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2HubFixture.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velquor::test {
namespace {

namespace fs = std::filesystem;
using lumora::syncWait;
using lumora::coreml::MLComputeUnits;
using Store = StyleTTS2ModelStore;

class StyleTTS2ModelStoreTest : public StyleTTS2HubTest {
protected:
    // Keeps the lines that report a single model, in log order. The opening "Loading StyleTTS2…"
    // line and the closing summary do not match the prefix, so the size of the result is the
    // number of models read.
    std::vector<std::string> loadedLines() const
    {
        std::vector<std::string> lines;
        for (auto const& line : logLines()) {
            if (line.starts_with("Loaded ")) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // The second dimension of the "tokens" input is the model's fixed sequence length, so it tells
    // which BERT was returned: 57 for the default, otherwise the bucket size.
    static std::int64_t tokenWidth(Store::ModelPointer const& model)
    {
        return model->modelDescription().input("tokens")->shape.at(1);
    }

    // Built after the base fixture and destroyed before it. Construction loads nothing; each test
    // decides when loadIfNeeded runs.
    Store store { pool, modelsRoot(), MLComputeUnits::all };
};

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. The
// error goes back to the caller for further checks.
StyleTTS2Error notInitializedFrom(std::function<void()> const& work)
{
    auto const error = thrownBy<StyleTTS2Error>(work);
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::notInitialized);
    return error;
}

// Counts up to 57 are served by the default models. Above that the smallest bucket that fits is
// taken, so 58 gives 64 and 65 gives 128.
TEST_F(StyleTTS2ModelStoreTest, TokenCountsPickTheDefaultModelsOrTheSmallestBucket)
{
    installAll();
    syncWait(store.loadIfNeeded());
    auto const defaultBert = syncWait(store.bert());
    auto const defaultSampler = syncWait(store.fusedDiffusionSampler());
    struct Case {
        int tokens;
        std::int64_t width;
    };
    // The counts sit on both sides of each limit, so an off-by-one in any comparison changes a
    // width.
    for (auto const& c : std::vector<Case> {
             { 1, 57 }, { 57, 57 }, { 58, 64 }, { 64, 64 }, { 65, 128 }, { 128, 128 }, { 129, 256 }, { 256, 256 } }) {
        auto const bert = syncWait(store.bertModel(c.tokens));
        auto const sampler = syncWait(store.samplerModel(c.tokens));
        EXPECT_EQ(tokenWidth(bert), c.width) << c.tokens;
        EXPECT_EQ(sampler->modelDescription().input("embedding")->shape.at(1), c.width) << c.tokens;
        // Compares pointers, not contents: a count served by width 57 must return the very object
        // loaded by default, and a bucket must return a different one.
        EXPECT_EQ(bert == defaultBert, c.width == 57) << c.tokens;
        EXPECT_EQ(sampler == defaultSampler, c.width == 57) << c.tokens;
    }
    // One past the largest bucket is an error that carries the requested count, not a fallback to
    // 256.
    auto const tooMany = thrownBy<StyleTTS2Error>([&] { syncWait(store.bertModel(257)); });
    EXPECT_EQ(tooMany.kind(), StyleTTS2Error::Kind::noBucketAvailable);
    EXPECT_EQ(tooMany.tokenCount(), 257);

    // Each bucket model was loaded once, however often it was asked for.
    auto const lines = loadedLines();
    // 58 and 64 both resolve to the 64 bucket, and 129 and 256 both to the 256 bucket, so without
    // reuse these names would be logged twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Loaded bert_fp16_t64.mlmodelc"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Loaded fused_diffusion_sampler_fp16_t256.mlmodelc"), 1);
    EXPECT_TRUE(fileRequests().empty());
}

// The bare rule knows nothing of the 57-token default: 57 gives 64 here, while bertModel(57)
// returns the default model. Zero and negative counts take the smallest bucket.
TEST_F(StyleTTS2ModelStoreTest, ResolvesBucketsWithoutADefaultRule)
{
    struct Case {
        int count;
        int bucket;
    };
    for (auto const& c :
        std::vector<Case> { { -3, 64 }, { 0, 64 }, { 10, 64 }, { 57, 64 }, { 65, 128 }, { 256, 256 } }) {
        EXPECT_EQ(Store::resolveBucket(c.count), c.bucket) << c.count;
    }
    EXPECT_EQ(thrownBy<StyleTTS2Error>([] { Store::resolveBucket(257); }).tokenCount(), 257);
}

// Each stage has its own setting, which only a cpuOnly store overrides. A cpuAndGPU store is
// expected to match the one built with all, so "decoder pre" stays on cpuAndNeuralEngine there
// too.
TEST_F(StyleTTS2ModelStoreTest, StagesGetTheirFixedComputeUnits)
{
    installAll();
    using Accessor = lumora::Task<Store::ModelPointer> (Store::*)();
    struct Case {
        char const* stage;
        Accessor accessor;
        MLComputeUnits withAll;
    };
    std::vector<Case> const cases {
        { "text encoder", &Store::textEncoder, MLComputeUnits::cpuOnly },
        { "bert", &Store::bert, MLComputeUnits::all },
        { "reference encoder", &Store::refEncoder, MLComputeUnits::cpuAndGPU },
        { "sampler", &Store::fusedDiffusionSampler, MLComputeUnits::all },
        { "duration predictor", &Store::durationPredictor, MLComputeUnits::cpuOnly },
        { "f0 stage", &Store::fusedF0nHarSource, MLComputeUnits::cpuOnly },
        { "decoder pre", &Store::decoderPre, MLComputeUnits::cpuAndNeuralEngine },
        { "decoder upsample", &Store::decoderUpsample, MLComputeUnits::cpuOnly },
    };
    Store cpuOnly(pool, modelsRoot(), MLComputeUnits::cpuOnly);
    Store gpu(pool, modelsRoot(), MLComputeUnits::cpuAndGPU);
    syncWait(store.loadIfNeeded());
    syncWait(cpuOnly.loadIfNeeded());
    syncWait(gpu.loadIfNeeded());
    for (auto const& c : cases) {
        // The parentheses around the member access are needed because a call binds tighter than
        // the .* operator.
        EXPECT_EQ(syncWait((store.*c.accessor)())->configuration().computeUnits, c.withAll) << c.stage;
        EXPECT_EQ(syncWait((gpu.*c.accessor)())->configuration().computeUnits, c.withAll) << c.stage;
        EXPECT_EQ(syncWait((cpuOnly.*c.accessor)())->configuration().computeUnits, MLComputeUnits::cpuOnly) << c.stage;
    }
    // 100 tokens select the 128 bucket, whose models follow the same rule as the default BERT and
    // sampler.
    EXPECT_EQ(syncWait(store.bertModel(100))->configuration().computeUnits, MLComputeUnits::all);
    EXPECT_EQ(syncWait(cpuOnly.samplerModel(100))->configuration().computeUnits, MLComputeUnits::cpuOnly);
}

TEST_F(StyleTTS2ModelStoreTest, ASecondLoadIsSilent)
{
    installAll();
    syncWait(store.loadIfNeeded());
    // Eight default stages and no bucket: bucket models are read when first asked for.
    EXPECT_EQ(loadedLines().size(), 8U);
    EXPECT_TRUE(logged("Loading StyleTTS2 CoreML models from " + repoFolder().string() + "\u2026"));
    auto const lines = logLines();
    // The elapsed time varies from run to run, so only the text around it is compared.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto const& line) {
        return line.starts_with("StyleTTS2 default models loaded in ") && line.ends_with("s");
    }));
    // Emptied so that anything found afterwards can only come from the second load.
    sink->clear();
    syncWait(store.loadIfNeeded());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(StyleTTS2ModelStoreTest, AFailedLoadLeavesTheStoreEmptyAndTheNextLoadStartsAgain)
{
    installAll();
    auto const decoder = repoFolder() / "decoder_pre_fp16.mlmodelc";
    auto const description = readFile(decoder / "coremldata.bin");
    // The file stays in place with unreadable content, so the bundle counts as present and the
    // failure comes from reading the model, not from a download.
    writeFile(decoder / "coremldata.bin", "not a description");

    auto const error = thrownBy<StyleTTS2Error>([&] { syncWait(store.loadIfNeeded()); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::corruptedModel);
    EXPECT_EQ(error.subject(), "decoder_pre_fp16.mlmodelc");
    EXPECT_EQ(loadedLines().size(), 6U) << "the six stages before it loaded";
    // Six models were read before the failure, yet none may be handed out: a load takes effect as
    // a whole or not at all.
    notInitializedFrom([&] { syncWait(store.textEncoder()); });
    notInitializedFrom([&] { syncWait(store.bertModel(10)); });

    writeFile(decoder / "coremldata.bin", description);
    // Restoring the file is enough; the failed attempt needs no unload before the retry.
    syncWait(store.loadIfNeeded());
    EXPECT_NE(syncWait(store.decoderPre()), nullptr);
    EXPECT_NE(syncWait(store.decoderUpsample()), nullptr);
}

TEST_F(StyleTTS2ModelStoreTest, AStageMissingFromTheHubFailsTheLoad)
{
    // The hub lacks the decoder: the download cannot complete the repository.
    StyleTTS2TestModels::shared().install(
        repoFolder(), [](std::string const& name) { return name != "decoder_pre_fp16.mlmodelc"; });
    // The listing request succeeds but names no files, so the error comes from the stage still
    // being absent, not from a failed reply.
    hub.setListing(remotePath(Repo::styletts2), "iteration_3/compiled", "[]");
    auto const error = thrownBy<StyleTTS2Error>([&] { syncWait(store.loadIfNeeded()); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::downloadFailed);
    // The repository must be complete before the first model is read, hence no line even for the
    // stages that are installed.
    EXPECT_TRUE(loadedLines().empty());
    notInitializedFrom([&] { syncWait(store.textEncoder()); });
}

TEST_F(StyleTTS2ModelStoreTest, UnloadDropsTheModelsButKeepsTheRepository)
{
    notInitializedFrom([&] { syncWait(store.textEncoder()); });
    // The repository folder is also unknown until a load has found or fetched it.
    notInitializedFrom([&] { syncWait(store.repoDir()); });
    notInitializedFrom([&] { syncWait(store.samplerModel(100)); });

    // An empty models folder: the repository comes from the hub, then the 128 bucket for 100 tokens.
    syncWait(store.loadIfNeeded());
    EXPECT_EQ(tokenWidth(syncWait(store.bertModel(100))), 128);
    EXPECT_TRUE(fs::exists(repoFolder() / "fused_diffusion_sampler_fp16_t128.mlmodelc" / "model.onnx"))
        << "the bucket's sampler comes with its BERT";

    syncWait(store.unload());
    notInitializedFrom([&] { syncWait(store.textEncoder()); });
    // 57 tokens would be served by the default BERT, which unload has dropped.
    notInitializedFrom([&] { syncWait(store.bertModel(57)); });
    EXPECT_EQ(syncWait(store.repoDir()), repoFolder());
    sink->clear();
    // A bucket needs only the known repository folder, so it loads again without another
    // loadIfNeeded.
    EXPECT_EQ(tokenWidth(syncWait(store.bertModel(100))), 128);
    // The line appears again because unload dropped the bucket models too. Asking for the BERT
    // reads that model alone, even though its sampler was fetched alongside it.
    EXPECT_EQ(loadedLines(), std::vector<std::string> { "Loaded bert_fp16_t128.mlmodelc" });
}

} // namespace
} // namespace velquor::test
