/*
 * Runs one utterance through the seven model stages in a fixed order, turning token ids and two
 * style vectors into audio samples. The input arrays are built once, and tensors handed from one
 * stage to the next are copied into new arrays of the number type that the receiver is given:
 * float32 for the noise and tail stages, float16 elsewhere, with int32 for the frame counts. The
 * frame total is bounded after the second stage, before any array is sized by it. The store must
 * already be loaded, because a missing model is an error here and is not fetched. Cancellation is
 * checked between stages.
 */
#include "engine/tts/kokoro/VovoziVerSynthesizer.hpp"

#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerModelStore.hpp"
#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/Errors.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

namespace velquor {

namespace {

using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using Shape = std::vector<std::int64_t>;
using Inputs = std::map<std::string, std::shared_ptr<MLMultiArray>>;

// {1, 128} gives 128. An empty shape gives 1, and a zero dimension makes the result 0.
std::int64_t elementCount(Shape const& shape)
{
    std::int64_t count = 1;
    for (auto const dimension : shape)
        count *= dimension;
    return count;
}

// Dense row-major strides; dimensions of size 1 may have any stride.
bool isContiguous(MLMultiArray const& array)
{
    auto const& shape = array.shape();
    auto const& strides = array.strides();
    if (shape.size() != strides.size())
        return false;
    // Walks from the last dimension, whose stride must be 1. Shape {2, 3} with strides {3, 1}
    // passes; with {4, 1} it fails, as each row is followed by one unused element.
    std::int64_t expected = 1;
    // The index is unsigned, so it is lowered inside the body; a test for index >= 0 would never
    // end.
    for (auto index = shape.size(); index > 0;) {
        --index;
        if (shape[index] > 1 && strides[index] != expected)
            return false;
        // A zero dimension counts as 1, so it does not wipe out the stride expected of the
        // dimensions before it.
        expected *= std::max<std::int64_t>(shape[index], 1);
    }
    return true;
}

// The copy length comes from the values, not from the shape, so the two must describe the same
// number of elements. The array owns its copy and the caller's vector may go away.
std::shared_ptr<MLMultiArray> makeInt32Array(Shape shape, std::span<std::int32_t const> values)
{
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::int32);
    std::memcpy(array->dataPointer(), values.data(), values.size_bytes());
    return array;
}

std::shared_ptr<MLMultiArray> makeFloat32Array(Shape shape, std::span<float const> values)
{
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::float32);
    std::memcpy(array->dataPointer(), values.data(), values.size_bytes());
    return array;
}

// Half precision rounds: a speed of 1.1 is stored as about 1.0996. As in the other builders, the
// shape must hold exactly as many elements as there are values.
std::shared_ptr<MLMultiArray> makeFloat16Array(Shape shape, std::span<float const> values)
{
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::float16);
    lumora::coreml::floatsToHalves(values, { static_cast<std::uint16_t*>(array->dataPointer()), values.size() });
    return array;
}

// The slow path for layouts or type pairs that a block copy cannot handle. Each value passes
// through float.
void copyElementwise(MLMultiArray const& from, MLMultiArray& to, std::int64_t count)
{
    for (std::int64_t index = 0; index < count; ++index)
        to.setValue(index, static_cast<float>(from.value(index)));
}

// The shape must have as many elements as the source; the callers here pass the source's own.
// Equal types are copied as bytes, the two float widths are converted in bulk, and everything else
// goes element by element.
std::shared_ptr<MLMultiArray> copyTo(MLMultiArrayDataType type, Shape const& shape, MLMultiArray const& source)
{
    auto target = MLMultiArray::make(shape, type);
    auto const count = static_cast<std::size_t>(elementCount(shape));
    // Both sides must be dense for the bulk paths. With a padded source they would take the gaps
    // for values and shift all that follows.
    bool const dense = isContiguous(source) && isContiguous(*target);
    if (dense && source.dataType() == type) {
        std::memcpy(target->dataPointer(), source.dataPointer(), count * lumora::coreml::elementSize(type));
    } else if (dense && type == MLMultiArrayDataType::float16 && source.dataType() == MLMultiArrayDataType::float32) {
        lumora::coreml::floatsToHalves({ static_cast<float const*>(source.dataPointer()), count },
            { static_cast<std::uint16_t*>(target->dataPointer()), count });
    } else if (dense && type == MLMultiArrayDataType::float32 && source.dataType() == MLMultiArrayDataType::float16) {
        lumora::coreml::halvesToFloats({ static_cast<std::uint16_t const*>(source.dataPointer()), count },
            { static_cast<float*>(target->dataPointer()), count });
    } else {
        copyElementwise(source, *target, static_cast<std::int64_t>(count));
    }
    return target;
}

