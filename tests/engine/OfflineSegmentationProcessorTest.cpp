/*
 * Runs OfflineSegmentationProcessor against a model played by the test and checks both sides of
 * it: the audio windows it sends and the frames, weights, log probabilities and log lines it makes
 * of the answers. NumberedSource supplies samples whose values reveal their position, and
 * ScriptedSegmenter compares incoming windows with them before handing the batch to a respond
 * function, which builds the scores. The processor warms the model up with one prediction first,
 * so the script answers that call without counting it. segmentRun() blocks until the run ends,
 * which lets the tests pass temporary sources and catch the processor's exceptions directly.
 */
#include "engine/diarization/offline/OfflineSegmentationProcessor.hpp"

#include "engine/ScriptedEmbeddingModels.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModelError.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelDescription;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Sample i of the recording is (i mod 4096) + 1: never zero, and its place can be told from its value.
class NumberedSource final : public AudioSampleSource {
public:
    explicit NumberedSource(std::int64_t count)
        : count_(count)
    {
    }

    std::int64_t sampleCount() const override { return count_; }
    // Notes the request as asked, then writes only what the recording holds. Destination samples
    // past the end stay untouched, so the zeros expected there have to come from the processor.
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override
    {
        reads.emplace_back(offset, count);
        for (std::int64_t i = 0; i < count && offset + i < count_; ++i)
            destination[i] = sampleAt(offset + i);
    }

    // The step of 32000 is not a multiple of 4096, so a window that is one step off holds
    // different values. Values run from 1 to 4096, which a float holds exactly, and sample 4096
    // starts again at 1.
    static float sampleAt(std::int64_t i) { return static_cast<float>(i % 4096 + 1); }

    // Mutable because copySamples is const in the interface.
    mutable std::vector<std::pair<std::int64_t, std::int64_t>> reads;

private:
    std::int64_t count_;
};

// The scores of frame f of window b of one prediction, per class.
using Scores = std::function<std::vector<float>(std::int64_t window, std::int64_t frame)>;

using test::provide;

// Fills the array in logical order, taking frames and classes from the last two dimensions, so
// ranks other than three work too. In { n, 2, 8 } element 27 is row 3, which is window 1, frame 1,
// class 3. The scores function must return at least as many values as there are classes. With no
// frames or no classes the count is zero and the divisions are not reached.
std::shared_ptr<MLMultiArray> scoreArray(std::vector<std::int64_t> shape, Scores const& scores,
    std::int64_t firstWindow, MLMultiArrayDataType type = MLMultiArrayDataType::float32)
{
    auto array = MLMultiArray::make(shape, type);
    auto const frames = shape[shape.size() - 2];
    auto const classes = shape.back();
    for (std::int64_t i = 0; i < array->count(); ++i) {
        auto const row = i / classes;
        array->setValue(i, scores(firstWindow + row / frames, row % frames)[static_cast<std::size_t>(i % classes)]);
    }
    return array;
}

// A segmentation model played by the test: every prediction after the warm-up is noted, its windows are checked
// against the numbered recording, and its output is what `respond` makes of the batch.
struct ScriptedSegmenter {
    using Respond = std::function<std::shared_ptr<MLFeatureProvider>(std::int64_t batch, std::int64_t firstWindow)>;

    // A totalSamples of 0 turns the comparison with the recording off, for tests that care about
    // the output alone.
    explicit ScriptedSegmenter(Respond respondWith, std::int64_t totalSamples = 0, std::int64_t stepSize = 32000)
        : respond(std::move(respondWith))
    {
        // The callback captures this, so the segmenter must stay at its address, neither copied
        // nor moved, for as long as the model is used.
        model
            = MLModel::scriptedForTesting(MLModelDescription {}, [=, this](MLFeatureProvider const& input, auto&&...) {
                  auto const audio = input.featureValue("audio")->multiArrayValue();
                  auto const n = audio->shape()[0];
                  auto const chunk = audio->shape()[2];
                  if (!warmedUp) {
                      // Set before respond runs, so that a warm-up that throws is still taken as
                      // the warm-up and the next call as the first real batch.
                      warmedUp = true;
                      return respond(1, 0);
                  }
                  auto const* samples = static_cast<float const*>(audio->dataPointer());
                  for (std::int64_t b = 0; b < n && totalSamples > 0; ++b) {
                      // Windows are expected in order and without gaps: the second batch after 32
                      // windows starts at sample 32 × 32000 = 1024000.
                      auto const start = (windows + b) * stepSize;
                      for (std::int64_t j = 0; j < chunk; ++j) {
                          // Past the end of the recording the window must be padded with zeros,
                          // which no real sample equals.
                          float const expected = start + j < totalSamples ? NumberedSource::sampleAt(start + j) : 0.0f;
                          if (samples[b * chunk + j] != expected) {
                              // Counts windows, not samples, so the scan of this window stops at
                              // its first difference.
                              ++wrongWindows;
                              break;
                          }
                      }
                  }
                  batches.push_back(n);
                  // Taken before the total moves on, so respond gets the index of this batch's
                  // first window within the whole recording and can script scores per window.
                  auto const first = windows;
                  windows += n;
                  return respond(n, first);
              });
    }

