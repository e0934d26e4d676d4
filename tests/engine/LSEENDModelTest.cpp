/*
 * Checks the model side from configuration to prediction. The metadata fixes the tensor sizes,
 * LSEENDState allocates the recurrent tensors from it, and LSEENDInput presents them with the
 * features and the mask as model inputs. The same state tensors are bound as output backings, so a
 * prediction advances the state in place. The last tests fetch a model through a local hub fixture
 * and load it again from the cache.
 */
#include "engine/diarization/lseend/LSEENDModel.hpp"
#include "HubFixture.hpp"
#include "LSEENDTestModels.hpp"
#include "engine/diarization/lseend/LSEENDError.hpp"
#include "engine/diarization/lseend/LSEENDInput.hpp"
#include "engine/diarization/lseend/LSEENDMetadata.hpp"
#include "engine/diarization/lseend/LSEENDState.hpp"
#include "engine/foundation/Repo.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using test::LSEENDTestModels;
using test::thrownBy;

// Must agree field by field with LSEENDTestModels::metadata(), since the decoding test compares
// the two.
std::string const snakeConfig = R"({"chunk_size": 4, "frame_duration_seconds": 0.1, "max_speakers": 4,
    "sample_rate": 16000, "max_nspks": 5, "hop_length": 160, "win_length": 400, "n_mels": 8, "context_size": 3,
    "subsampling": 2, "conv_delay": 2, "n_units": 8, "n_heads": 2, "enc_n_layers": 2, "dec_n_layers": 1,
    "conv_kernel_size": 3})";

// Takes a flat element index that skips row padding, and narrows to float so that results compare
// exactly with float literals.
float element(lumora::coreml::MLMultiArray const& array, std::int64_t index)
{
    return static_cast<float>(array.value(index));
}

TEST(LSEENDMetadata, DerivedSizes)
{
    auto m = LSEENDTestModels::metadata();
    m.chunkSize = 10;
    m.subsampling = 10;
    m.contextSize = 7;
    // (10 - 1) x 10 + 2 x 7 + 1 = 105: the steps between the chunk's output frames, the context on
    // both sides and the first frame itself.
    EXPECT_EQ(m.melFrames(), 105);
    struct Row {
        char const* name;
        std::int64_t winLength;
        std::int64_t nFFT;
    };
    // The FFT size is the smallest power of two that holds the window, so 512 stays 512 and 513
    // doubles it.
    for (auto const& row :
        { Row { "one", 1, 1 }, Row { "400", 400, 512 }, Row { "512", 512, 512 }, Row { "513", 513, 1024 } }) {
        m.winLength = row.winLength;
        EXPECT_EQ(m.nFFT(), row.nFFT) << row.name;
    }
    m.nUnits = 9;
    m.nHeads = 2;
    // The division drops the remainder: 9 / 2 gives 4.
    EXPECT_EQ(m.headDim(), 4);
}

TEST(LSEENDMetadata, SnakeCaseAndFieldNamesDecodeAlikeAndEveryMemberIsRequired)
{
    auto const snake = LSEENDMetadata::decode(snakeConfig);
    EXPECT_EQ(snake, LSEENDTestModels::metadata());
    // encode writes the field names rather than the snake case ones, so this round trip covers the
    // other spelling.
    auto const fields = LSEENDMetadata::decode(snake.encode().dump());
    EXPECT_EQ(fields, snake);
    EXPECT_TRUE(snake.encode().contains("encNLayers"));

    auto missing = nlohmann::json::parse(snakeConfig);
    missing.erase("max_nspks");
    // Missing keys, wrong types and broken text surface as the JSON library's own exceptions, not
    // as LSEENDError.
    EXPECT_THROW(LSEENDMetadata::decode(missing.dump()), nlohmann::json::out_of_range);
    auto mistyped = nlohmann::json::parse(snakeConfig);
    mistyped["n_mels"] = "eight";
    EXPECT_THROW(LSEENDMetadata::decode(mistyped.dump()), nlohmann::json::type_error);
    EXPECT_THROW(LSEENDMetadata::decode("{\"chunk_size\": "), nlohmann::json::parse_error);
    EXPECT_THROW(LSEENDMetadata::decode("[1]"), nlohmann::json::type_error);
}

