/*
 * Checks loading and prediction of models against reference outputs computed by numpy. Small
 * helpers turn JSON numbers into arrays, wrap an array as a named feature, and compare a result
 * element by element. Tests of valid use cover changing lengths, data types, caller-owned output
 * arrays, states, functions, batches, threads and cancellation. Tests of faults copy a generated
 * model into a temporary folder, damage the copy, and check the kind of MLModelError. The
 * generated models are shared by the whole process, so they must not be changed in place.
 */
#include "platform/coreml/GeneratedModels.hpp"

#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include <unistd.h>

namespace lumora::coreml {
namespace {

using test::GeneratedModels;

// at throws for a model without references, so a mistyped name fails the test and does not yield
// an empty list of rows.
nlohmann::json const& reference(std::string const& model) { return GeneratedModels::shared().references().at(model); }

std::shared_ptr<MLModel> load(std::string const& name) { return MLModel::load(GeneratedModels::shared().model(name)); }

std::shared_ptr<MLMultiArray> arrayOf(
    std::vector<std::int64_t> shape, MLMultiArrayDataType type, nlohmann::json const& values)
{
    // Values are set by their flat index and pass through double whatever the element type is.
    // There must be no more of them than the shape holds.
    auto array = MLMultiArray::make(std::move(shape), type);
    for (std::size_t i = 0; i < values.size(); ++i)
        array->setValue(static_cast<std::int64_t>(i), values[i].get<double>());
    return array;
}

// An array whose rows are padded to 16 elements, its padding filled with a marker.
std::shared_ptr<MLMultiArray> paddedArray(std::vector<std::int64_t> shape, float marker = 99.0f)
{
    auto strides = MLMultiArray::contiguousStrides(shape);
    std::int64_t const inner = 16;
    // The walk goes from the second to last dimension outwards. For the shape { 1, 7, 4 } the row
    // stride becomes 16 and the outer one 16 * 7 = 112, giving { 112, 16, 1 }. The last dimension
    // must not exceed 16, or rows would overlap.
    for (std::size_t i = shape.size() - 1; i-- > 0;)
        strides[i] = (i + 2 == shape.size() ? inner : strides[i + 1] * shape[i + 1]);
    // This counts floats, not bytes: 112 for the shape { 1, 7, 4 }.
    auto const bytes = static_cast<std::size_t>(strides[0] * shape[0]);
    auto* memory = new float[bytes];
    std::fill(memory, memory + bytes, marker);
    // The array takes over the memory and frees it through this function, which has to use
    // delete[] to match the new[] above.
    return MLMultiArray::make(memory, std::move(shape), MLMultiArrayDataType::float32, std::move(strides),
        [](void* p) { delete[] static_cast<float*>(p); });
}

std::shared_ptr<MLFeatureProvider> provide(std::string const& name, std::shared_ptr<MLMultiArray> array)
{
    return std::make_shared<MLDictionaryFeatureProvider>(
        std::map<std::string, std::shared_ptr<MLFeatureValue>> { { name, MLFeatureValue::make(std::move(array)) } });
}

void expectNear(MLMultiArray const& actual, nlohmann::json const& expected, double tolerance, std::string const& what)
{
    // The counts are compared first so that the loop stays within both. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    ASSERT_EQ(actual.count(), static_cast<std::int64_t>(expected.size())) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(actual.value(static_cast<std::int64_t>(i)), expected[i].get<double>(), tolerance)
            << what << " element " << i;
}

std::shared_ptr<MLMultiArray> output(MLFeatureProvider const& result, std::string const& name)
{
    // A result without the named feature gives null, which callers can assert on before they read
    // the array.
    auto value = result.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

TEST(MLModel, DynamicLengthsOnOneLoadedModelMatchNumpy)
{
    // One loaded model serves each row, so a length met earlier must not influence a later one.
    auto model = load("Dynamic");
    for (auto const& row : reference("Dynamic")) {
        auto shape = row.at("shape").get<std::vector<std::int64_t>>();
        auto label = "length " + std::to_string(shape[1]);
        auto result = model->prediction(*provide("x", arrayOf(shape, MLMultiArrayDataType::float32, row.at("x"))));
        auto y = output(*result, "y");
        ASSERT_TRUE(y) << label;
        EXPECT_EQ(y->shape(), row.at("yShape").get<std::vector<std::int64_t>>()) << label;
        expectNear(*y, row.at("y"), 1e-4, label);

        // The same input through padded rows must be packed for the runtime and give the same output.
        auto padded = paddedArray(shape);
        // setValue follows the strides, so the markers stay between the rows. If the memory were
        // read as one solid block, the 99s would reach the model and change the output.
        for (std::size_t i = 0; i < row.at("x").size(); ++i)
            padded->setValue(static_cast<std::int64_t>(i), row.at("x")[i].get<double>());
        expectNear(*output(*model->prediction(*provide("x", padded)), "y"), row.at("y"), 1e-4, label + " padded");
    }
}

TEST(MLModel, Int32EmbeddingFloat16AndFoldedInt8ModelsMatchNumpy)
{
    auto embedding = load("Embedding");
    for (auto const& row : reference("Embedding")) {
        auto shape = row.at("shape").get<std::vector<std::int64_t>>();
        auto result
            = embedding->prediction(*provide("tokens", arrayOf(shape, MLMultiArrayDataType::int32, row.at("tokens"))));
        expectNear(*output(*result, "embedded"), row.at("embedded"), 1e-4, "embedding " + std::to_string(shape[1]));
    }

    auto half = load("Half");
    auto const& halfRow = reference("Half")[0];
    auto halfResult
        = half->prediction(*provide("x", arrayOf({ 2, 8 }, MLMultiArrayDataType::float16, halfRow.at("x"))));
    auto y = output(*halfResult, "y");
    EXPECT_EQ(y->dataType(), MLMultiArrayDataType::float16);
    // Half precision keeps only about three significant decimal digits, so the tolerance is wider
    // than the 1e-4 used for float32.
    expectNear(*y, halfRow.at("y"), 1e-2, "float16");

    auto int8 = load("Int8");
    // Without this flag in the description the comparison below would not show that folded weights
    // give the right output.
    EXPECT_TRUE(int8->modelDescription().foldInt8Weights);
    auto const& int8Row = reference("Int8")[0];
    auto int8Result
        = int8->prediction(*provide("x", arrayOf({ 1, 16 }, MLMultiArrayDataType::float32, int8Row.at("x"))));
    expectNear(*output(*int8Result, "y"), int8Row.at("y"), 1e-4, "int8");
}

TEST(MLModel, OutputBackingIsWrittenThroughItsStridesAndReturnedItself)
{
    auto model = load("Dynamic");
    // The backing and the input below are written for a length of 7, so this row of the references
    // must have that length.
    auto const& row = reference("Dynamic")[1];
    auto backing = paddedArray({ 1, 7, 4 }, 42.0f);
    MLPredictionOptions options;
    options.outputBackings["y"] = backing;
    auto result
        = model->prediction(*provide("x", arrayOf({ 1, 7, 8 }, MLMultiArrayDataType::float32, row.at("x"))), options);

    // Pointers are compared here: the result must hold the caller's own array and not a copy of
    // it.
    EXPECT_EQ(output(*result, "y"), backing);
    expectNear(*backing, row.at("y"), 1e-4, "backing");
    auto const* memory = static_cast<float const*>(backing->dataPointer());
    // Each row holds 4 outputs in 16 places, so index 4 is the first padding element, and 6 * 16 +
    // 15 = 111 is the last of the 112 floats. Both must keep the marker.
    EXPECT_EQ(memory[4], 42.0f); // the padding after the first row
    EXPECT_EQ(memory[6 * 16 + 15], 42.0f);
}

TEST(MLModel, StatesAdvanceOverThreeStepsAndAnAliasedOutputReadsItsInputFirst)
{
    auto model = load("Stateful");
    auto state = model->makeState();
    // The buffer is fetched once, before the first prediction. The steps below must change this
    // same array for the later comparisons to hold.
    auto h = state->buffer("h");
    ASSERT_TRUE(h);
    for (std::int64_t i = 0; i < h->count(); ++i)
        EXPECT_EQ(h->value(i), 0.0);
    int step = 0;
    for (auto const& row : reference("Stateful")) {
        auto label = "step " + std::to_string(++step);
        // y is written into the very array x was read from.
        auto x = arrayOf({ 1, 4 }, MLMultiArrayDataType::float32, row.at("x"));
        MLPredictionOptions options;
        // Input and output share one array, so the input must have been read in full before the
        // output is written over it. A new array is made for each step.
        options.outputBackings["y"] = x;
        auto result = model->prediction(*provide("x", x), options, state.get());
        EXPECT_EQ(output(*result, "y"), x) << label;
        expectNear(*x, row.at("y"), 1e-4, label);
        // The state is carried from step to step, so the rows have to run in the order of the
        // references.
        expectNear(*h, row.at("h"), 1e-4, label + " state");
    }
    auto const withoutState = [&] {
        model->prediction(*provide("x", MLMultiArray::make({ 1, 4 }, MLMultiArrayDataType::float32)));
    };
    // A model that has states refuses to run without one, even when its input is right.
    EXPECT_THROW(withoutState(), MLModelError);
}

std::shared_ptr<MLModel> loadFunction(std::filesystem::path const& folder, std::optional<std::string> name)
{
    // An empty name is passed on as it is, which lets the fault tests load a model with functions
    // without choosing one.
    MLModelConfiguration configuration;
    configuration.functionName = std::move(name);
    return MLModel::load(folder, configuration);
}

TEST(MLModel, FunctionsOfOneFolderShareTheStateThatOneOfThemMade)
{
    auto const folder = GeneratedModels::shared().model("Counter");
    auto add = loadFunction(folder, "add");
    auto scale = loadFunction(folder, "scale");
    EXPECT_EQ(add->configuration().functionName, "add");
    // Each function describes its own inputs: "scale" lists "k" and not the "x" of "add", while
    // the state belongs to both.
    ASSERT_EQ(scale->modelDescription().inputs.size(), 1u);
    EXPECT_EQ(scale->modelDescription().inputs[0].name, "k");
    EXPECT_EQ(scale->modelDescription().metadata->at("role"), "scale");
    ASSERT_EQ(scale->modelDescription().states.size(), 1u);

    // The state is made by "scale", yet its first use below is by "add".
    auto state = scale->makeState();
    auto const acc = state->buffer("acc");
    struct Step {
        std::string name;
        std::shared_ptr<MLModel> model;
        std::string input;
        std::vector<std::int64_t> shape;
        nlohmann::json operand;
        std::vector<double> expected;
    };
    // The accumulator starts at zeros. Adding 1, 2, 3, 4 leaves those values, scaling by 2 gives
    // 2, 4, 6, 8, and adding ones gives 3, 5, 7, 9. A step would go wrong if it did not see what
    // the other function left.
    std::vector<Step> const steps {
        { "add to zeros", add, "x", { 1, 4 }, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
        { "scale what add left", scale, "k", { 1 }, { 2 }, { 2, 4, 6, 8 } },
        { "add to what scale left", add, "x", { 1, 4 }, { 1, 1, 1, 1 }, { 3, 5, 7, 9 } },
    };
    for (auto const& step : steps) {
        auto result = step.model->prediction(
            *provide(step.input, arrayOf(step.shape, MLMultiArrayDataType::float32, step.operand)), {}, state.get());
        auto y = output(*result, "y");
        ASSERT_TRUE(y) << step.name;
        for (std::int64_t i = 0; i < 4; ++i) {
            // Exact equality is fine here because small whole numbers have exact float values.
            EXPECT_EQ(y->value(i), step.expected[static_cast<std::size_t>(i)]) << step.name << " output " << i;
            EXPECT_EQ(acc->value(i), step.expected[static_cast<std::size_t>(i)]) << step.name << " state " << i;
        }
    }
    // The array a caller holds stays the state across predictions: what it writes there is what the next one reads.
    EXPECT_EQ(state->buffer("acc"), acc);
    // Element 0 is overwritten from outside, so adding 1 gives 101. Element 3 was left at 9 and
    // becomes 10.
    acc->setValue(0, 100);
    auto const result = add->prediction(
        *provide("x", arrayOf({ 1, 4 }, MLMultiArrayDataType::float32, { 1, 1, 1, 1 })), {}, state.get());
    EXPECT_EQ(output(*result, "y")->value(0), 101);
    EXPECT_EQ(acc->value(0), 101);
    EXPECT_EQ(acc->value(3), 10);
}

// The defaults fit the rows where only the function name is at fault: the "Counter" model
// undamaged, and a message that lists the functions it does have.
struct FunctionFault {
    std::string name;
    std::optional<std::string> function;
    std::string model = "Counter";
    std::function<void(std::filesystem::path const&)> damage = [](auto const&) {};
    MLModelError::Kind kind = MLModelError::Kind::invalidDescription;
    std::string mentions = "add, scale";
};

class MLModelFunctionFaults : public testing::TestWithParam<FunctionFault> { };

TEST_P(MLModelFunctionFaults, FailToLoad)
{
    test::TemporaryFolder folder("coreml-function-fault");
    auto const model = folder.path() / (GetParam().model + ".mlmodelc");
    // The damage is done to a copy, as other tests in this process load the same generated folder.
    // Without the recursive option the copy takes the files directly in the folder but no
    // subfolders.
    std::filesystem::copy(GeneratedModels::shared().model(GetParam().model), model);
    GetParam().damage(model);
    try {
        loadFunction(model, GetParam().function);
        FAIL() << "loaded";
    } catch (MLModelError const& error) {
        EXPECT_EQ(error.kind(), GetParam().kind) << error.what();
        // The message must name the thing at fault, so that a load failing for some other reason
        // does not pass.
        EXPECT_NE(std::string(error.what()).find(GetParam().mentions), std::string::npos) << error.what();
    }
}

// Replaces only the first occurrence. The text is read in full before the file is opened again for
// writing, because opening it empties it.
void replaceInDescription(std::filesystem::path const& model, std::string const& from, std::string const& to)
{
    std::ifstream in(model / "coremldata.bin");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto const at = text.find(from);
    // If the text is not there the file is left untouched and the test fails, so a row cannot run
    // on a model that was not damaged.
    ASSERT_NE(at, std::string::npos) << from;
    std::ofstream(model / "coremldata.bin", std::ios::trunc) << text.replace(at, from.size(), to);
}

// The search texts include their quotes, so "k" matches a whole JSON string and not a letter
// inside another word. The last two rows rename a feature in the description only, which leaves it
// at odds with the graph file.
INSTANTIATE_TEST_SUITE_P(Rows, MLModelFunctionFaults,
    testing::Values(FunctionFault { "NoFunctionNamed", std::nullopt }, FunctionFault { "UnknownFunction", "reset" },
        FunctionFault { "FunctionOfAModelWithout", "add", "Stateful", [](auto const&) {},
            MLModelError::Kind::invalidDescription, "no functions" },
        FunctionFault { "FunctionFileMissing", "scale", "Counter",
            [](auto const& m) { std::filesystem::remove(m / "scale.onnx"); }, MLModelError::Kind::io, "scale.onnx" },
        FunctionFault { "FunctionFileOutsideTheFolder", "add", "Counter",
            [](auto const& m) { replaceInDescription(m, "\"add.onnx\"", "\"../add.onnx\""); },
            MLModelError::Kind::invalidDescription, "inside the model folder" },
        FunctionFault { "FunctionInputTheFileLacks", "scale", "Counter",
            [](auto const& m) { replaceInDescription(m, "\"k\"", "\"factor\""); },
            MLModelError::Kind::invalidDescription, "factor" },
        FunctionFault { "SharedStateTheFileLacks", "add", "Counter",
            [](auto const& m) { replaceInDescription(m, "\"acc\"", "\"total\""); },
            MLModelError::Kind::invalidDescription, "total" }),
    [](auto const& info) { return info.param.name; });

TEST(MLModel, FourThreadsPredictOnOneModelAtOnce)
{
    auto model = load("Dynamic");
    auto const& rows = reference("Dynamic");
    // One slot per thread, so no lock is needed. It is declared outside the block below because
    // the threads write to it until they are joined.
    std::vector<std::string> failures(4);
    {
        // Leaving this block destroys the jthreads, which joins them, so the failures are read
        // only after all four have ended.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                // An exception that left the thread function would end the whole process, so it is
                // kept as text and checked on the main thread.
                try {
                    for (int round = 0; round < 20; ++round) {
                        // The thread number shifts the starting row, so the threads mix different
                        // input lengths on the one model.
                        auto const& row = rows[(t + static_cast<std::size_t>(round)) % rows.size()];
                        auto shape = row.at("shape").get<std::vector<std::int64_t>>();
                        // The prediction result is a temporary that is gone after this statement;
                        // the shared pointer keeps the array itself alive.
                        auto y = output(*model->prediction(
                                            *provide("x", arrayOf(shape, MLMultiArrayDataType::float32, row.at("x")))),
                            "y");
                        for (std::size_t i = 0; i < row.at("y").size(); ++i)
                            if (std::abs(y->value(static_cast<std::int64_t>(i)) - row.at("y")[i].get<double>()) > 1e-4)
                                throw std::runtime_error("wrong element " + std::to_string(i));
                    }
                } catch (std::exception const& error) {
                    failures[t] = error.what();
                }
            });
    }
    for (std::size_t t = 0; t < 4; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

struct InputFault {
    std::string name;
    std::string feature;
    std::vector<std::int64_t> shape;
    MLMultiArrayDataType type;
};

class MLModelInputFaults : public testing::TestWithParam<InputFault> { };

TEST_P(MLModelInputFaults, AreRefusedAsFeatureMismatches)
{
    auto model = load("Dynamic");
    auto const& row = GetParam();
    try {
        model->prediction(*provide(row.feature, MLMultiArray::make(row.shape, row.type)));
        FAIL() << "accepted";
    } catch (MLModelError const& error) {
        // A wrong length, rank, type or name is reported under one kind, as a feature that does
        // not match the description.
        EXPECT_EQ(error.kind(), MLModelError::Kind::featureType) << error.what();
    }
}

// The model takes float32 of the shape [1, n, 8] with n from 1 to 64. Each row breaks one part of
// that: 65 and 0 lie just outside the range, and "z" leaves the input "x" without a value.
INSTANTIATE_TEST_SUITE_P(Rows, MLModelInputFaults,
    testing::Values(InputFault { "LengthAboveRange", "x", { 1, 65, 8 }, MLMultiArrayDataType::float32 },
        InputFault { "LengthZero", "x", { 1, 0, 8 }, MLMultiArrayDataType::float32 },
        InputFault { "WrongRank", "x", { 16, 8 }, MLMultiArrayDataType::float32 },
        InputFault { "WrongType", "x", { 1, 4, 8 }, MLMultiArrayDataType::float64 },
        InputFault { "Missing", "z", { 1, 4, 8 }, MLMultiArrayDataType::float32 }),
    [](auto const& info) { return info.param.name; });

TEST(MLModel, BackingOfAnotherShapeOrNameIsRefusedBeforeAnythingIsWritten)
{
    auto model = load("Dynamic");
    // The backing has room for 3 steps, but the input below has 2 and so yields an output of [1,
    // 2, 4].
    auto backing = MLMultiArray::make({ 1, 3, 4 }, MLMultiArrayDataType::float32);
    MLPredictionOptions options;
    options.outputBackings["y"] = backing;
    // The options are captured by reference, so the second call sees the backings that are
    // replaced in between.
    auto const run = [&] {
        model->prediction(*provide("x", MLMultiArray::make({ 1, 2, 8 }, MLMultiArrayDataType::float32)), options);
    };
    EXPECT_THROW(run(), MLModelError);
    options.outputBackings = { { "nope", backing } };
    EXPECT_THROW(run(), MLModelError);
}

TEST(MLModel, OutputOfAnotherShapeThanDescribedIsRefusedWithoutABacking)
{
    test::TemporaryFolder folder("coreml-output-shape");
    auto const model = folder.path() / "Dynamic.mlmodelc";
    std::filesystem::copy(GeneratedModels::shared().model("Dynamic"), model);
    // The description allows inputs of 1 to 64 steps but fixes the output at 2. Loading accepts
    // this, and the mismatch shows only when a prediction returns another length.
    std::ofstream(model / "coremldata.bin", std::ios::trunc)
        << R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 2, 8],
                           "shapeRange": [[1, 1], [1, 64], [8, 8]]}],
               "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}]})";
    auto loaded = MLModel::load(model);
    // Two steps give exactly the described [1, 2, 4], so the refusal below is due to the length
    // and not to the rewritten description.
    auto const fits = loaded->prediction(*provide("x", MLMultiArray::make({ 1, 2, 8 }, MLMultiArrayDataType::float32)));
    EXPECT_EQ(output(*fits, "y")->shape(), (std::vector<std::int64_t> { 1, 2, 4 }));
    try {
        loaded->prediction(*provide("x", MLMultiArray::make({ 1, 5, 8 }, MLMultiArrayDataType::float32)));
        FAIL() << "an output of the shape [1, 5, 4] was returned";
    } catch (MLModelError const& error) {
        EXPECT_EQ(error.kind(), MLModelError::Kind::featureType) << error.what();
    }
}

TEST(MLModel, MetadataStringsAreReadWhenPresent)
{
    test::TemporaryFolder folder("coreml-metadata");
    auto const model = folder.path() / "Dynamic.mlmodelc";
    std::filesystem::copy(GeneratedModels::shared().model("Dynamic"), model);
    // Writes a new description, loads the model again and returns its metadata. The extra text
    // goes in before the closing brace, so it must bring its own leading comma.
    auto const described = [&](std::string const& extra) {
        std::ofstream(model / "coremldata.bin", std::ios::trunc)
            << R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 2, 8]}],
                   "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}])"
            << extra << "}";
        return MLModel::load(model)->modelDescription().metadata;
    };
    // A missing entry and an empty one are told apart: nothing in the first case, an empty map in
    // the second. The values stay as written, with the plus sign in "+12" and the space in " 1".
    EXPECT_EQ(described(""), std::nullopt);
    EXPECT_EQ(described(R"(, "metadata": {})"), (std::map<std::string, std::string> {}));
    EXPECT_EQ(described(R"(, "metadata": {"chunk_len": "+12", "fifo_len": " 1"})"),
        (std::map<std::string, std::string> { { "chunk_len", "+12" }, { "fifo_len", " 1" } }));
}

