// The detector on the real Silero VAD v6.2.1 weights, beside the runtime's own C API running the raw graph.
#include "engine/RuntimeSession.hpp"
#include "engine/VadSpeechMix.hpp"
#include "engine/VadTestModels.hpp"
#include "engine/asr/vad/VadManager.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using lumora::coreml::MLModel;
using test::check;
using test::ort;

// The raw graph as its package's own callers run it: 576 samples a call (the 64 before, then 512 new), "sr" 16000
// as int64, the state [2, 1, 128] (hidden, then cell) carried from call to call. A 4096-sample window is 8 calls,
// and its probability the largest of theirs.
class RawSilero {
public:
    // One 4096-sample window as the raw graph sees it: the largest of the eight call outputs,
    // those outputs in call order, and the two 128-float halves of the state after the eighth
    // call.
    struct Window {
        float probability = 0;
        std::array<float, 8> slices {};
        std::vector<float> hidden;
        std::vector<float> cell;
    };

    explicit RawSilero(fs::path const& file)
    {
        check(ort().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "silero-reference", &env_));
        session_ = test::openStandInSession(env_, file);
        check(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
    }
    // The handles go in the reverse order of their making, so the session is released while the
    // environment it was opened in still exists.
    ~RawSilero()
    {
        ort().ReleaseMemoryInfo(memory_);
        ort().ReleaseSession(session_);
        ort().ReleaseEnv(env_);
    }
    // The class owns raw runtime handles, and a copy would release the same three a second time.
    RawSilero(RawSilero const&) = delete;
    RawSilero& operator=(RawSilero const&) = delete;

    // Runs one window and leaves state_ and context_ ready for the next, so windows must be passed
    // in stream order on one instance. The input needs at least 4096 samples, since the eight
    // calls read that far past the 64 samples of context.
    Window window(std::vector<float> const& samples)
    {
        std::vector<float> audio(context_);
        audio.insert(audio.end(), samples.begin(), samples.end());
        Window result;
        for (std::size_t k = 0; k < 8; ++k) {
            // Neighbouring calls overlap by 64 samples. Call 1 starts at index 512 of the joined
            // buffer, which is new sample 448, and reads up to new sample 1023. Call 7 starts at
            // 3584 and ends at 4160, exactly the end of 64 + 4096.
            result.slices[k] = call(audio.data() + 512 * k);
        }
        result.probability = *std::max_element(result.slices.begin(), result.slices.end());
        // The state is laid out as [2, 1, 128], so the first 128 floats are the hidden row and the
        // next 128 the cell row.
        result.hidden.assign(state_.begin(), state_.begin() + 128);
        result.cell.assign(state_.begin() + 128, state_.end());
        // The context is replaced after the eight calls, which still needed the tail of the window
        // before this one.
        context_.assign(samples.end() - 64, samples.end());
        return result;
    }

private:
    float call(float* input)
    {
        std::array<std::int64_t, 2> const inputShape { 1, 576 };
        std::array<std::int64_t, 3> const stateShape { 2, 1, 128 };
        std::int64_t rate = 16000;
        OrtValue* values[3] = {};
        // This runtime call wraps the caller's memory without copying it, so the input, state_ and
        // rate all have to stay alive and in place until Run has returned.
        check(ort().CreateTensorWithDataAsOrtValue(memory_, input, 576 * sizeof(float), inputShape.data(), 2,
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &values[0]));
        check(ort().CreateTensorWithDataAsOrtValue(memory_, state_.data(), state_.size() * sizeof(float),
            stateShape.data(), 3, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &values[1]));
        // A null shape with zero dimensions makes "sr" a scalar instead of a one-element vector.
        check(ort().CreateTensorWithDataAsOrtValue(
            memory_, &rate, sizeof(rate), nullptr, 0, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &values[2]));
        char const* inputNames[] = { "input", "state", "sr" };
        char const* outputNames[] = { "output", "stateN" };
        OrtValue* outputs[2] = {};
        // The output slots are null going in, which makes the runtime allocate the tensors itself.
        // They then belong to this method and are released below.
        check(ort().Run(session_, nullptr, inputNames, values, 3, outputNames, 2, outputs));
        float* probability = nullptr;
        float* next = nullptr;
        check(ort().GetTensorMutableData(outputs[0], reinterpret_cast<void**>(&probability)));
        check(ort().GetTensorMutableData(outputs[1], reinterpret_cast<void**>(&next)));
        float const result = *probability;
        // The new state is copied out here because next points into outputs[1], which the loop
        // below releases.
        std::vector<float> nextState(next, next + state_.size());
        for (auto* value : values) {
            ort().ReleaseValue(value);
        }
        for (auto* value : outputs) {
            ort().ReleaseValue(value);
        }
        // The state is replaced once the input tensor that wrapped its buffer is gone. The move
        // swaps in new storage, and an input tensor kept from before would point at freed memory.
        state_ = std::move(nextState);
        return result;
    }