TEST(LSEENDMetadata, UnsoundSizesAreRefusedNamingTheFieldAndValue)
{
    struct Row {
        char const* name;
        std::function<void(LSEENDMetadata&)> change;
        char const* message; // empty: accepted
    };
    // Each row spoils one property of sound metadata. The text has to name the field and its
    // value; for heads it may be the derived one, as 8 units / 16 heads leave a head_dim of 0.
    std::vector<Row> const rows {
        { "no chunk", [](auto& m) { m.chunkSize = 0; }, "chunk_size = 0" },
        { "negative speakers", [](auto& m) { m.maxSpeakers = -1; }, "max_speakers = -1" },
        { "no heads", [](auto& m) { m.nHeads = 0; }, "n_heads = 0" },
        { "more heads than units", [](auto& m) { m.nHeads = 16; }, "head_dim = 0" },
        { "negative delay", [](auto& m) { m.convDelay = -1; }, "conv_delay = -1" },
        { "no hop", [](auto& m) { m.hopLength = 0; }, "hop_length = 0" },
        { "no frame duration", [](auto& m) { m.frameDurationSeconds = 0; }, "frame_duration_seconds = 0" },
        { "NaN frame duration", [](auto& m) { m.frameDurationSeconds = NAN; }, "frame_duration_seconds = nan" },
        { "state past 2^31",
            [](auto& m) {
                // One head of 65,536 units needs a 65,536 x 65,536 matrix, 2^32 elements for a
                // single layer.
                m.nUnits = 1 << 16;
                m.nHeads = 1;
            },
            "enc_n_layers = 2" },
        { "decoder state past 2^31", [](auto& m) { m.maxNspks = std::int64_t { 1 } << 40; },
            "max_nspks = 1099511627776" },
        { "no delay", [](auto& m) { m.convDelay = 0; }, "" },
        { "no context", [](auto& m) { m.contextSize = 0; }, "" },
    };
    for (auto const& row : rows) {
        auto m = LSEENDTestModels::metadata();
        row.change(m);
        if (std::string(row.message).empty()) {
            EXPECT_NO_THROW(m.validate()) << row.name;
            // Zero delay and zero context must also survive the allocation, not just the check.
            EXPECT_NO_THROW(LSEENDState { m }) << row.name;
            continue;
        }
        // The sizes are refused in the constructor, so no input with unsound tensors can come into
        // being.
        auto const error = thrownBy<LSEENDError>([&] { LSEENDInput { m }; });
        EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed) << row.name;
        EXPECT_NE(error.message().find(row.message), std::string::npos) << row.name << ": " << error.message();
    }
}