TEST(MLModel, EnumeratedShapesAreAcceptedBesideTheRanges)
{
    test::TemporaryFolder folder("coreml-enumerated");
    auto const model = folder.path() / "Dynamic.mlmodelc";
    std::filesystem::copy(GeneratedModels::shared().model("Dynamic"), model);
    // No shapeRange is given here, so the default shape and the two enumerated ones are all that
    // may be accepted.
    std::ofstream(model / "coremldata.bin", std::ios::trunc)
        << R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 16, 8],
                           "enumeratedShapes": [[1, 24, 8], [1, 100, 8]]}],
               "outputs": [{"name": "y", "dataType": "float32", "shape": [1, -1, 4]}]})";
    auto loaded = MLModel::load(model);
    auto const& x = loaded->modelDescription().inputs[0];
    EXPECT_EQ(x.enumeratedShapes, (std::vector<std::vector<std::int64_t>> { { 1, 24, 8 }, { 1, 100, 8 } }));
    struct Row {
        char const* name;
        std::int64_t length;
        bool accepted;
    };
    // 16 is accepted as the default although it is not enumerated, and 100 although it lies beyond
    // the 64 of the generated model's range. 32 lies between accepted lengths and is still
    // refused, as the list is not a range.
    for (auto const& row : { Row { "defaultShape", 16, true }, Row { "firstEnumerated", 24, true },
             Row { "enumeratedPastAnyRange", 100, true }, Row { "listedNowhere", 32, false } }) {
        std::vector<std::int64_t> shape { 1, row.length, 8 };
        // The description's answer and the actual prediction have to agree, so each row checks
        // both.
        EXPECT_EQ(x.allowsShape(shape), row.accepted) << row.name;
        auto input = provide("x", MLMultiArray::make(shape, MLMultiArrayDataType::float32));
        if (row.accepted) {
            EXPECT_EQ(output(*loaded->prediction(*input), "y")->shape()[1], row.length) << row.name;
        } else {
            EXPECT_THROW(loaded->prediction(*input), MLModelError) << row.name;
        }
    }
}