    OrtEnv* env_ = nullptr;
    OrtSession* session_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    // Zeros for both state and context make a new instance the start of a stream, so a test that
    // wants a fresh reference makes a new RawSilero.
    std::vector<float> state_ = std::vector<float>(256, 0.0F);
    std::vector<float> context_ = std::vector<float>(64, 0.0F);
};

// Compares representation, not value: 0.0 and -0.0 differ here, while two NaNs with the same bits
// are equal. The size check comes first so that memcmp does not read past the shorter vector.
bool sameBits(std::vector<float> const& a, std::vector<float> const& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The mix and the detector's results on it, made once: every test below reads them.
struct SileroRun {
    // The members are initialised in the order they are declared, and each later step uses an
    // earlier one: the manager takes the model, and the results need both the manager and the mix.
    // Reordering them would read members not yet made.
    test::VadSpeechMix mix = test::VadSpeechMix::fromFixture();
    std::shared_ptr<MLModel> model = MLModel::load(test::SileroWeights::shared().compiledModel());
    VadManager manager { VadConfig::defaults(), model };
    std::vector<VadResult> results = lumora::syncWait(manager.process(mix.samples));

    // The local static is built on the first call and kept to the end of the program, so the model
    // is loaded and the mix processed once for whichever tests run.
    static SileroRun& shared()
    {
        static SileroRun run;
        return run;
    }

    // The samples of window i as the detector saw them: the last window padded with its last sample.
    std::vector<float> window(std::size_t i) const
    {
        auto const from = mix.samples.begin() + static_cast<std::ptrdiff_t>(i * 4096);
        auto const to = std::min(from + 4096, mix.samples.end());
        std::vector<float> samples(from, to);
        samples.resize(4096, samples.back());
        return samples;
    }
};

// Steps one RawSilero through the mix beside the stored results. It is made outside the loop
// because its state and context must carry over from window to window, as the detector's do.
TEST(SileroVad, EveryWindowAndBothStatesEqualTheRawGraphBitForBit)
{
    auto& run = SileroRun::shared();
    // The count is rounded up, so a partial last window counts as one: 8192 samples give 2
    // windows, 8193 give 3.
    ASSERT_EQ(run.results.size(), (run.mix.samples.size() + 4095) / 4096);
    RawSilero raw(test::SileroWeights::shared().rawModel());
    std::size_t speechWindows = 0;
    for (std::size_t i = 0; i < run.results.size(); ++i) {
        auto const reference = raw.window(run.window(i));
        auto const& result = run.results[i];
        // An assertion that ends the test suits this loop, since a state that differs once is fed
        // into the following windows and would make them differ too.
        ASSERT_TRUE(sameBits(result.probability, reference.probability))
            << "window " << i << ": " << result.probability << " against " << reference.probability;
        ASSERT_TRUE(sameBits(result.outputState.hiddenState, reference.hidden)) << "window " << i;
        ASSERT_TRUE(sameBits(result.outputState.cellState, reference.cell)) << "window " << i;
        speechWindows += result.isVoiceActive ? 1 : 0;
    }
    // Both kinds of window are present, so the comparison covers speech and silence.
    EXPECT_GT(speechWindows, run.results.size() / 4);
    // With 40 windows the two bounds allow 11 to 29 speech windows.
    EXPECT_LT(speechWindows, run.results.size() * 3 / 4);
}

// Calls the compiled model directly, without the manager, on window 0 with zero states, and
// compares its eight slice outputs with a fresh RawSilero. It then opens the same model file
// through the C API to read the metadata entry that names how the slices are combined.
TEST(SileroVad, TheWrappedModelGivesEverySliceAndRecordsItsAggregate)
{
    auto& run = SileroRun::shared();
    RawSilero raw(test::SileroWeights::shared().rawModel());
    auto const audio = lumora::coreml::MLMultiArray::make({ 1, 4160 }, lumora::coreml::MLMultiArrayDataType::float32);
    auto const window = run.window(0);
    // The layout is 64 context samples, then 4096 new ones, which gives the 4160 of the shape. The
    // window goes behind the context, which has to match the zero context of a fresh RawSilero.
    std::copy(window.begin(), window.end(), static_cast<float*>(audio->dataPointer()) + 64);
    // A function and not one shared value, so that the hidden and cell inputs get separate arrays.
    auto const zeros = [] {
        return lumora::coreml::MLFeatureValue::make(
            lumora::coreml::MLMultiArray::make({ 1, 128 }, lumora::coreml::MLMultiArrayDataType::float32));
    };
    lumora::coreml::MLDictionaryFeatureProvider const input(
        { { "audio_input", lumora::coreml::MLFeatureValue::make(audio) }, { "hidden_state", zeros() },
            { "cell_state", zeros() } });
    auto const output = run.model->prediction(input);
    auto const& slices = *output->featureValue("chunk_probs")->multiArrayValue();
    ASSERT_EQ(slices.shape(), (std::vector<std::int64_t> { 1, 8 }));
    auto const reference = raw.window(window);
    for (std::int64_t k = 0; k < 8; ++k) {
        EXPECT_TRUE(sameBits(static_cast<float>(slices.value(k)), reference.slices[static_cast<std::size_t>(k)]))
            << "slice " << k;
    }

    OrtEnv* env = nullptr;
    check(ort().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "silero-metadata", &env));
    auto* session = test::openStandInSession(env, test::SileroWeights::shared().compiledModel() / "model.onnx");
    OrtModelMetadata* metadata = nullptr;
    check(ort().SessionGetModelMetadata(session, &metadata));
    OrtAllocator* allocator = nullptr;
    check(ort().GetAllocatorWithDefaultOptions(&allocator));
    char* aggregate = nullptr;
    // The lookup allocates the string with the given allocator and leaves the pointer null when
    // the key is absent, hence the null check before the comparison and AllocatorFree after it.
    check(ort().ModelMetadataLookupCustomMetadataMap(metadata, allocator, "aggregate", &aggregate));
    ASSERT_NE(aggregate, nullptr);
    EXPECT_STREQ(aggregate, "max");
    check(ort().AllocatorFree(allocator, aggregate));
    ort().ReleaseModelMetadata(metadata);
    ort().ReleaseSession(session);
    ort().ReleaseEnv(env);
}