    Respond respond;
    std::shared_ptr<MLModel> model;
    bool warmedUp = false;
    std::int64_t windows = 0;
    std::int64_t wrongWindows = 0;
    std::vector<std::int64_t> batches;
};

// Window w: frame f wins class (w + f) mod 8 by a clear margin.
std::vector<float> rotatingClass(std::int64_t window, std::int64_t frame)
{
    // One score of 5 against seven zeros gives the winner a softmax probability of e^5 / (e^5 +
    // 7), about 0.955; the log test at the end relies on it falling between 0.95 and 0.98.
    std::vector<float> scores(8, 0.0f);
    scores[static_cast<std::size_t>((window + frame) % 8)] = 5.0f;
    return scores;
}

// The class count must agree with the length of what scores returns, so a caller with other than
// eight classes passes both.
ScriptedSegmenter::Respond scriptedSegments(
    std::int64_t frames, Scores scores = rotatingClass, std::int64_t classes = 8)
{
    return [=](std::int64_t n, std::int64_t first) {
        return provide("segments", scoreArray({ n, frames, classes }, scores, first));
    };
}

SegmentationOutput segmentRun(OfflineSegmentationProcessor& processor, AudioSampleSource const& source,
    std::shared_ptr<MLModel const> model, OfflineSegmentationProcessor::ChunkHandler handler = {})
{
    return lumora::syncWait(processor.process(source, std::move(model), OfflineDiarizerConfig {}, std::move(handler)));
}

// A window starts at each step of 32000 samples that lies below the sample count. 400000 / 32000 =
// 12.5 gives 13 windows, and one sample beyond 199 steps gives the 200th. Batches hold up to 32
// windows, so 200 become six full ones and a last one of 8.
TEST(OfflineSegmentation, WindowsOfTheDefaultGeometryAreBatchedAndZeroPadded)
{
    struct Row {
        char const* name;
        std::int64_t samples;
        std::int64_t windows;
        std::vector<std::int64_t> batches;
    };
    for (auto const& row : {
             Row { "twentyFiveSeconds", 400000, 13, { 13 } },
             Row { "oneSecond", 16000, 1, { 1 } },
             Row { "twoHundredWindows", 199 * 32000 + 1, 200, { 32, 32, 32, 32, 32, 32, 8 } },
         }) {
        NumberedSource source(row.samples);
        ScriptedSegmenter segmenter(scriptedSegments(4), row.samples);
        OfflineSegmentationProcessor processor;
        std::vector<std::int64_t> handed;
        // Returning false asks for further chunks, so the handler sees the whole run.
        auto const output = segmentRun(processor, source, segmenter.model, [&](SegmentationChunk const& chunk) {
            handed.push_back(chunk.chunkIndex);
            return false;
        });
        EXPECT_EQ(segmenter.batches, row.batches) << row.name;
        EXPECT_EQ(segmenter.wrongWindows, 0) << row.name << ": a window holds other samples than the recording's";
        EXPECT_EQ(output.numChunks, row.windows) << row.name;
        ASSERT_EQ(handed.size(), std::size_t(row.windows)) << row.name;
        for (std::int64_t i = 0; i < row.windows; ++i) {
            ASSERT_EQ(handed[std::size_t(i)], i) << row.name;
            // Offsets are in seconds: a step of 32000 samples at 16 kHz is 2 s.
            ASSERT_DOUBLE_EQ(output.chunkOffsets[std::size_t(i)], 2.0 * double(i)) << row.name;
        }
        EXPECT_EQ(output.numFrames, 4) << row.name;
        // The model's four frames share a window of 160000 samples, or 10 s, hence 2.5 s for a
        // frame.
        EXPECT_DOUBLE_EQ(output.frameDuration, 2.5) << row.name;
        EXPECT_EQ(output.numSpeakers, 3) << row.name;
        // The first window is read whole; every later one reads only the step of new samples after the kept part.
        ASSERT_FALSE(source.reads.empty()) << row.name;
        EXPECT_EQ(source.reads[0], std::make_pair(std::int64_t(0), std::min<std::int64_t>(row.samples, 160000)))
            << row.name;
        for (std::size_t i = 1; i < source.reads.size(); ++i) {
            // Window i starts at i × 32000 and keeps 128000 samples from the one before, so read 1
            // starts at 160000, right where the first read ended.
            EXPECT_EQ(source.reads[i].first, std::int64_t(i) * 32000 + 128000) << row.name << " read " << i;
            // An upper bound, because the recording may end inside a step: with 400000 samples,
            // read 8 starts at 384000 and has 16000 left.
            EXPECT_LE(source.reads[i].second, 32000) << row.name << " read " << i;
        }
    }
}