TEST(MLModel, BatchPredictionGivesOneResultPerProviderInOrder)
{
    auto model = load("Dynamic");
    auto const& rows = reference("Dynamic");
    // The rows differ in length, so the batch cannot be run as one array and a swapped pair of
    // results would be noticed.
    std::vector<std::shared_ptr<MLFeatureProvider const>> inputs;
    for (auto const& row : rows)
        inputs.push_back(provide("x",
            arrayOf(row.at("shape").get<std::vector<std::int64_t>>(), MLMultiArrayDataType::float32, row.at("x"))));
    auto results = model->predictions(MLArrayBatchProvider(inputs));
    ASSERT_EQ(results.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        expectNear(*output(*results[i], "y"), rows[i].at("y"), 1e-4, "item " + std::to_string(i));
    // An empty batch is valid and gives an empty list, not an error.
    EXPECT_TRUE(model->predictions(MLArrayBatchProvider({})).empty());
}

TEST(MLModel, BatchPredictionEndsAtTheFirstFailingOrStoppedItemWithNoResult)
{
    auto good = provide("x", MLMultiArray::make({ 1, 4, 8 }, MLMultiArrayDataType::float32));
    // 65 steps is one more than the model allows, so the middle item of the batch fails between
    // two good ones.
    auto bad = provide("x", MLMultiArray::make({ 1, 65, 8 }, MLMultiArrayDataType::float32));
    EXPECT_THROW(load("Dynamic")->predictions(MLArrayBatchProvider({ good, bad, good })), MLModelError);

    MLPredictionOptions backed;
    // The backing fits each item by its shape, so the refusal is due to the batch: two items would
    // have to write into the same array.
    backed.outputBackings["y"] = MLMultiArray::make({ 1, 4, 4 }, MLMultiArrayDataType::float32);
    EXPECT_THROW(load("Dynamic")->predictions(MLArrayBatchProvider({ good, good }), backed), MLModelError);

    // The second item asks to stop: the third never runs.
    std::stop_source stop;
    int runs = 0;
    auto scripted = MLModel::scriptedForTesting(load("Dynamic")->modelDescription(),
        [&](MLFeatureProvider const&, MLPredictionOptions const&, std::stop_token) {
            // The second run asks to stop but still returns a result. The batch itself has to
            // notice the request before it starts the third item, and then throws CancelledError
            // in place of the two finished results.
            if (++runs == 2)
                stop.request_stop();
            return std::make_shared<MLDictionaryFeatureProvider>(
                std::map<std::string, std::shared_ptr<MLFeatureValue>> {});
        });
    EXPECT_THROW(
        scripted->predictions(MLArrayBatchProvider({ good, good, good }), {}, stop.get_token()), CancelledError);
    EXPECT_EQ(runs, 2);
}

// The damage function gets the path of a private copy and may change or delete it. Rows that need
// states name the "Stateful" model in place of the default.
struct FolderFault {
    std::string name;
    std::function<void(std::filesystem::path const&)> damage;
    MLModelError::Kind kind;
    std::string model = "Dynamic";
};

class MLModelFolderFaults : public testing::TestWithParam<FolderFault> { };

TEST_P(MLModelFolderFaults, FailToLoad)
{
    test::TemporaryFolder folder("coreml-fault");
    auto const model = folder.path() / (GetParam().model + ".mlmodelc");
    std::filesystem::copy(GeneratedModels::shared().model(GetParam().model), model);
    GetParam().damage(model);
    try {
        MLModel::load(model);
        FAIL() << "loaded";
    } catch (MLModelError const& error) {
        EXPECT_EQ(error.kind(), GetParam().kind) << error.what();
    }
}

void writeDescription(std::filesystem::path const& model, std::string const& text)
{
    // The old text is discarded, and the unnamed stream closes at the end of the statement, so the
    // new text is complete before the model is loaded.
    std::ofstream(model / "coremldata.bin", std::ios::trunc) << text;
}

// The expected kinds follow the stage that fails: io for a folder or file that is absent,
// invalidDescription for a description that is broken or disagrees with the graph, and
// predictionFailed for a graph file that cannot be read as a model.
INSTANTIATE_TEST_SUITE_P(Rows, MLModelFolderFaults,
    testing::Values(
        FolderFault { "NoFolder", [](auto const& m) { std::filesystem::remove_all(m); }, MLModelError::Kind::io },
        FolderFault { "NoDescription", [](auto const& m) { std::filesystem::remove(m / "coremldata.bin"); },
            MLModelError::Kind::io },
        FolderFault {
            "NoModelFile", [](auto const& m) { std::filesystem::remove(m / "model.onnx"); }, MLModelError::Kind::io },
        FolderFault { "DescriptionNotJson", [](auto const& m) { writeDescription(m, "{\"inputs\": ["); },
            MLModelError::Kind::invalidDescription },
        FolderFault { "MetadataNotAnObject",
            [](auto const& m) {
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 2, 8]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}],
                        "metadata": ["chunk_len", "6"]})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "MetadataValueNotAString",
            [](auto const& m) {
                // The number 6 is not converted to the text "6"; a metadata value must already be
                // a string.
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 2, 8]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}],
                        "metadata": {"chunk_len": 6}})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "UnknownDataType",
            [](auto const& m) {
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "int8", "shape": [1, 2, 8]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}]})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "EnumeratedShapeOfAnotherRank",
            [](auto const& m) {
                // The second enumerated shape has two dimensions where the default shape has
                // three.
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 2, 8],
                                    "enumeratedShapes": [[1, 2, 8], [2, 8]]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}]})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "EnumeratedShapesNotAList",
            [](auto const& m) {
                // The numbers form one flat list, where a list of shapes is needed.
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 2, 8],
                                    "enumeratedShapes": [1, 2, 8]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}]})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "ShapeOutsideItsRange",
            [](auto const& m) {
                // The default length of 9 lies outside the declared range of 1 to 4, so the
                // description contradicts itself.
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 9, 8],
                                    "shapeRange": [[1, 1], [1, 4], [8, 8]]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}]})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "InputTheModelLacks",
            [](auto const& m) {
                // The description is consistent in itself; only a comparison with the graph, whose
                // input is called "x", reveals the fault.
                writeDescription(m,
                    R"({"inputs": [{"name": "audio", "dataType": "float32", "shape": [1, 2, 8]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 2, 4]}]})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "OutputOfAnotherType",
            [](auto const& m) {
                // The graph's "y" is float32, so the declared float16 has to be caught on loading
                // and not at the first prediction.
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 2, 8]}],
                        "outputs": [{"name": "y", "dataType": "float16", "shape": [1, 2, 4]}]})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "StateShapeOverflows",
            [](auto const& m) {
                // Each dimension is 2^32, so the element count is 2^96 and does not fit in 64
                // bits. A product that wrapped around would look like a small state.
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 4]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 4]}],
                        "states": [{"name": "h", "output": "h_out", "dataType": "float32",
                                    "shape": [4294967296, 4294967296, 4294967296]}]})");
            },
            MLModelError::Kind::invalidDescription, "Stateful" },
        FolderFault { "StateOfOneTebibyte",
            [](auto const& m) {
                // 262144 * 1048576 is 2^38 elements, and at 4 bytes each that is 2^40 bytes.
                // Nothing overflows here, so catching it takes a limit on the size and not just
                // checked multiplication.
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 4]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, 4]}],
                        "states": [{"name": "h", "output": "h_out", "dataType": "float32",
                                    "shape": [1, 262144, 1048576]}]})");
            },
            MLModelError::Kind::invalidDescription, "Stateful" },
        FolderFault { "InputShapeOverflows",
            [](auto const& m) {
                // A length of 2^62 times 8 makes 2^65 elements, past 64 bits. It must be refused
                // from the description alone, before any input array exists.
                writeDescription(m,
                    R"({"inputs": [{"name": "x", "dataType": "float32", "shape": [1, 4611686018427387904, 8],
                                    "shapeRange": [[1, 1], [1, -1], [8, 8]]}],
                        "outputs": [{"name": "y", "dataType": "float32", "shape": [1, -1, 4]}]})");
            },
            MLModelError::Kind::invalidDescription },
        FolderFault { "ModelFileDamaged",
            [](auto const& m) { std::ofstream(m / "model.onnx", std::ios::trunc) << "not a model"; },
            MLModelError::Kind::predictionFailed }),
    [](auto const& info) { return info.param.name; });

