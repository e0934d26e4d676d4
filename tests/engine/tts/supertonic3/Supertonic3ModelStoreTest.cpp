/*
 * Exercises the model store against designed model files on disk, from loading through bucket
 * choice, compute units and configuration to unloading. The fixture installs a repository under a
 * temporary folder and builds a store over it, and each asynchronous call is driven to its end by
 * syncWait. A store hands out models only after loadIfNeeded has succeeded, so most tests load
 * first and the lifecycle tests probe what happens before, after and in between. Failures are
 * caught as Supertonic3Error and compared by kind and subject. The last test needs no store and
 * covers the tensor helpers alone.
 */
#include "engine/tts/supertonic3/Supertonic3ModelStore.hpp"

#include "engine/HubFixture.hpp"
#include "engine/tts/supertonic3/Supertonic3TestModels.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using Q = Supertonic3Quantization;

class Supertonic3Store : public test::HubTest {
protected:
    // Installs the designed files, minus `leftOut`, and returns a store that has already loaded.
    // Calls within one test share `base`, so a later call installs over what an earlier one put
    // there.
    std::shared_ptr<Supertonic3ModelStore> loadedStore(Supertonic3VectorEstimator option,
        MLComputeUnits units = MLComputeUnits::all, std::set<std::string> const& leftOut = {})
    {
        test::Supertonic3TestModels::shared().install(base, leftOut);
        auto store = std::make_shared<Supertonic3ModelStore>(base, units, option);
        lumora::syncWait(store->loadIfNeeded());
        return store;
    }

    Supertonic3Error failure(std::function<void()> const& work) { return test::thrownBy<Supertonic3Error>(work); }

    // Counts over the whole log of the test, so a caller that wants the warnings of one step must
    // subtract the count taken before it.
    std::size_t warnings(std::string const& prefix) const
    {
        auto const lines = logLines();
        return std::count_if(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(prefix); });
    }

    // `repository` is initialised from `base`, so these two must stay in this order.
    fs::path base = folder / "base";
    fs::path repository = base / "supertonic-3";
};

TEST_F(Supertonic3Store, BucketedStoreTakesTheSmallestBucketThatHoldsTheLatent)
{
    auto const store = loadedStore(Supertonic3VectorEstimator::aneBucketed(Q::int4));
    struct Case {
        std::int64_t length;
        std::int64_t bucket;
    };
    // Each bucket is probed at its exact size and one above: 128 still fits the first bucket, 129
    // moves to 256. Length 0 takes the smallest bucket instead of failing.
    for (auto const c : { Case { 1, 128 }, Case { 128, 128 }, Case { 129, 256 }, Case { 256, 256 }, Case { 257, 512 },
             Case { 512, 512 }, Case { 0, 128 } }) {
        SCOPED_TRACE(c.length);
        auto const choice = lumora::syncWait(store->vectorEstimator(c.length));
        EXPECT_EQ(choice.paddedLength, c.bucket);
        ASSERT_NE(choice.model, nullptr);
        // The reported length alone would not prove which file was loaded, so the last dimension
        // of the model's first input is checked as well.
        EXPECT_EQ(choice.model->modelDescription().inputs.at(0).shape.back(), c.bucket);
    }
    // 513 is the first length that no bucket can hold. It has to fail here, since cutting the
    // latent down to 512 would lose audio without a sign.
    auto const tooLong = failure([&] { lumora::syncWait(store->vectorEstimator(513)); });
    EXPECT_EQ(tooLong.kind(), Supertonic3Error::Kind::inferenceFailed);
    EXPECT_EQ(std::string(tooLong.what()),
        "Supertonic3 vector_estimator inference failed: latent length 513 exceeds largest ANE bucket 512; use a "
        "dynamic VectorEstimator");

    // Lengths 100 and 5 both map to bucket 128, which the loop above has already loaded. With the
    // variants folder gone, a second read from disk would fail, so getting the same pointer back
    // proves the cache.
    auto const first = lumora::syncWait(store->vectorEstimator(100)).model;
    fs::remove_all(repository / "VectorEstimatorVariants");
    EXPECT_EQ(lumora::syncWait(store->vectorEstimator(5)).model, first) << "a cached bucket needs no disk";
}