std::shared_ptr<MLMultiArray> copyToFloat16(Shape const& shape, MLMultiArray const& source)
{
    return copyTo(MLMultiArrayDataType::float16, shape, source);
}

std::shared_ptr<MLMultiArray> copyToFloat32(Shape const& shape, MLMultiArray const& source)
{
    return copyTo(MLMultiArrayDataType::float32, shape, source);
}

// The same choice of paths as copyTo, but into a plain vector in logical order, so padding in the
// model's output does not reach the caller.
std::vector<float> floatValues(MLMultiArray const& array)
{
    auto const count = static_cast<std::size_t>(array.count());
    std::vector<float> values(count);
    if (isContiguous(array) && array.dataType() == MLMultiArrayDataType::float32) {
        std::memcpy(values.data(), array.dataPointer(), count * sizeof(float));
    } else if (isContiguous(array) && array.dataType() == MLMultiArrayDataType::float16) {
        lumora::coreml::halvesToFloats({ static_cast<std::uint16_t const*>(array.dataPointer()), count }, values);
    } else {
        for (std::size_t index = 0; index < count; ++index)
            values[index] = static_cast<float>(array.value(static_cast<std::int64_t>(index)));
    }
    return values;
}

using Outputs = std::shared_ptr<lumora::coreml::MLFeatureProvider>;

// A missing provider, a missing name and a value that is not an array all end in the same error,
// which names the stage and the output. The callers can therefore use the result without a null
// check.
std::shared_ptr<MLMultiArray> stageOutputArray(Outputs const& outputs, std::string const& name, VovoziVerStage stage)
{
    auto const feature = outputs ? outputs->featureValue(name) : nullptr;
    if (!feature || !feature->multiArrayValue())
        throw VovoziVerError::unexpectedOutputShape(
            std::string(rawValue(stage)), "MLMultiArray for '" + name + "'", "nil");
    return feature->multiArrayValue();
}

using Conversion = std::shared_ptr<MLMultiArray> (*)(Shape const&, MLMultiArray const&);

// Keeps the output's shape and changes only the number type, through the given copy function. The
// result shares no memory with the model's output.
std::shared_ptr<MLMultiArray> convertedOutput(
    Outputs const& outputs, std::string const& name, VovoziVerStage stage, Conversion convert)
{
    auto const array = stageOutputArray(outputs, name, stage);
    return convert(array->shape(), *array);
}

// Returns a reference into the timings, which runStage writes through after its await; the timings
// must therefore outlive the stage. The last stage leaves the switch for the final return, so
// there is a valid reference on every path.
double& timingOf(VovoziVerStageTimings& timings, VovoziVerStage stage)
{
    switch (stage) {
    case VovoziVerStage::albert:
        return timings.albert;
    case VovoziVerStage::postAlbert:
        return timings.postAlbert;
    case VovoziVerStage::alignment:
        return timings.alignment;
    case VovoziVerStage::prosody:
        return timings.prosody;
    case VovoziVerStage::noise:
        return timings.noise;
    case VovoziVerStage::vocoder:
        return timings.vocoder;
    case VovoziVerStage::tail:
        break;
    }
    return timings.tail;
}

// The elapsed time is written only when the prediction succeeds. It covers the prediction alone,
// not the lookup of the model or the packing of the inputs.
lumora::Task<Outputs> runStage(VovoziVerStage stage, VovoziVerModelStore& store, Inputs inputs, double& elapsedMs)
{
    auto const model = store.stageModel(stage);
    if (!model)
        throw VovoziVerError::modelNotLoaded(std::string(bundleName(stage)));
    std::map<std::string, std::shared_ptr<lumora::coreml::MLFeatureValue>> features;
    // Moves the pointers out of this call's own map. Arrays used by several stages, such as the
    // ids and the mask, live on through the pointers that synthesize holds.
    for (auto& [name, array] : inputs)
        features.emplace(name, lumora::coreml::MLFeatureValue::make(std::move(array)));
    auto const provider = std::make_shared<lumora::coreml::MLDictionaryFeatureProvider>(std::move(features));
    auto const& clock = store.clock();
    auto const start = clock.uptime();
    std::exception_ptr failure;
    try {
        auto outputs = co_await model->predictionAsync(provider);
        elapsedMs = std::chrono::duration<double, std::milli>(clock.uptime() - start).count();
        co_return outputs;
    } catch (lumora::CancelledError const&) {
        // Caught before the catch-all, so that a cancelled run is not reported as a failed
        // prediction.
        throw lumora::CancelledError {};
    } catch (...) {
        failure = std::current_exception();
    }
    // The original exception travels inside the new one, which adds the name of the stage.
    throw VovoziVerError::predictionFailed(std::string(rawValue(stage)), failure);
}

