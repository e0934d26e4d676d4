/*
 * Checks how a model's scores become one reading per polyphone, first with scripted models and a
 * catalogue of four labels, then with the designed model through the real runtime.
 * Scripted::model() puts a function of the token position behind an MLModel, and decide() runs a
 * call to its end and returns the chosen labels by character index. The character at index i has
 * token position i + 1, because [CLS] comes first. The run counter tells how many predictions a
 * call cost, which the tests check along with the labels.
 */
#include "engine/tts/mandarin/MandarinG2pwModel.hpp"

#include "MandarinTestData.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using ChosenLabels = std::map<std::int64_t, std::string>;

// ChosenLabels 0 "ㄏㄤˊ", 1 "ㄒㄧㄥˊ", 2 "ㄓㄤˇ", 3 "ㄔㄤˊ"; 行 may be 0 or 1, 长 2 or 3, 了 3 or 1.
MandarinPolyphoneCatalog const& catalog()
{
    // A character's candidates keep the order of these lines, and that order settles ties and the
    // fallback: 了 lists label 3 before label 1.
    static MandarinPolyphoneCatalog const shared("行 ㄏㄤˊ\n行 ㄒㄧㄥˊ\n长 ㄓㄤˇ\n长 ㄔㄤˊ\n了 ㄔㄤˊ\n了 ㄒㄧㄥˊ\n");
    return shared;
}

MandarinBertTokenizer tokenizer()
{
    return MandarinBertTokenizer(
        { { "[PAD]", 0 }, { "[UNK]", 1 }, { "[CLS]", 2 }, { "[SEP]", 3 }, { "行", 4 }, { "长", 5 }, { "了", 6 } });
}

// A model whose scores are `scores` of the target's token position, as an array of `type`; counts its runs.
struct Scripted {
    std::function<std::vector<double>(std::int64_t position)> scores;
    MLMultiArrayDataType type = MLMultiArrayDataType::float32;
    std::string outputName = "logits";
    // Shared, so that the copy of this object held by the model counts into the same number the
    // test reads.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

    std::shared_ptr<MandarinG2pwModel> model(std::int64_t maxLength = 512) const
    {
        // Captured by value, so the model does not depend on this object staying alive.
        auto const self = *this;
        auto scripted = MLModel::scriptedForTesting({}, [self](auto const& input, auto const&, std::stop_token) {
            // Counted before the scores are asked for, so a prediction that throws is counted too.
            ++*self.runs;
            auto const position
                = static_cast<std::int64_t>(input.featureValue("target_position")->multiArrayValue()->value(0));
            auto const values = self.scores(position);
            // One row, as wide as the list of scores. A list shorter than the catalogue's labels
            // therefore acts as a model with too few outputs.
            auto array = MLMultiArray::make({ 1, static_cast<std::int64_t>(values.size()) }, self.type);
            for (std::size_t i = 0; i < values.size(); ++i)
                array->setValue(static_cast<std::int64_t>(i), values[i]);
            return std::make_shared<MLDictionaryFeatureProvider>(
                std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                    { self.outputName, MLFeatureValue::make(array) } });
        });
        return std::make_shared<MandarinG2pwModel>(std::move(scripted), tokenizer(), catalog(), maxLength);
    }
};

ChosenLabels decide(MandarinG2pwModel const& model, std::vector<std::string> chars, std::vector<std::int64_t> targets)
{
    return lumora::syncWait(model.disambiguate(std::move(chars), std::move(targets)));
}