// Class 0 is silence, classes 1 to 3 one speaker, 4 to 6 the pairs and 7 all three. On equal
// scores the lowest class wins, so a flat row means no speech. A class index past the table falls
// back to its last entry, which is why a ninth class reads as all three speakers.
TEST(OfflineSegmentation, EachFrameTakesTheSpeakersOfItsWinningClass)
{
    struct Row {
        char const* name;
        std::vector<float> scores;
        std::vector<float> weights;
    };
    auto const oneHot = [](std::size_t classes, std::size_t winner) {
        std::vector<float> scores(classes, -1.0f);
        scores[winner] = 3.0f;
        return scores;
    };
    for (auto const& row : {
             Row { "equalScoresAreNoSpeech", std::vector<float>(8, 0.25f), { 0, 0, 0 } },
             Row { "firstOfTwoEqualWinners", { 0, 2, 2, 0, 0, 0, 0, 0 }, { 1, 0, 0 } },
             Row { "speakerThree", oneHot(8, 3), { 0, 0, 1 } },
             Row { "speakersOneAndTwo", oneHot(8, 4), { 1, 1, 0 } },
             Row { "speakersOneAndThree", oneHot(8, 5), { 1, 0, 1 } },
             Row { "allThree", oneHot(8, 7), { 1, 1, 1 } },
             Row { "sevenClassesLastIsTwoAndThree", oneHot(7, 6), { 0, 1, 1 } },
             Row { "ninthClassMapsToTheLastEntry", oneHot(9, 8), { 1, 1, 1 } },
         }) {
        auto const classes = static_cast<std::int64_t>(row.scores.size());
        ScriptedSegmenter segmenter(scriptedSegments(
            2, [&](auto, auto) { return row.scores; }, classes));
        OfflineSegmentationProcessor processor;
        auto sink = std::make_shared<lumora::CapturingLogSink>();
        // Installed before the run at debug level, since the search for the class-count warning
        // below goes through what this sink captured.
        lumora::ScopedLogSink scope(sink, lumora::LogLevel::debug);
        auto const output
            = segmentRun(processor, ArrayAudioSampleSource(std::vector<float>(16000, 0.1f)), segmenter.model);
        ASSERT_EQ(output.numChunks, 1) << row.name;
        EXPECT_EQ(output.speakerWeights[0][1], row.weights) << row.name;
        // The stored values are a log-softmax of the raw scores, each score less the logarithm of
        // the summed exponentials. Eight equal scores give -ln 8, about -2.079, whatever their
        // level.
        float norm = 0;
        for (float x : row.scores)
            norm += std::exp(x);
        for (std::size_t k = 0; k < row.scores.size(); ++k)
            EXPECT_NEAR(output.logProbs[0][1][k], row.scores[k] - std::log(norm), 1e-5f) << row.name << " class " << k;
        bool tooManyClasses = false;
        for (auto const& record : sink->records())
            tooManyClasses
                |= record.message == "Segmentation model returned 9 classes but only 8 powerset entries available";
        // Checked in both directions: nine classes must warn, seven and eight must not.
        EXPECT_EQ(tooManyClasses, classes == 9) << row.name;
    }
}