TEST_F(Supertonic3Store, ComputeUnitsFollowTheEstimatorKindUnlessCpuOnly)
{
    struct Case {
        char const* name;
        Supertonic3VectorEstimator option;
        MLComputeUnits units;
        MLComputeUnits estimator;
    };
    // A dynamic estimator turns `all` into CPU and GPU, a bucketed one into CPU and Neural Engine.
    // An explicit cpuOnly wins over both, and the 16-bit estimator runs on the units the store was
    // given.
    std::vector<Case> const cases {
        { "dynamic on all", Supertonic3VectorEstimator::dynamic(Q::int8), MLComputeUnits::all,
            MLComputeUnits::cpuAndGPU },
        { "dynamic on the CPU", Supertonic3VectorEstimator::dynamic(Q::int8), MLComputeUnits::cpuOnly,
            MLComputeUnits::cpuOnly },
        { "buckets on all", Supertonic3VectorEstimator::aneBucketed(Q::int6), MLComputeUnits::all,
            MLComputeUnits::cpuAndNeuralEngine },
        { "buckets on the CPU", Supertonic3VectorEstimator::aneBucketed(Q::int6), MLComputeUnits::cpuOnly,
            MLComputeUnits::cpuOnly },
        { "16-bit keeps the store's", Supertonic3VectorEstimator::fp16Dynamic(), MLComputeUnits::cpuAndGPU,
            MLComputeUnits::cpuAndGPU },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const store = loadedStore(c.option, c.units);
        // The other three models take the store's units unchanged; the estimator alone may differ.
        for (auto const& model : { lumora::syncWait(store->textEncoder()), lumora::syncWait(store->durationPredictor()),
                 lumora::syncWait(store->vocoder()) }) {
            EXPECT_EQ(model->configuration().computeUnits, c.units);
        }
        // 700 % 512 is 188, a length that bucket 256 holds, so the same request works for dynamic
        // and bucketed options.
        auto const estimator = lumora::syncWait(store->vectorEstimator(700 % 512));
        EXPECT_EQ(estimator.model->configuration().computeUnits, c.estimator);
    }
    // A dynamic estimator has no upper bucket and adds no padding: 700, beyond the largest bucket
    // of 512, comes back as 700.
    auto const dynamic = loadedStore(Supertonic3VectorEstimator::dynamic(Q::int4));
    EXPECT_EQ(lumora::syncWait(dynamic->vectorEstimator(700)).paddedLength, 700);
}

TEST_F(Supertonic3Store, TheConfigurationFallsBackToDefaultsWithOneWarning)
{
    struct Case {
        char const* name;
        std::optional<std::string> content; // none: a link to nothing, so the file is absent after the asset step
        Supertonic3Config expected;
        std::size_t warned;
    };
    // The prefix stops at the bracket because the reason that follows differs from case to case.
    std::string const warning = "Failed to decode tts.json (";
    // An absent file gives the defaults silently, while a file that is present but unusable gives
    // them with one warning. Zero sizes count as unusable even though the JSON itself parses.
    std::vector<Case> const cases {
        { "the repository's own", R"({"ae": {"sample_rate": 24000, "base_chunk_size": 256},
            "ttl": {"chunk_compress_factor": 6, "latent_dim": 24}})",
            Supertonic3Config { { 24000, 256 }, { 6, 24 } }, 0 },
        { "absent", std::nullopt, Supertonic3Config::defaults(), 0 },
        { "no latent_dim", R"({"ae": {"sample_rate": 24000, "base_chunk_size": 256},
            "ttl": {"chunk_compress_factor": 6}})",
            Supertonic3Config::defaults(), 1 },
        { "a base chunk of 0 would divide by zero", R"({"ae": {"sample_rate": 24000, "base_chunk_size": 0},
            "ttl": {"chunk_compress_factor": 6, "latent_dim": 24}})",
            Supertonic3Config::defaults(), 1 },
        { "a compress factor of 0", R"({"ae": {"sample_rate": 24000, "base_chunk_size": 512},
            "ttl": {"chunk_compress_factor": 0, "latent_dim": 24}})",
            Supertonic3Config::defaults(), 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an empty folder keeps the file or link of the previous case from deciding
        // this one.
        fs::remove_all(base);
        test::Supertonic3TestModels::shared().install(base, { "tts.json" });
        if (c.content) {
            test::writeFile(repository / "tts.json", *c.content);
        } else {
            // A name that is simply missing would make the asset step start a download, and no
            // file is served by the hub in this test. The dangling link gets past that step, and
            // reading the configuration then finds no file.
            fs::create_symlink(folder / "nowhere.json", repository / "tts.json");
        }
        // The log runs on across the cases, so only the difference belongs to this one.
        auto const before = warnings(warning);
        auto const store = std::make_shared<Supertonic3ModelStore>(
            base, MLComputeUnits::all, Supertonic3VectorEstimator::dynamic(Q::int8));
        lumora::syncWait(store->loadIfNeeded());
        EXPECT_EQ(lumora::syncWait(store->config()), c.expected);
        EXPECT_EQ(warnings(warning) - before, c.warned);
    }
}

