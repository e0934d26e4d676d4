// Records the predictions a decoder asks of its models, and replays them through the runtime's own C API, so that a
// benchmark times what the decoder adds beside what the runtime does anyway.
#pragma once

#include "platform/coreml/MLModel.hpp"

#include "RuntimeApi.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumora::bench {

// One prediction as the decoder asked for it: which model, and its inputs packed in the model's input order, with
// the shape and element type each had (a model of flexible shapes is asked at a different size call by call).
struct RecordedCall {
    std::size_t model = 0;
    std::vector<std::vector<std::byte>> inputs;
    std::vector<std::vector<std::int64_t>> shapes;
    std::vector<ONNXTensorElementDataType> types;
};

inline ONNXTensorElementDataType runtimeType(coreml::MLMultiArrayDataType type)
{
    switch (type) {
    case coreml::MLMultiArrayDataType::float16:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
    case coreml::MLMultiArrayDataType::int32:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
    case coreml::MLMultiArrayDataType::float64:
        return ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE;
    case coreml::MLMultiArrayDataType::float32:
        break;
    }
    return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
}

// A pass-through model that keeps a packed copy of every input into `calls`, tagged with `model`.
inline std::shared_ptr<coreml::MLModel> recordingModel(
    std::shared_ptr<coreml::MLModel> inner, std::size_t model, std::vector<RecordedCall>& calls)
{
    return coreml::MLModel::scriptedForTesting(inner->modelDescription(),
        [inner, model, &calls](
            coreml::MLFeatureProvider const& input, coreml::MLPredictionOptions const& options, std::stop_token) {
            RecordedCall call { model, {}, {}, {} };
            for (auto const& feature : inner->modelDescription().inputs) {
                auto const& array = *input.featureValue(feature.name)->multiArrayValue();
                std::vector<std::byte> packed(static_cast<std::size_t>(array.count()) * elementSize(array.dataType()));
                array.copyToContiguous(packed.data());
                call.inputs.push_back(std::move(packed));
                call.shapes.push_back(array.shape());
                call.types.push_back(runtimeType(array.dataType()));
            }
            calls.push_back(std::move(call));
            return inner->prediction(input, options);
        });
}

// Runtime sessions over the models' files (one thread, as the stand-in runs them), with each recorded call's inputs
// wrapped once, as the runtime's own caller would keep them.
class RuntimeReplay {
public:
    struct Model {
        coreml::MLModel const* model;
        std::filesystem::path onnxFile;
    };

    RuntimeReplay(std::vector<Model> const& models, std::vector<RecordedCall> const& calls)
        : calls_(calls)
    {
        check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env_));
        for (auto const& model : models) {
            sessions_.push_back(open(*model.model, model.onnxFile));
        }
        // Pointed into only once the sessions no longer move.
        for (auto& session : sessions_) {
            for (auto const& name : session.inputStrings) {
                session.inputNames.push_back(name.c_str());
            }
            for (auto const& name : session.outputStrings) {
                session.outputNames.push_back(name.c_str());
            }
        }
        check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
        for (auto& call : calls_) {
            auto const& session = sessions_.at(call.model);
            std::vector<OrtValue*> values;
            for (std::size_t i = 0; i < call.inputs.size(); ++i) {
                OrtValue* value = nullptr;
                // The runtime only reads an input, though its C API takes the memory as writable.
                auto* data = const_cast<std::byte*>(call.inputs[i].data());
                auto const& shape = call.shapes.empty() ? session.inputShapes[i] : call.shapes[i];
                auto const type = call.types.empty() ? session.inputTypes[i] : call.types[i];
                check(api().CreateTensorWithDataAsOrtValue(
                    memory_, data, call.inputs[i].size(), shape.data(), shape.size(), type, &value));
                values.push_back(value);
            }
            inputs_.push_back(std::move(values));
        }
    }

    ~RuntimeReplay()
    {
        for (auto& values : inputs_) {
            for (auto* value : values) {
                api().ReleaseValue(value);
            }
        }
        api().ReleaseMemoryInfo(memory_);
        for (auto& session : sessions_) {
            api().ReleaseSession(session.session);
        }
        api().ReleaseEnv(env_);
    }

    RuntimeReplay(RuntimeReplay const&) = delete;
    RuntimeReplay& operator=(RuntimeReplay const&) = delete;

    // Every recorded call, in order.
    void runAll() { run(0, calls_.size()); }

    // The recorded calls [first, last), in order.
    void run(std::size_t first, std::size_t last)
    {
        for (std::size_t c = first; c < last; ++c) {
            auto& session = sessions_[calls_[c].model];
            std::vector<OrtValue*> outputs(session.outputNames.size(), nullptr);
            check(api().Run(session.session, nullptr, session.inputNames.data(), inputs_[c].data(), inputs_[c].size(),
                session.outputNames.data(), outputs.size(), outputs.data()));
            for (auto* output : outputs) {
                api().ReleaseValue(output);
            }
        }
    }