TEST(LSEENDState, PaddedZeroTensorsCopiedExactlyAndApart)
{
    LSEENDState state(LSEENDTestModels::metadata());
    // Layers, 1, heads, then head_dim twice, here 8 / 2 = 4. The decoder's shape below has
    // max_nspks = 5 in second place.
    EXPECT_EQ(state.encRetKv->shape(), (std::vector<std::int64_t> { 2, 1, 2, 4, 4 }));
    EXPECT_EQ(state.encRetKv->strides().back(), 1);
    // Rows of 4 floats start 16 apart, so 12 floats of padding follow each row.
    EXPECT_EQ(state.encRetKv->strides()[3], 16);
    EXPECT_EQ(state.cnnWindow->shape(), (std::vector<std::int64_t> { 1, 8, 4 }));
    EXPECT_EQ(state.decRetKv->shape(), (std::vector<std::int64_t> { 1, 5, 2, 4, 4 }));
    EXPECT_EQ(element(*state.decRetScale, 0), 0.0f);

    // Because of the padding the last element lies beyond the first count() floats in memory; a
    // copy of just that many would lose it.
    state.encRetKv->setValue(state.encRetKv->count() - 1, 3.5);
    state.cnnWindow->setValue(5, -2);
    auto copy = state.copy();
    EXPECT_NE(copy.encRetKv, state.encRetKv);
    EXPECT_EQ(element(*copy.encRetKv, copy.encRetKv->count() - 1), 3.5f);
    EXPECT_EQ(element(*copy.cnnWindow, 5), -2.0f);
    // Clearing the original must leave the copy alone, which shows that they share no storage.
    state.reset();
    EXPECT_EQ(element(*state.encRetKv, state.encRetKv->count() - 1), 0.0f);
    EXPECT_EQ(element(*copy.encRetKv, copy.encRetKv->count() - 1), 3.5f);
    // The argument is the destination: the values of copy go into state.
    copy.copy(state);
    EXPECT_EQ(element(*state.cnnWindow, 5), -2.0f);
}

TEST(LSEENDInput, FeaturesMaskAndWarmUp)
{
    auto m = LSEENDTestModels::metadata();
    m.chunkSize = 10;
    LSEENDInput input(m);
    EXPECT_EQ(input.featureNames(),
        (std::set<std::string> {
            "features", "valid_mask", "enc_kv", "enc_scale", "enc_conv_cache", "cnn_window", "dec_kv", "dec_scale" }));
    // The output probs is not an input feature, so it gets the same null as an unknown name.
    EXPECT_EQ(input.featureValue("probs"), nullptr);
    EXPECT_EQ(input.featureValue("other"), nullptr);
    EXPECT_EQ(input.featureValue("dec_kv")->multiArrayValue(), input.state().decRetKv);
    // The output enc_scale_new is written into the tensor that is read as enc_scale, which is how
    // the state moves on without a copy.
    EXPECT_EQ(input.predictionOptions().outputBackings.at("enc_scale_new"), input.state().encRetScale);
    EXPECT_EQ(input.predictionOptions().outputBackings.at("probs"), input.outputProbs());

    std::vector<float> const features(static_cast<std::size_t>(m.melFrames() * m.nMels), 0.5f);
    // The warm-up is the number of leading zeros in the mask. Negative zero compares equal to zero
    // and counts, which gives 3.
    std::vector<float> const mask { 0, -0.0f, 0, 1, 1, 1, 1, 1, 1, 1 };
    input.loadInputs(features, mask);
    EXPECT_EQ(input.warmupFrames(), 3);
    // A warm-up passed in takes precedence over the one counted from the mask.
    input.loadInputs(features, mask, 1);
    EXPECT_EQ(input.warmupFrames(), 1);

    std::vector<float> const ones(10, 1.0f);
    // With a chunk of 10 the window has 9 x 2 + 2 x 3 + 1 = 25 frames, so 200 floats are expected
    // and 199 are refused.
    auto const error = thrownBy<LSEENDError>([&] { input.loadInputs(std::vector<float>(features.size() - 1), ones); });
    EXPECT_EQ(error.kind(), LSEENDError::Kind::invalidInputSize);
    EXPECT_EQ(error.message(),
        "Input size mismatch: new=" + std::to_string(features.size() - 1)
            + " expected=" + std::to_string(features.size()));
    EXPECT_EQ(element(*input.decoderMask(), 0), 1.0f); // the mask was copied
    // The refused call leaves the warm-up of the call before it.
    EXPECT_EQ(input.warmupFrames(), 1);

    LSEENDState other(m);
    // Takes over the tensors of the other state and binds the outputs to them again; stale
    // bindings would send the next results into the old state.
    input.setState(other);
    EXPECT_EQ(input.predictionOptions().outputBackings.at("dec_kv_new"), other.decRetKv);
}