// Must run before the style arrays are built: they have room for 128 values, while the copy takes
// its length from the vector.
void requireStyle(std::vector<float> const& style, char const* name)
{
    if (style.size() != 128) {
        throw VovoziVerError::invalidVoicePack(
            std::string(name) + " must be length 128, got " + std::to_string(style.size()));
    }
}

} // namespace

// Rounds each duration to whole frames and raises it to at least one, so that every token keeps a
// place in the alignment. For 0.2, 2.5 and -3 the counts are 1, 3 and 1, with a sum of 5. A sum
// equal to the cap is accepted.
std::vector<std::int32_t> VovoziVerSynthesizer::clampedDurations(std::span<float const> durations)
{
    constexpr auto cap = VovoziVerConstants::maxAcousticFrames;
    constexpr auto largest = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> frames;
    frames.reserve(durations.size());
    // A wide type, because a few counts near the int32 limit would overflow a 32-bit sum.
    long long sum = 0;
    bool unrepresentable = false;
    for (auto const duration : durations) {
        auto const rounded = std::round(static_cast<double>(duration));
        // Catches NaN, infinities and values outside the int32 range before the cast below, which
        // would be undefined for them.
        if (!std::isfinite(rounded) || rounded > largest || rounded < std::numeric_limits<std::int32_t>::min()) {
            // No frame count stands for such a value: it counts as the largest one.
            unrepresentable = true;
            sum += largest;
            continue;
        }
        auto const count = std::max<std::int32_t>(static_cast<std::int32_t>(rounded), 1);
        frames.push_back(count);
        sum += count;
    }
    // Thrown after the loop so that the error carries the total of the whole input. The flag makes
    // an unrepresentable value fail whatever the sum is.
    if (unrepresentable || sum > cap)
        throw VovoziVerError::acousticFramesExceedCap(sum, cap);
    return frames;
}