private:
    struct Session {
        OrtSession* session = nullptr;
        std::vector<std::string> inputStrings;
        std::vector<std::string> outputStrings;
        std::vector<char const*> inputNames;
        std::vector<char const*> outputNames;
        std::vector<ONNXTensorElementDataType> inputTypes;
        std::vector<std::vector<std::int64_t>> inputShapes;
    };

    Session open(coreml::MLModel const& model, std::filesystem::path const& file)
    {
        OrtSessionOptions* options = nullptr;
        check(api().CreateSessionOptions(&options));
        check(api().SetIntraOpNumThreads(options, 1));
        check(api().SetInterOpNumThreads(options, 1));
        check(api().SetSessionExecutionMode(options, ORT_SEQUENTIAL));
        check(api().SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
        check(api().AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
        Session opened;
        check(api().CreateSession(env_, file.c_str(), options, &opened.session));
        api().ReleaseSessionOptions(options);
        for (auto const& feature : model.modelDescription().inputs) {
            opened.inputStrings.push_back(feature.name);
            opened.inputTypes.push_back(feature.dataType == coreml::MLMultiArrayDataType::int32
                    ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32
                    : ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
            opened.inputShapes.push_back(feature.shape);
        }
        for (auto const& feature : model.modelDescription().outputs) {
            opened.outputStrings.push_back(feature.name);
        }
        return opened;
    }

    std::vector<RecordedCall> const& calls_;
    OrtEnv* env_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    std::vector<Session> sessions_;
    std::vector<std::vector<OrtValue*>> inputs_;
};

// One model's calls as the runtime's own caller makes them for a cache-aware stream: the first recorded call's inputs,
// then each call's carried outputs handed back as the next call's inputs.
class ChainedModel {
public:
    // `carried`: (input index, output index) pairs, the output replacing the input after every call.
    ChainedModel(std::filesystem::path const& onnxFile, coreml::MLModel const& model, RecordedCall const& first,
        std::vector<std::pair<std::size_t, std::size_t>> carried)
        : first_(first)
        , carried_(std::move(carried))
    {
        check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env_));
        OrtSessionOptions* options = nullptr;
        check(api().CreateSessionOptions(&options));
        check(api().SetIntraOpNumThreads(options, 1));
        check(api().SetInterOpNumThreads(options, 1));
        check(api().SetSessionExecutionMode(options, ORT_SEQUENTIAL));
        check(api().SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
        check(api().AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
        check(api().CreateSession(env_, onnxFile.c_str(), options, &session_));
        api().ReleaseSessionOptions(options);
        check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
        for (auto const& feature : model.modelDescription().inputs) {
            inputStrings_.push_back(feature.name);
            types_.push_back(feature.dataType == coreml::MLMultiArrayDataType::int32
                    ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32
                    : ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
            shapes_.push_back(feature.shape);
        }
        for (auto const& feature : model.modelDescription().outputs) {
            outputStrings_.push_back(feature.name);
        }
        for (auto const& name : inputStrings_) {
            inputNames_.push_back(name.c_str());
        }
        for (auto const& name : outputStrings_) {
            outputNames_.push_back(name.c_str());
        }
    }

    ~ChainedModel()
    {
        release();
        api().ReleaseMemoryInfo(memory_);
        api().ReleaseSession(session_);
        api().ReleaseEnv(env_);
    }

    ChainedModel(ChainedModel const&) = delete;
    ChainedModel& operator=(ChainedModel const&) = delete;

    // Starts the chain again from the first call's inputs.
    void start()
    {
        release();
        for (std::size_t i = 0; i < first_.inputs.size(); ++i) {
            OrtValue* value = nullptr;
            check(api().CreateTensorWithDataAsOrtValue(memory_, const_cast<std::byte*>(first_.inputs[i].data()),
                first_.inputs[i].size(), shapes_[i].data(), shapes_[i].size(), types_[i], &value));
            inputs_.push_back(value);
        }
    }

    void step()
    {
        std::vector<OrtValue*> outputs(outputNames_.size(), nullptr);
        check(api().Run(session_, nullptr, inputNames_.data(), inputs_.data(), inputs_.size(), outputNames_.data(),
            outputs.size(), outputs.data()));
        for (auto const& [input, output] : carried_) {
            api().ReleaseValue(inputs_[input]);
            inputs_[input] = std::exchange(outputs[output], nullptr);
        }
        for (auto* output : outputs) {
            if (output != nullptr) {
                api().ReleaseValue(output);
            }
        }
    }

private:
    void release()
    {
        for (auto* input : inputs_) {
            api().ReleaseValue(input);
        }
        inputs_.clear();
    }

    RecordedCall const& first_;
    std::vector<std::pair<std::size_t, std::size_t>> carried_;
    std::vector<OrtValue*> inputs_;
    OrtEnv* env_ = nullptr;
    OrtSession* session_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    std::vector<std::string> inputStrings_;
    std::vector<std::string> outputStrings_;
    std::vector<char const*> inputNames_;
    std::vector<char const*> outputNames_;
    std::vector<ONNXTensorElementDataType> types_;
    std::vector<std::vector<std::int64_t>> shapes_;
};

} // namespace lumora::bench