TEST(MandarinG2pwModel, DecidesTheCataloguedTargetsInsideTheWindow)
{
    auto const nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        char const* name;
        std::vector<double> scores; // at every position
        std::vector<std::string> chars;
        std::vector<std::int64_t> targets;
        ChosenLabels expected;
        int runs;
        std::int64_t maxLength = 512;
    };
    // With { 1, 0, 9, 0 } label 2 scores best, but 行 may be 0 or 1, so label 0 wins with 1. In a
    // window of 4, [CLS] and [SEP] leave room for two characters, so index 2 is outside and costs
    // no run. With two scores, label 3 of 了 has none and label 1 wins with -5. Targets { 2, 0, 1,
    // 2 } cost four runs, since the repeated index is predicted again, yet give three entries.
    std::vector<Row> const rows = {
        { "no targets", { 0, 9, 0, 0 }, { "行" }, {}, {}, 0 },
        { "the best allowed label", { 0, 9, 0, 0 }, { "行" }, { 0 }, { { 0, "ㄒㄧㄥˊ" } }, 1 },
        { "a better label the character may not take", { 1, 0, 9, 0 }, { "行" }, { 0 }, { { 0, "ㄏㄤˊ" } }, 1 },
        { "an uncatalogued character costs nothing", { 0, 9, 0, 0 }, { "行", "好" }, { 1 }, {}, 0 },
        { "indices outside the sentence", { 0, 9, 0, 0 }, { "行" }, { -1, 1 }, {}, 0 },
        { "beyond the window", { 0, 9, 0, 0 }, { "行", "行", "行" }, { 2 }, {}, 0, 4 },
        { "equal scores keep the first candidate", { 5, 5, 0, 0 }, { "行" }, { 0 }, { { 0, "ㄏㄤˊ" } }, 1 },
        { "a NaN score never wins", { 1, nan, 0, 0 }, { "行" }, { 0 }, { { 0, "ㄏㄤˊ" } }, 1 },
        { "NaN everywhere keeps the first candidate", { nan, nan, nan, nan }, { "行" }, { 0 }, { { 0, "ㄏㄤˊ" } }, 1 },
        { "candidates beyond the scores are ignored", { 0, -5 }, { "了" }, { 0 }, { { 0, "ㄒㄧㄥˊ" } }, 1 },
        { "all candidates beyond the scores: the first", { 9 }, { "长" }, { 0 }, { { 0, "ㄓㄤˇ" } }, 1 },
        { "unordered and repeated targets", { 0, 9, 0, 9 }, { "行", "长", "行" }, { 2, 0, 1, 2 },
            { { 0, "ㄒㄧㄥˊ" }, { 1, "ㄔㄤˊ" }, { 2, "ㄒㄧㄥˊ" } }, 4 },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        Scripted scripted { [&row](std::int64_t) { return row.scores; } };
        EXPECT_EQ(decide(*scripted.model(row.maxLength), row.chars, row.targets), row.expected);
        EXPECT_EQ(*scripted.runs, row.runs);
    }
}

TEST(MandarinG2pwModel, ReadsScoresOfEveryPrecisionAndRefusesAMissingOutput)
{
    for (auto const type :
        { MLMultiArrayDataType::float16, MLMultiArrayDataType::float64, MLMultiArrayDataType::int32 }) {
        // An int32 array cannot hold 0.5 or 1.5, but the converted values must still leave label 1
        // ahead.
        Scripted scripted { [](std::int64_t) { return std::vector<double> { 0.5, 1.5, 0, 0 }; }, type };
        EXPECT_EQ(decide(*scripted.model(), { "行" }, { 0 }), (ChosenLabels { { 0, "ㄒㄧㄥˊ" } }));
    }
    // 1e-50 lies below the smallest float and becomes 0, and 0.1 becomes the float nearest to it.
    auto values = MLMultiArray::make({ 2 }, MLMultiArrayDataType::float64);
    values->setValue(0, 1e-50);
    values->setValue(1, 0.1);
    EXPECT_EQ(MandarinG2pwModel::floatValues(*values), (std::vector<float> { 0.0F, 0.1F })) << "narrowed";

    // The prediction itself succeeds, but its output has another name than the one looked up. That
    // must be an error, not an empty result.
    Scripted renamed { [](std::int64_t) { return std::vector<double> { 1 }; } };
    renamed.outputName = "scores";
    try {
        decide(*renamed.model(), { "行" }, { 0 });
        FAIL() << "decided";
    } catch (MandarinG2pwModel::InferenceError const& error) {
        EXPECT_EQ(error.kind(), MandarinG2pwModel::InferenceError::Kind::missingOutput);
        EXPECT_EQ(std::string(error.what()), "g2pW model output 'logits' is missing");
    }
}

TEST(MandarinG2pwModel, AFailingPredictionEndsTheCallWithItsError)
{
    Scripted scripted { [](std::int64_t position) -> std::vector<double> {
        // Position 2 is index 1. The first target has had its scores by then, yet the call throws
        // and gives back no partial map. Two runs show that the failure came after the first
        // prediction.
        if (position == 2)
            throw lumora::coreml::MLModelError(lumora::coreml::MLModelError::Kind::predictionFailed, "second target");
        return { 0, 9, 0, 0 };
    } };
    EXPECT_THROW(decide(*scripted.model(), { "行", "行" }, { 0, 1 }), lumora::coreml::MLModelError);
    EXPECT_EQ(*scripted.runs, 2);
}