// The vectors are taken by value, so they stay alive in the coroutine frame across the awaits. The
// store is only referenced and must outlive the task.
lumora::Task<VovoziVerSynthesisResult> VovoziVerSynthesizer::synthesize(std::vector<std::int32_t> inputIds,
    std::vector<float> styleS, std::vector<float> styleTimbre, float speed, VovoziVerModelStore& store)
{
    requireStyle(styleS, "style_s");
    requireStyle(styleTimbre, "style_timbre");
    co_await lumora::checkCancellation();

    auto const n = static_cast<std::int64_t>(inputIds.size());
    auto const ids = makeInt32Array({ 1, n }, inputIds);
    // A mask of ones marks each id as a real token; the input has exact length and no padding.
    std::vector<std::int32_t> const ones(inputIds.size(), 1);
    auto const mask = makeInt32Array({ 1, n }, ones);
    auto const style = makeFloat16Array({ 1, 128 }, styleS);
    // The timbre is built in both widths, because the noise stage is given float32 and the vocoder
    // float16.
    auto const timbre32 = makeFloat32Array({ 1, 128 }, styleTimbre);
    auto const timbre16 = makeFloat16Array({ 1, 128 }, styleTimbre);
    std::vector<float> const speedValue { speed };
    auto const speedArray = makeFloat16Array({ 1 }, speedValue);

    VovoziVerSynthesisResult result;
    // Refers into the result in this coroutine's frame, so the stages can store their times there
    // across suspensions.
    auto& timings = result.timings;
    using enum VovoziVerStage;

    Inputs albertInputs;
    albertInputs.emplace("input_ids", ids);
    albertInputs.emplace("attention_mask", mask);
    auto outputs = co_await runStage(albert, store, std::move(albertInputs), timingOf(timings, albert));
    auto const bertDur = convertedOutput(outputs, "bert_dur", albert, copyToFloat16);
    co_await lumora::checkCancellation();

    Inputs postAlbertInputs;
    postAlbertInputs.emplace("bert_dur", bertDur);
    postAlbertInputs.emplace("input_ids", ids);
    postAlbertInputs.emplace("style_s", style);
    postAlbertInputs.emplace("speed", speedArray);
    postAlbertInputs.emplace("attention_mask", mask);
    outputs = co_await runStage(postAlbert, store, std::move(postAlbertInputs), timingOf(timings, postAlbert));
    auto const durations = floatValues(*stageOutputArray(outputs, "duration", postAlbert));
    // Done before the alignment stage, so an utterance that is too long stops here with an error
    // and the five later stages do not run.
    auto const frames = clampedDurations(durations);
    // Cannot exceed the cap that clampedDurations has just enforced.
    long long frameSum = 0;
    for (auto const count : frames)
        frameSum += count;
    auto const predDur = makeInt32Array({ 1, static_cast<std::int64_t>(frames.size()) }, frames);
    auto const d = convertedOutput(outputs, "d", postAlbert, copyToFloat16);
    auto const tEn = convertedOutput(outputs, "t_en", postAlbert, copyToFloat16);
    co_await lumora::checkCancellation();

    Inputs alignmentInputs;
    alignmentInputs.emplace("pred_dur", predDur);
    alignmentInputs.emplace("d", d);
    alignmentInputs.emplace("t_en", tEn);
    outputs = co_await runStage(alignment, store, std::move(alignmentInputs), timingOf(timings, alignment));
    auto const en = convertedOutput(outputs, "en", alignment, copyToFloat16);
    auto const asr = convertedOutput(outputs, "asr", alignment, copyToFloat16);
    co_await lumora::checkCancellation();

    Inputs prosodyInputs;
    prosodyInputs.emplace("en", en);
    prosodyInputs.emplace("style_s", style);
    outputs = co_await runStage(prosody, store, std::move(prosodyInputs), timingOf(timings, prosody));
    // The original F0 and N arrays are kept by shared pointer, since `outputs` is overwritten by
    // the next stage while both are still needed for the vocoder.
    auto const f0 = stageOutputArray(outputs, "F0", prosody);
    auto const noiseLevels = stageOutputArray(outputs, "N", prosody);
    co_await lumora::checkCancellation();
    auto const f0Curve32 = copyToFloat32(f0->shape(), *f0);

    Inputs noiseInputs;
    // Prosody's "F0" enters the later stages as "F0_curve", and its "N" enters the vocoder as
    // "N_pred". The names are part of the models' interface and must match exactly.
    noiseInputs.emplace("F0_curve", f0Curve32);
    noiseInputs.emplace("style_timbre", timbre32);
    outputs = co_await runStage(noise, store, std::move(noiseInputs), timingOf(timings, noise));
    co_await lumora::checkCancellation();
    // Converted from the original output, not from the float32 copy made for the noise stage, so
    // there is one conversion at most.
    auto const f0Curve16 = copyToFloat16(f0->shape(), *f0);
    auto const nPred = copyToFloat16(noiseLevels->shape(), *noiseLevels);
    auto const source0 = convertedOutput(outputs, "x_source_0", noise, copyToFloat16);
    auto const source1 = convertedOutput(outputs, "x_source_1", noise, copyToFloat16);

    Inputs vocoderInputs;
    vocoderInputs.emplace("asr", asr);
    vocoderInputs.emplace("F0_curve", f0Curve16);
    vocoderInputs.emplace("N_pred", nPred);
    vocoderInputs.emplace("x_source_0", source0);
    vocoderInputs.emplace("x_source_1", source1);
    vocoderInputs.emplace("style_timbre", timbre16);
    outputs = co_await runStage(vocoder, store, std::move(vocoderInputs), timingOf(timings, vocoder));
    co_await lumora::checkCancellation();
    // The tail stage is given float32, unlike the vocoder before it.
    auto const xPre = convertedOutput(outputs, "x_pre", vocoder, copyToFloat32);

    Inputs tailInputs;
    tailInputs.emplace("x_pre", xPre);
    outputs = co_await runStage(tail, store, std::move(tailInputs), timingOf(timings, tail));
    // Copied into a plain vector, so the samples do not depend on the model's output array.
    result.samples = floatValues(*stageOutputArray(outputs, "audio", tail));
    result.sampleRate = VovoziVerConstants::sampleRate;
    result.encoderTokens = static_cast<int>(n);
    result.acousticFrames = static_cast<int>(frameSum);
    co_return result;
}

} // namespace velquor