// True from the handler means done. It comes at chunk 3, so chunks 4 to 12 are still segmented and
// stored but not handed over.
TEST(OfflineSegmentation, AHandlerThatIsDoneIsNotCalledAgainButTheOutputKeepsEveryChunk)
{
    ScriptedSegmenter segmenter(scriptedSegments(3));
    OfflineSegmentationProcessor processor;
    std::vector<std::int64_t> handed;
    auto const output
        = segmentRun(processor, NumberedSource(400000), segmenter.model, [&](SegmentationChunk const& chunk) {
              handed.push_back(chunk.chunkIndex);
              EXPECT_EQ(chunk.speakerWeights.size(), 3u);
              return chunk.chunkIndex == 3;
          });
    EXPECT_EQ(handed, (std::vector<std::int64_t> { 0, 1, 2, 3 }));
    EXPECT_EQ(output.numChunks, 13);
    EXPECT_EQ(output.speakerWeights.size(), 13u);
}

TEST(OfflineSegmentation, OutputIsFoundByNameAndReadThroughItsTypeAndStrides)
{
    auto const halfScores = [](std::int64_t n, std::int64_t first) {
        auto array = scoreArray({ n, 2, 8 }, rotatingClass, first, MLMultiArrayDataType::float16);
        return provide("scores", array);
    };
    // The integer output sorts first but is no array, so the first array by name, b_scores, must
    // be taken. c_scores is flat and would read as silence.
    auto const otherNames = [](std::int64_t n, std::int64_t first) {
        return std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
            { "a_count", MLFeatureValue::make(std::int64_t(3)) },
            { "b_scores", MLFeatureValue::make(scoreArray({ n, 2, 8 }, rotatingClass, first)) },
            { "c_scores",
                MLFeatureValue::make(scoreArray(
                    { n, 2, 8 }, [](auto, auto) { return std::vector<float>(8, 0); }, first)) },
        });
    };
    // Here the flat array sorts first, so the test fails unless the name log_probs takes
    // precedence over alphabetical order.
    auto const logProbsBesideOthers = [](std::int64_t n, std::int64_t first) {
        return std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
            { "a_scores",
                MLFeatureValue::make(scoreArray(
                    { n, 2, 8 }, [](auto, auto) { return std::vector<float>(8, 0); }, first)) },
            { "log_probs", MLFeatureValue::make(scoreArray({ n, 2, 8 }, rotatingClass, first)) },
        });
    };
    auto const transposed = [](std::int64_t n, std::int64_t first) {
        // Classes outermost in memory, the logical shape still [n, frames, classes].
        auto const count = n * 2 * 8;
        // The array does not copy this memory but reads through it, and the deallocator passed
        // below frees it. Element (b, f, k) sits at b + n × f + 2n × k: with n = 2, (1, 1, 2) is
        // at 11, where a dense layout would have it at 26.
        auto* memory = new float[std::size_t(count)];
        auto array = MLMultiArray::make(memory, { n, 2, 8 }, MLMultiArrayDataType::float32, { 1, n, 2 * n },
            [](void* p) { delete[] static_cast<float*>(p); });
        for (std::int64_t b = 0; b < n; ++b)
            for (std::int64_t f = 0; f < 2; ++f) {
                auto const scores = rotatingClass(first + b, f);
                // Written by index triple, so that the values go through the strides instead of
                // following memory order.
                for (std::int64_t k = 0; k < 8; ++k)
                    array->setValue(std::vector<std::int64_t> { b, f, k }, scores[std::size_t(k)]);
            }
        return provide("segments", array);
    };
    for (auto const& [name, respond] : std::vector<std::pair<char const*, ScriptedSegmenter::Respond>> {
             { "float16", halfScores }, { "firstArrayByName", otherNames },
             { "logProbsBeforeOtherNames", logProbsBesideOthers }, { "strided", transposed } }) {
        ScriptedSegmenter segmenter(respond);
        OfflineSegmentationProcessor processor;
        auto const output = segmentRun(processor, NumberedSource(64000), segmenter.model);
        ASSERT_EQ(output.numChunks, 2) << name;
        // Window 1, frame 1 wins class 2: speaker 1 alone.
        EXPECT_EQ(output.speakerWeights[1][1], (std::vector<float> { 0, 1, 0 })) << name;
        // Window 0, frame 0 wins class 0, silence. The flat arrays would pass this check too, so
        // the one above is what tells the outputs apart.
        EXPECT_EQ(output.speakerWeights[0][0], (std::vector<float> { 0, 0, 0 })) << name;
    }
}