class LSEENDModelRun : public ::testing::Test {
protected:
    LSEENDModel model { LSEENDTestModels::shared().path("LSEEND_small") };
    // Has to be declared after model, because members are initialised in order and this one reads
    // the model's metadata.
    LSEENDInput input { model.metadata() };
    std::vector<float> features = std::vector<float>(static_cast<std::size_t>(13 * 8), 0.25f);

    // The test model adds 1 to this tensor in each successful prediction, so it serves as a
    // counter.
    float chunksSeen() const { return element(*input.state().encRetScale, 0); }
};

TEST_F(LSEENDModelRun, RowsPastTheWarmUpAndTheStateAdvancesInPlace)
{
    // Keeps the tensor itself, to show after the prediction that its contents changed and not its
    // identity.
    auto const scale = input.state().encRetScale;
    input.loadInputs(features, std::vector<float> { 0, 0, 1, 1 });
    auto const first = model.predict(input);
    // probs[r][s] = chunks seen before + s / 10 + r / 100, rows 2 and 3.
    std::vector<float> const expected { 0.02f, 0.12f, 0.22f, 0.32f, 0.03f, 0.13f, 0.23f, 0.33f };
    // The mask gives a warm-up of 2, so 2 of the 4 rows remain, with 4 speakers each.
    ASSERT_EQ(first.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(first[i], expected[i], 1e-6) << i;
    EXPECT_EQ(input.state().encRetScale, scale);
    EXPECT_EQ(chunksSeen(), 1.0f);
    // The last element of a padded tensor proves that the output reached the whole backing.
    EXPECT_EQ(element(*input.state().decRetKv, input.state().decRetKv->count() - 1), 1.0f);

    input.loadInputs(features, std::vector<float> { 1, 1, 1, 1 });
    auto const second = model.predict(input);
    ASSERT_EQ(second.size(), 16u);
    EXPECT_NEAR(second[0], 1.0f, 1e-6);
    // Row 3, speaker 3, after one chunk: 1 + 0.3 + 0.03.
    EXPECT_NEAR(second[15], 1.33f, 1e-6);

    // A warm-up as long as the chunk or longer yields no rows, yet the prediction still runs and
    // the state advances, hence 4 below.
    for (std::int64_t warmup : { 4, 9 }) {
        input.loadInputs(features, std::vector<float> { 1, 1, 1, 1 }, warmup);
        EXPECT_TRUE(model.predict(input).empty()) << warmup;
    }
    EXPECT_EQ(chunksSeen(), 4.0f);
}

TEST_F(LSEENDModelRun, AFailedPredictionWritesNoTensor)
{
    LSEENDModel failing(LSEENDTestModels::shared().path("LSEEND_failing"));
    std::vector<float> const ones { 1, 1, 1, 1 };
    input.loadInputs(features, ones);
    // Two good predictions bring the counter to 2 and the third one fails. Starting from non-zero
    // tensors makes an unwanted write visible.
    failing.predict(input);
    failing.predict(input);
    auto const before = element(*input.outputProbs(), 0);
    EXPECT_THROW(failing.predict(input), lumora::coreml::MLModelError);
    // The outputs are bound to the live state, so a failure must leave it as the second prediction
    // did.
    EXPECT_EQ(chunksSeen(), 2.0f);
    EXPECT_EQ(element(*input.state().encConvCache, 0), 2.0f);
    EXPECT_EQ(element(*input.outputProbs(), 0), before);
}

TEST(LSEENDModelLoad, ConfigurationsTheModelCarries)
{
    auto const& models = LSEENDTestModels::shared();
    EXPECT_EQ(LSEENDModel(models.path("LSEEND_fieldNames")).metadata(), LSEENDTestModels::metadata());
    // A model without any metadata and one that merely lacks the config entry give the same
    // message.
    for (auto const* name : { "LSEEND_noConfig", "LSEEND_noMetadata" }) {
        auto const error = thrownBy<LSEENDError>([&] { LSEENDModel(models.path(name)); });
        EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed) << name;
        EXPECT_EQ(error.message(), "No `config` found in model metadata") << name;
    }
    // The config alone may be sound and still not fit the model, so the declared input shapes are
    // compared with it at load time.
    auto const shapes = thrownBy<LSEENDError>([&] { LSEENDModel(models.path("LSEEND_otherShapes")); });
    EXPECT_EQ(shapes.message(), "Model input valid_mask has shape [6], the config gives [4]");
}