TEST(MLModel, DescriptionKeepsFeatureOrderRangesAndStates)
{
    auto stateful = load("Stateful")->modelDescription();
    ASSERT_EQ(stateful.states.size(), 1u);
    EXPECT_EQ(stateful.states[0].name, "h");
    // A state is tied to a graph output of another name: "h" is what the caller sees and "h_out"
    // is the output that belongs to it.
    EXPECT_EQ(stateful.states[0].outputName, "h_out");
    auto dynamic = load("Dynamic")->modelDescription();
    ASSERT_EQ(dynamic.inputs.size(), 1u);
    EXPECT_EQ(dynamic.inputs[0].shape, (std::vector<std::int64_t> { 1, 16, 8 }));
    // 64 is the upper end of the range and still allowed; the fault rows use 65 as the first
    // length that is not.
    std::vector<std::int64_t> longest { 1, 64, 8 };
    EXPECT_TRUE(dynamic.inputs[0].allowsShape(longest));
}

TEST(MLModel, StoppedPredictionEndsWithCancelledError)
{
    auto model = load("Dynamic");
    auto input = provide("x", MLMultiArray::make({ 1, 64, 8 }, MLMultiArrayDataType::float32));
    std::stop_source stop;
    // The stop is requested before the call, so the outcome does not depend on how fast the
    // prediction runs.
    stop.request_stop();
    EXPECT_THROW(model->prediction(*input, {}, nullptr, stop.get_token()), CancelledError);

    ManualClock clock;
    MainExecutor main(clock);
    std::shared_ptr<MLFeatureProvider> result;
    // The task refers to the captures inside this lambda object and does not copy them. The lambda
    // is therefore a named variable that outlives both runs; a temporary would leave the suspended
    // task with dangling references.
    auto const predict = [&]() -> Task<void> {
        auto prediction = model->predictionAsync(input);
        result = co_await std::move(prediction);
    };
    auto handle = spawn(main, predict());
    // The cancel comes before the executor is driven, so the task has to end with an error and
    // leave the result null.
    handle.cancel();
    main.runUntilIdle();
    ASSERT_TRUE(handle.isDone());
    EXPECT_THROW(std::rethrow_exception(handle.error()), CancelledError);
    EXPECT_FALSE(result);

    // The same model and input then run to the end, so a cancelled prediction must not leave the
    // model unusable.
    auto finished = spawn(main, predict());
    main.runUntilIdle();
    ASSERT_TRUE(finished.isDone());
    EXPECT_FALSE(finished.error());
    EXPECT_EQ(output(*result, "y")->shape(), (std::vector<std::int64_t> { 1, 64, 4 }));
}