// A malformed output becomes a processingFailed error whose text names the shape or the counts,
// while an error thrown by the model itself reaches the caller with its own type.
TEST(OfflineSegmentation, FaultsEndTheRunWithTheirErrorAndNothingReturned)
{
    struct Row {
        char const* name;
        std::int64_t samples;
        ScriptedSegmenter::Respond respond;
        std::string message; // empty: the model's own error
    };
    // Ignores the batch size it is asked for and returns a fixed shape, which is how the rows get
    // too few windows.
    auto const scores = [](std::vector<std::int64_t> shape) {
        return [shape](std::int64_t, std::int64_t first) {
            return provide("segments", scoreArray(shape, rotatingClass, first));
        };
    };
    int predictions = 0;
    auto const failingSecondBatch = [&predictions](std::int64_t n, std::int64_t first) {
        // The warm-up is the first prediction and the batch of 32 the second, so the third is the
        // remaining 8 of the 40 windows.
        if (++predictions == 3)
            throw lumora::coreml::MLModelError(lumora::coreml::MLModelError::Kind::predictionFailed, "engine fault");
        return provide("segments", scoreArray({ n, 2, 8 }, rotatingClass, first));
    };
    // A rank-2 output counts as one window of frames × classes, so { 2, 8 } is refused for a batch
    // of two. Zero frames or zero classes are refused as a shape, before any winner is looked for.
    for (auto const& row : std::vector<Row> {
             { "noArrayOutput", 16000,
                 [](auto, auto) {
                     return std::make_shared<MLDictionaryFeatureProvider>(
                         std::map<std::string, std::shared_ptr<MLFeatureValue>> {
                             { "count", MLFeatureValue::make(std::int64_t(1)) },
                             { "label", MLFeatureValue::make(std::string("x")) } });
                 },
                 "Segmentation model missing expected multiarray output. Available: [\"count\", \"label\"]" },
             { "rankFour", 16000, scores({ 1, 2, 3, 4 }), "Unexpected segmentation output shape [1, 2, 3, 4]" },
             { "noFrames", 16000, scores({ 1, 0, 8 }), "Unexpected segmentation output shape [1, 0, 8]" },
             { "noClasses", 16000, scores({ 1, 2, 0 }), "Unexpected segmentation output shape [1, 2, 0]" },
             { "batchBelowTheWindows", 400000, scores({ 12, 2, 8 }),
                 "Segmentation output holds 12 windows for a batch of 13" },
             { "rankTwoForSeveralWindows", 64000, scores({ 2, 8 }),
                 "Segmentation output holds 1 windows for a batch of 2" },
             { "predictionFailsMidRun", 40 * 32000, failingSecondBatch, "" },
         }) {
        ScriptedSegmenter segmenter(row.respond);
        OfflineSegmentationProcessor processor;
        try {
            segmentRun(processor, NumberedSource(row.samples), segmenter.model);
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << row.name << ": returned an output";
        } catch (OfflineDiarizationError const& error) {
            EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed) << row.name;
            EXPECT_EQ(std::string(error.what()), "Processing failed: " + row.message) << row.name;
        } catch (lumora::coreml::MLModelError const& error) {
            // Reached only by the model's own error, which is right just for the row with an empty
            // message.
            EXPECT_EQ(row.message, "") << row.name << ": " << error.what();
        }
    }
}

TEST(OfflineSegmentation, EdgeShapesOfAWorkingModel)
{
    // One window read as a batch of one from a rank-2 output; output rows past the windows are ignored.
    for (auto const& shape : { std::vector<std::int64_t> { 2, 8 }, std::vector<std::int64_t> { 5, 2, 8 } }) {
        ScriptedSegmenter segmenter([shape](std::int64_t, std::int64_t first) {
            return provide("segments", scoreArray(shape, rotatingClass, first));
        });
        OfflineSegmentationProcessor processor;
        auto const output = segmentRun(processor, NumberedSource(16000), segmenter.model);
        // The shape { 5, 2, 8 } offers five windows for a batch of one; the chunk count follows
        // the audio, not the output.
        EXPECT_EQ(output.numChunks, 1) << shape.size();
        EXPECT_EQ(output.numFrames, 2) << shape.size();
    }
}

TEST(OfflineSegmentation, AnEmptySourceHasNoSpeechBeforeAnyPrediction)
{
    ScriptedSegmenter segmenter(scriptedSegments(2));
    OfflineSegmentationProcessor processor;
    try {
        segmentRun(processor, ArrayAudioSampleSource({}), segmenter.model);
        FAIL() << "segmented nothing";
    } catch (OfflineDiarizationError const& error) {
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::noSpeechDetected);
    }
    // Not even the warm-up ran, so the empty source is noticed before the model is used.
    EXPECT_FALSE(segmenter.warmedUp);
}

TEST(OfflineSegmentation, AFailedWarmUpIsLoggedAndTheRunGoesOn)
{
    bool first = true;
    ScriptedSegmenter segmenter([&](std::int64_t n, std::int64_t firstWindow) {
        // exchange clears the flag before the throw, so just the first call, the warm-up, fails
        // and the batch after it succeeds.
        if (std::exchange(first, false))
            throw lumora::coreml::MLModelError(lumora::coreml::MLModelError::Kind::predictionFailed, "cold");
        return provide("segments", scoreArray({ n, 4, 8 }, rotatingClass, firstWindow));
    });
    auto sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink scope(sink, lumora::LogLevel::debug);
    OfflineSegmentationProcessor processor;
    auto const output = segmentRun(processor, NumberedSource(64000), segmenter.model);
    EXPECT_EQ(output.numChunks, 2);

    std::vector<std::string> messages;
    // The sink may hold lines from other categories, so the expected list covers this processor's
    // alone.
    for (auto const& record : sink->records())
        if (record.category == "OfflineSegmentation")
            messages.push_back(record.message);
    // Window 0 wins classes 0 to 3, one silent frame and one for each speaker, hence [1, 1, 1].
    // Window 1 wins classes 1 to 4, all speech, so 3 + 4 = 7 of 8 frames are speech, a ratio of
    // 0.875 and 7 × 2.5 = 17.5 s. Overlapping windows are counted separately, which is why that
    // exceeds the 4 s of audio. Winners at about 0.955 fill the steps up to 0.950 and none above.
    std::vector<std::regex> const expected {
        std::regex("Offline segmentation: chunkSize=160000, stepSize=32000, totalSamples=64000"),
        std::regex("Segmentation warmup skipped due to error: .*cold.*"),
        std::regex(R"(Chunk 0 speaker frame counts: \[1, 1, 1\])"),
        std::regex(
            R"(Segmentation histogram: speechFrames=7 totalFrames=8 speechRatio=0\.875 avgNonSpeechProb=0\.\d{3})"),
        std::regex(R"(Segmentation mask speech frames = 7 / 8 \(ratio=0\.875, speechSeconds≈17\.5s\))"),
        std::regex(R"(Winning speaker probability stats: count=7, avg=0\.\d{3}, min=0\.\d{3}, max=0\.\d{3})"),
        std::regex("Winning probability distribution ≥0.500:7, ≥0.700:7, ≥0.800:7, ≥0.900:7, ≥0.950:7, ≥0.980:0, "
                   "≥0.990:0, ≥0.995:0, ≥0.999:0"),
        std::regex(R"(Empty-class probability on speech frames: avg=0\.\d{3})"),
        std::regex(R"(Segmentation timings: windows=2 prepareTotal=\d+\.\d{2}ms \(perWindow=\d+\.\d{4}ms\) )"
                   R"(predictionTotal=\d+\.\d{2}ms \(perWindow=\d+\.\d{4}ms\))"),
    };
    // Must stop the test on a mismatch, because the loop below indexes messages by the length of
    // expected.
    ASSERT_EQ(messages.size(), expected.size()) << testing::PrintToString(messages);
    // Order counts, and regex_match needs the whole message to fit, so a reworded or moved log
    // line fails here.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(std::regex_match(messages[i], expected[i])) << messages[i];
}

} // namespace
} // namespace velquor