TEST(MandarinG2pwModel, ArraysMustFillTheirShape)
{
    try {
        // The product of the shape is the number of values required, here 1 × 3 against the five
        // given.
        MandarinG2pwModel::makeInt32Array({ 1, 2, 3, 4, 5 }, { 1, 3 });
        FAIL() << "made";
    } catch (MandarinG2pwModel::InferenceError const& error) {
        EXPECT_EQ(error.kind(), MandarinG2pwModel::InferenceError::Kind::shapeMismatch);
        EXPECT_EQ(std::string(error.what()), "g2pW shape mismatch: expected 3 elements for shape [1, 3], got 5");
    }
    // An empty shape has the product 1, so it takes a single value.
    auto const scalar = MandarinG2pwModel::makeInt32Array({ 7 }, {});
    EXPECT_EQ(scalar->value(0), 7);
    auto const array = MandarinG2pwModel::makeInt32Array({ 1, 2, 3, 4, 5, 6 }, { 2, 3 });
    // In a 2 × 3 array, flat index 5 is row 1, column 2: 1 × 3 + 2.
    EXPECT_EQ(array->value(5), 6);

    Scripted scripted { [](std::int64_t) { return std::vector<double> { 1 }; } };
    try {
        // The first array is [CLS] 行 [SEP], and the second is one value short. The mismatch is
        // found before the model is asked, so the counter stays at 0.
        lumora::syncWait(scripted.model()->predictLogits({ 2, 4, 3 }, { 1, 1 }, { 0, 0, 0 }, 1));
        FAIL() << "predicted";
    } catch (MandarinG2pwModel::InferenceError const& error) {
        EXPECT_EQ(std::string(error.what()), "g2pW shape mismatch: expected 3 elements for shape [1, 3], got 2");
    }
    EXPECT_EQ(*scripted.runs, 0);
}

// The designed model of make_g2pw_model.py through the real runtime: a label depends on the character after the
// target, and every variant's output is read or refused as such.
TEST(MandarinG2pwModel, DesignedModelReadsTheNextCharacter)
{
    auto const& data = test::MandarinTestData::shared();
    auto const model = data.g2pw();
    auto const& labels = model->catalog().labels();
    // Guards the decisions below, because an uncatalogued 行 would be skipped and give an empty
    // map.
    ASSERT_NE(model->catalog().candidates("行"), nullptr);
    EXPECT_EQ(decide(*model, { "行", "长" }, { 0 }), (ChosenLabels { { 0, "ㄏㄤˊ" } }));
    EXPECT_EQ(decide(*model, { "行", "走" }, { 0 }), (ChosenLabels { { 0, "ㄒ应ˊ" } }));
    for (auto const* variant : { "float16", "float64" })
        EXPECT_EQ(decide(*data.g2pw(variant), { "行", "长" }, { 0 }), (ChosenLabels { { 0, "ㄏㄤˊ" } })) << variant;
    EXPECT_THROW(decide(*data.g2pw("no_logits"), { "行" }, { 0 }), MandarinG2pwModel::InferenceError);
    // Without its last label's score, a character whose candidates include that label cannot pick it.
    auto const last = static_cast<std::int64_t>(labels.size()) - 1;
    // Shows that the loop tested something; if no character could take the last label, the loop
    // would pass without a single check.
    int checked = 0;
    for (auto const& [c, candidates] : model->catalog().candidatesByChar()) {
        if (std::find(candidates.begin(), candidates.end(), last) == candidates.end())
            continue;
        auto const chosen = decide(*data.g2pw("short"), { c }, { 0 });
        // Stops the test when nothing was chosen, since at(0) on an empty map would throw.
        ASSERT_EQ(chosen.size(), 1U) << c;
        EXPECT_NE(chosen.at(0), labels.back()) << c;
        ++checked;
    }
    EXPECT_GE(checked, 1);
}

// One model serves calls from several threads at once, each with its own result.
TEST(MandarinG2pwModel, OneModelServesConcurrentCalls)
{
    auto const model = test::MandarinTestData::shared().g2pw();
    std::vector<std::pair<std::vector<std::string>, ChosenLabels>> const cases = {
        { { "行", "长" }, { { 0, "ㄏㄤˊ" } } },
        { { "行", "走" }, { { 0, "ㄒ应ˊ" } } },
        { { "我", "行", "人" }, { { 1, "ㄒ应ˊ" } } },
        { { "银", "行", "工" }, { { 1, "ㄏㄤˊ" } } },
    };
    // Sized before the threads start, and each thread appends to its own slot, so no lock is
    // needed. The main thread reads the slots after the joins.
    std::vector<std::vector<ChosenLabels>> results(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < cases.size(); ++t) {
        // t is copied because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::vector<std::int64_t> targets;
                // The keys of the expected map serve as the target list, so a case needs no
                // separate indices.
                for (auto const& [index, label] : cases[t].second)
                    targets.push_back(index);
                results[t].push_back(decide(*model, cases[t].first, targets));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The cases differ in index or label, so most results that strayed from another thread's
    // sentence would break the row of ten equal maps.
    for (std::size_t t = 0; t < cases.size(); ++t)
        EXPECT_EQ(results[t], std::vector<ChosenLabels>(10, cases[t].second)) << t;
}

} // namespace
} // namespace velquor