class LSEENDHubLoad : public test::HubTest {
protected:
    void serve(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize step)
    {
        auto const repo = ModelNames::LSEEND::repo(variant);
        // The remote path is the repository's subfolder followed by the file name, which itself
        // starts with the step folder, such as 200ms. The subfolder is dereferenced unchecked, so
        // the variant must have one.
        auto const rel = std::string(*subPath(repo)) + "/" + ModelNames::LSEEND::fileName(variant, step);
        auto const source = LSEENDTestModels::shared().path("LSEEND_small");
        for (auto const* file : { "coremldata.bin", "model.onnx" })
            hub.addFile(remotePath(repo), rel + "/" + file, test::readFile(source / file));
    }

    std::shared_ptr<LSEENDModel> load(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize step)
    {
        // Blocks until the load has finished, so progress is complete when this returns and the
        // tests can read its last entry.
        return lumora::syncWait(LSEENDModel::loadFromHuggingFace(variant, step, models,
            lumora::coreml::MLComputeUnits::cpuOnly, [this](DownloadProgress const& p) { progress.push_back(p); }));
    }

    fs::path models = folder / "Models";
    std::vector<DownloadProgress> progress;
};

TEST_F(LSEENDHubLoad, DownloadsOnceThenLoadsFromTheCache)
{
    using ModelNames::LSEEND::StepSize;
    using ModelNames::LSEEND::Variant;
    serve(Variant::callhome, StepSize::step200ms);
    auto const model = load(Variant::callhome, StepSize::step200ms);
    EXPECT_EQ(model->metadata(), LSEENDTestModels::metadata());
    // The cache keeps the remote layout, optimized/ch included, below the repository's own folder.
    auto const where = models / "ls-eend/ch/optimized/ch/200ms/ls_eend_ch_200ms.mlmodelc";
    EXPECT_TRUE(fs::exists(where / "model.onnx"));
    auto const lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "Models not found in cache at " + where.string()
                      + "; downloading optimized/ch/200ms/ls_eend_ch_200ms.mlmodelc\u2026"),
        lines.end());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().fractionCompleted, 1.0);

    // Counted after the first load, so that any further request or log line must come from the
    // second one.
    auto const requests = hub.requests().size();
    auto const linesBefore = logLines().size();
    load(Variant::callhome, StepSize::step200ms);
    EXPECT_EQ(hub.requests().size(), requests);
    EXPECT_EQ(logLines().size(), linesBefore);
}

TEST_F(LSEENDHubLoad, AFolderMissingAfterTheDownloadIsNamed)
{
    using ModelNames::LSEEND::StepSize;
    using ModelNames::LSEEND::Variant;
    auto const repo = ModelNames::LSEEND::repo(Variant::ami);
    // An empty listing lets the download finish without files, so the error arises from the check
    // for the folder afterwards.
    hub.setListing(remotePath(repo), "optimized/ami/100ms/ls_eend_ami_100ms.mlmodelc", "[]");
    auto const error = thrownBy<LSEENDError>([&] { load(Variant::ami, StepSize::step100ms); });
    EXPECT_EQ(error.message(),
        "HF download completed but mlmodelc missing at "
            + (models / "ls-eend/ami/optimized/ami/100ms/ls_eend_ami_100ms.mlmodelc").string()
            + ". Expected HF path: 100ms/ls_eend_ami_100ms.mlmodelc");
}

} // namespace
} // namespace velquor