// Checks the labels against the segments in both directions: a labelled span must lie whole in one
// segment that is not much longer, and a segment must overlap some labelled span.
TEST(SileroVad, LabelledSpeechLiesInOneSegmentAndNoSegmentInSilenceOrNoise)
{
    auto& run = SileroRun::shared();
    auto const segments
        = lumora::syncWait(run.manager.segmentSpeech(run.results, static_cast<std::int64_t>(run.mix.samples.size())));
    // That makes 5696 samples, or 0.356 s at 16 kHz, allowed at either end of a span.
    std::int64_t const tolerance = 4096 + 1600; // one window plus the pad
    for (auto const& span : run.mix.speech) {
        std::vector<VadSegment> holding;
        for (auto const& segment : segments) {
            if (segment.startSample(16000) <= span.start && span.end <= segment.endSample(16000)) {
                holding.push_back(segment);
            }
        }
        // The test has to stop here on a wrong count, because the next lines read holding[0].
        // Containment also makes both differences below zero or more, so a one-sided bound is
        // enough.
        ASSERT_EQ(holding.size(), 1u) << "span " << span.start << " to " << span.end;
        EXPECT_LE(span.start - holding[0].startSample(16000), tolerance) << "span starting at " << span.start;
        EXPECT_LE(holding[0].endSample(16000) - span.end, tolerance) << "span ending at " << span.end;
    }
    for (auto const& segment : segments) {
        // Both comparisons are strict, so a segment that merely touches the end of a span does not
        // overlap it.
        auto const overlapsSpeech = std::any_of(run.mix.speech.begin(), run.mix.speech.end(), [&](auto const& span) {
            return segment.startSample(16000) < span.end && span.start < segment.endSample(16000);
        });
        EXPECT_TRUE(overlapsSpeech) << "segment " << segment.startTime << " to " << segment.endTime << " s";
    }
    // Two spans inside one long segment could pass both loops above; the equal counts rule that
    // out.
    EXPECT_EQ(segments.size(), run.mix.speech.size());
}