// The runtime's build would otherwise report usage from a thread that outlives the process's end, keep a device
// identifier and an event store under the home folder, and write a debug log per process in /tmp.
TEST(MLModel, TheRuntimeKeepsNoUsageReportingStoreOrLog)
{
    auto model = load("Dynamic");
    // A real prediction comes first, so the runtime has been loaded and used by the time its open
    // files are examined.
    auto result = model->prediction(*provide("x", MLMultiArray::make({ 1, 16, 8 }, MLMultiArrayDataType::float32)));
    ASSERT_TRUE(output(*result, "y"));

    // On Linux each entry here is a link to something this process has open, which reveals a file
    // even if it was opened deep inside the library.
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor can be closed between listing and reading. With the error code the call
        // does not throw but returns an empty path, which contains neither name.
        auto const target = std::filesystem::read_symlink(entry.path(), error).string();
        EXPECT_EQ(target.find("onnxruntime.db"), std::string::npos) << target;
        EXPECT_EQ(target.find("mat-debug"), std::string::npos) << target;
    }
    // The process id is part of the name, so a log left by another process does not fail this
    // check.
    EXPECT_FALSE(std::filesystem::exists("/tmp/mat-debug-" + std::to_string(getpid()) + ".log"));
}

} // namespace
} // namespace lumora::coreml