TEST_F(Supertonic3Store, ModelsAreThereOnlyBetweenALoadAndAnUnload)
{
    test::Supertonic3TestModels::shared().install(base);
    auto const store
        = std::make_shared<Supertonic3ModelStore>(base, MLComputeUnits::all, Supertonic3VectorEstimator::fp16Dynamic());
    // Constructing the store loads nothing, so both the models and the repository path are refused
    // until the first load.
    EXPECT_EQ(failure([&] { lumora::syncWait(store->textEncoder()); }).kind(), Supertonic3Error::Kind::notInitialized);
    EXPECT_EQ(failure([&] { lumora::syncWait(store->repoDir()); }).kind(), Supertonic3Error::Kind::notInitialized);
    lumora::syncWait(store->loadIfNeeded());
    auto const encoder = lumora::syncWait(store->textEncoder());
    // Comparing pointers shows that the second load returns without replacing models that callers
    // may already hold.
    lumora::syncWait(store->loadIfNeeded());
    EXPECT_EQ(lumora::syncWait(store->textEncoder()), encoder) << "a second load keeps the models";
    EXPECT_EQ(lumora::syncWait(store->unicodeIndexerURL()), repository / "unicode_indexer.json");
    lumora::syncWait(store->unload());
    // Each accessor is asked separately, so a model left behind by unload would show up under its
    // own call.
    for (auto const& ask : std::vector<std::function<void()>> { [&] { lumora::syncWait(store->textEncoder()); },
             [&] { lumora::syncWait(store->durationPredictor()); }, [&] { lumora::syncWait(store->vocoder()); },
             [&] { lumora::syncWait(store->vectorEstimator(3)); } }) {
        EXPECT_EQ(failure(ask).kind(), Supertonic3Error::Kind::notInitialized);
    }
    // The path outlives the models: it was refused before the first load, yet it still answers
    // after unload.
    EXPECT_EQ(lumora::syncWait(store->repoDir()), repository);
}

TEST_F(Supertonic3Store, AFailedLoadLeavesNothingLoadedAndALaterLoadRecovers)
{
    test::Supertonic3TestModels::shared().install(base, { "Vocoder.mlmodelc" });
    // Present to the asset check, absent to the loader: the download step reported success without the file.
    fs::create_symlink(folder / "nowhere", repository / "Vocoder.mlmodelc");
    auto const store = std::make_shared<Supertonic3ModelStore>(
        base, MLComputeUnits::all, Supertonic3VectorEstimator::dynamic(Q::int8));
    // The subject names the file that could not be found, so a caller can tell which model is at
    // fault.
    auto const missing = failure([&] { lumora::syncWait(store->loadIfNeeded()); });
    EXPECT_EQ(missing.kind(), Supertonic3Error::Kind::modelFileNotFound);
    EXPECT_EQ(missing.subject(), "Vocoder.mlmodelc");
    // The text encoder and duration predictor files are intact, yet they are refused too: a load
    // publishes its models together or not at all.
    EXPECT_EQ(failure([&] { lumora::syncWait(store->textEncoder()); }).kind(), Supertonic3Error::Kind::notInitialized);
    EXPECT_EQ(
        failure([&] { lumora::syncWait(store->durationPredictor()); }).kind(), Supertonic3Error::Kind::notInitialized);

    // This removes the link itself, not a target. The empty directory put in its place does exist,
    // so the failure changes from a missing file to a corrupted model.
    fs::remove(repository / "Vocoder.mlmodelc");
    fs::create_directories(repository / "Vocoder.mlmodelc");
    auto const corrupted = failure([&] { lumora::syncWait(store->loadIfNeeded()); });
    EXPECT_EQ(corrupted.kind(), Supertonic3Error::Kind::corruptedModel);
    EXPECT_EQ(corrupted.subject(), "Vocoder.mlmodelc");
    EXPECT_FALSE(corrupted.detail().empty());

    // The empty directory has to go before the real files are installed. The same store object is
    // then loaded again, which shows that two failed attempts leave no lasting error in it.
    fs::remove_all(repository / "Vocoder.mlmodelc");
    test::Supertonic3TestModels::shared().install(base);
    lumora::syncWait(store->loadIfNeeded());
    EXPECT_NE(lumora::syncWait(store->vocoder()), nullptr);
    EXPECT_NE(lumora::syncWait(store->textEncoder()), nullptr);
}

TEST_F(Supertonic3Store, OverlappingCallersLoadEachModelOnce)
{
    test::Supertonic3TestModels::shared().install(base);
    std::mutex mutex;
    std::map<std::string, int> loads;
    // Stands in for the store's loader to count loads per file name. The lock covers the counter
    // alone, so the real loads run outside it and are not forced into a queue that could hide a
    // double load.
    auto loader = [&](fs::path const& at, lumora::coreml::MLModelConfiguration const& configuration) {
        {
            std::lock_guard lock(mutex);
            ++loads[at.filename().string()];
        }
        return lumora::coreml::MLModel::load(at, configuration);
    };
    auto const store = std::make_shared<Supertonic3ModelStore>(
        base, MLComputeUnits::all, Supertonic3VectorEstimator::aneBucketed(Q::int8), loader);
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates beneath them.
    std::vector<std::shared_ptr<lumora::coreml::MLModel>> models(6);
    std::vector<std::thread> callers;
    for (std::size_t index = 0; index < models.size(); ++index) {
        // `index` is captured by value because the loop changes it while earlier threads may still
        // be running.
        callers.emplace_back([&, index] {
            lumora::syncWait(store->loadIfNeeded());
            models[index] = lumora::syncWait(store->vectorEstimator(200)).model;
        });
    }
    // Both `loads` and `models` are read without a lock below, which is sound only once the
    // threads have been joined.
    for (auto& caller : callers) {
        caller.join();
    }
    // Length 200 selects bucket 256. Comparing the whole map also shows that the other buckets
    // were not loaded along the way.
    EXPECT_EQ(loads,
        (std::map<std::string, int> { { "TextEncoder.mlmodelc", 1 }, { "DurationPredictor.mlmodelc", 1 },
            { "Vocoder.mlmodelc", 1 }, { "VectorEstimator_L256_int8.mlmodelc", 1 } }));
    EXPECT_TRUE(std::all_of(models.begin(), models.end(), [&](auto const& model) { return model == models[0]; }));
}

TEST(Supertonic3MultiArray, BuildsAndReadsTensors)
{
    auto const ints = Supertonic3MultiArray::makeInt32({ 7, 8, 9 }, { 1, 3 });
    EXPECT_EQ(ints->dataType(), MLMultiArrayDataType::int32);
    EXPECT_EQ(Supertonic3MultiArray::extractFloats(*ints), (std::vector<float> { 7.0F, 8.0F, 9.0F }));
    // The shape asks for 1 * 4 = 4 values and three are given. The message has to carry both
    // counts and the shape.
    auto const mismatch = test::thrownBy<Supertonic3Error>([] {
        Supertonic3MultiArray::makeInt32({ 7, 8, 9 }, { 1, 4 });
    });
    EXPECT_EQ(
        std::string(mismatch.what()), "Supertonic3 makeInt32 tensor shape mismatch: expected 4 (shape [1, 4]), got 3");
    auto const floats = test::thrownBy<Supertonic3Error>([] {
        Supertonic3MultiArray::makeFloat32({ 1, 2, 3 }, { 2, 2 });
    });
    EXPECT_EQ(
        std::string(floats.what()), "Supertonic3 makeFloat32 tensor shape mismatch: expected 4 (shape [2, 2]), got 3");
    // The product over an empty shape is 1, so a single value without dimensions is a valid
    // tensor.
    EXPECT_EQ(Supertonic3MultiArray::makeFloat32({ 2.5F }, {})->count(), 1);
    // Reading out converts from 16-bit and 64-bit storage as well. The sample values are exactly
    // representable in each of the formats, so exact comparison is sound.
    auto const half = MLMultiArray::make({ 2 }, MLMultiArrayDataType::float16);
    half->setValue(0, 1.5);
    half->setValue(1, -2.0);
    EXPECT_EQ(Supertonic3MultiArray::extractFloats(*half), (std::vector<float> { 1.5F, -2.0F }));
    auto const wide = MLMultiArray::make({ 1 }, MLMultiArrayDataType::float64);
    wide->setValue(0, 0.25);
    EXPECT_EQ(Supertonic3MultiArray::extractFloats(*wide), (std::vector<float> { 0.25F }));
}

} // namespace
} // namespace velquor