// Feeds the mix chunk by chunk and expects the same boundaries, in the same order, that
// segmentSpeech derives from the stored results of the whole run.
TEST(SileroVad, StreamingEventsEqualTheSegmentEnds)
{
    auto& run = SileroRun::shared();
    auto const total = static_cast<std::int64_t>(run.mix.samples.size());
    auto const segments = lumora::syncWait(run.manager.segmentSpeech(run.results, total));
    // Every clip is shorter than the 14 s limit and every pause between them at least a second: no gap is halved, no
    // split forced and no run dropped, so each segment is one start and one end.
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_LT(segments[i].duration(), 14.0);
        if (i > 0) { // a halved gap leaves the two segments touching
            EXPECT_GT(segments[i].startSample(16000), segments[i - 1].endSample(16000));
        }
    }
    std::vector<std::pair<VadStreamEvent::Kind, std::int64_t>> expected;
    for (auto const& segment : segments) {
        expected.emplace_back(VadStreamEvent::Kind::speechStart, segment.startSample(16000));
        expected.emplace_back(VadStreamEvent::Kind::speechEnd, segment.endSample(16000));
    }
    std::vector<std::pair<VadStreamEvent::Kind, std::int64_t>> events;
    // The stream state is a value held by the caller: each call gets the state the previous one
    // returned, so the assignment at the end of the loop is what joins the chunks.
    auto state = VadManager::makeStreamState();
    for (std::int64_t offset = 0; offset < total; offset += 4096) {
        // The last chunk may be short and is passed unpadded. With 10,000 samples the chunks are
        // 4096, 4096 and 1808, and the short one must still match the batch probability.
        auto const end = std::min(offset + 4096, total);
        std::vector<float> window(run.mix.samples.begin() + offset, run.mix.samples.begin() + end);
        auto const result = lumora::syncWait(run.manager.processStreamingChunk(std::move(window), state));
        EXPECT_TRUE(sameBits(result.probability, run.results[static_cast<std::size_t>(offset / 4096)].probability));
        if (result.event) {
            events.emplace_back(result.event->kind, result.event->sampleIndex);
        }
        state = result.state;
    }
    // No closing call follows the loop, so even the last speechEnd has to come from one of the
    // chunks.
    EXPECT_EQ(events, expected);
}

// A 16-bit PCM file of interleaved frames.
void writeClipWav(fs::path const& path, int rate, int channels, std::vector<float> const& interleaved)
{
    std::ofstream out(path, std::ios::binary);
    // The integers are written in the machine's own byte order, so the file is a valid WAV on
    // little-endian hosts, the order RIFF prescribes.
    auto const u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<char const*>(&v), 4); };
    auto const u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<char const*>(&v), 2); };
    auto const bytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data header make 36.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    // Bytes per second, then bytes per frame: 44,100 Hz stereo gives 176,400 and 4.
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (auto const sample : interleaved) {
        // Clamping before scaling keeps the result within 16 bits. 1.0 becomes 32767, 0.5 rounds
        // from 16383.5 to 16384, and the cast keeps the two's complement bits of negative samples.
        u16(static_cast<std::uint16_t>(std::lround(std::clamp(sample, -1.0F, 1.0F) * 32767.0F)));
    }
}

// The name becomes the suffix of the test's name, so it has to be unique among the rows and made
// of letters and digits.
struct FileCase {
    char const* name;
    int rate;
    int channels;
    std::size_t frames; // 0: the whole clip
};

class SileroVadFiles : public testing::TestWithParam<FileCase> { };

// Writes a speech clip at the row's rate and channel count, then processes it once by path and
// once as samples converted beforehand. The clip comes from a system folder, so the test needs
// that file installed.
TEST_P(SileroVadFiles, AFileGivesTheResultsOfItsConvertedSamples)
{
    auto const& row = GetParam();
    lumora::test::TemporaryFolder folder("vad-files");
    auto const clip = AudioConverter(static_cast<double>(row.rate))
                          .resampleAudioFile("/usr/share/pocketsphinx/test/data/cards/001.wav");
    std::vector<float> interleaved;
    auto const frames = row.frames ? row.frames : clip.size();
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < row.channels; ++c) {
            // The second channel is half as loud, so the two channels of a stereo file are not
            // identical.
            interleaved.push_back(clip[i] * (c == 0 ? 1.0F : 0.5F));
        }
    }
    auto const file = folder / "clip.wav";
    writeClipWav(file, row.rate, row.channels, interleaved);

    auto& manager = SileroRun::shared().manager;
    auto const fromFile = lumora::syncWait(manager.process(fs::path(file)));
    auto const fromSamples = lumora::syncWait(manager.process(AudioConverter().resampleAudioFile(file)));
    ASSERT_EQ(fromFile.size(), fromSamples.size());
    // Two empty lists would also have equal sizes. This matters for the one-sample rows, where a
    // single frame must still give a window.
    ASSERT_FALSE(fromFile.empty());
    for (std::size_t i = 0; i < fromFile.size(); ++i) {
        EXPECT_TRUE(sameBits(fromFile[i].probability, fromSamples[i].probability)) << "window " << i;
        EXPECT_EQ(fromFile[i].outputState, fromSamples[i].outputState) << "window " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SileroVadFiles,
    testing::Values(FileCase { "EightKilohertz", 8000, 1, 0 }, FileCase { "FortyFourKilohertzStereo", 44100, 2, 0 },
        FileCase { "StereoAtTheModelsRate", 16000, 2, 0 }, FileCase { "OneSample", 16000, 1, 1 },
        FileCase { "OneSampleAtEightKilohertz", 8000, 1, 1 }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor
