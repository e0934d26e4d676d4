// The model runtime's own C API, for the benchmarks that time it beside our calls.
#pragma once

#include "engine/RuntimeSession.hpp"

#include <cstdint>
#include <filesystem>
#include <type_traits>
#include <vector>

namespace lumora::bench {

inline OrtApi const& api() { return velquor::test::ort(); }

// A failed call throws with the runtime's message, so a broken setup ends the benchmark instead of timing nothing.
using velquor::test::check;

// Sessions of the runtime and tensors over the caller's buffers, released at the end.
class RuntimeCalls {
public:
    RuntimeCalls()
    {
        check(api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "bench", &env_));
        check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_));
    }
    ~RuntimeCalls()
    {
        releaseValues();
        for (auto* session : sessions_) {
            api().ReleaseSession(session);
        }
        api().ReleaseMemoryInfo(memory_);
        api().ReleaseEnv(env_);
    }
    RuntimeCalls(RuntimeCalls const&) = delete;
    RuntimeCalls& operator=(RuntimeCalls const&) = delete;

    OrtSession* open(std::filesystem::path const& file)
    {
        sessions_.push_back(velquor::test::openStandInSession(env_, file));
        return sessions_.back();
    }

    template <typename T>
    OrtValue* over(std::vector<T>& data, std::vector<std::int64_t> const& shape, ONNXTensorElementDataType type)
    {
        OrtValue* value = nullptr;
        check(api().CreateTensorWithDataAsOrtValue(
            memory_, data.data(), data.size() * sizeof(T), shape.data(), shape.size(), type, &value));
        values_.push_back(value);
        return value;
    }

    // Float32 or int32, after the buffer's element type.
    template <typename T>
    OrtValue* over(std::vector<T>& data, std::vector<std::int64_t> const& shape)
    {
        static_assert(std::is_same_v<T, float> || std::is_same_v<T, std::int32_t>);
        return over(data, shape,
            std::is_same_v<T, float> ? ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT : ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
    }

    // One run of one output; the caller releases it.
    static OrtValue* runSingle(OrtSession* session, std::vector<char const*> const& names,
        std::vector<OrtValue*> const& inputs, char const* outputName)
    {
        OrtValue* output = nullptr;
        check(api().Run(session, nullptr, names.data(), inputs.data(), inputs.size(), &outputName, 1, &output));
        return output;
    }

    // One run; its outputs are released with the next releaseValues().
    std::vector<OrtValue*> run(OrtSession* session, std::vector<char const*> const& names,
        std::vector<OrtValue*> const& inputs, std::vector<char const*> const& outputNames)
    {
        std::vector<OrtValue*> outputs(outputNames.size(), nullptr);
        check(api().Run(session, nullptr, names.data(), inputs.data(), inputs.size(), outputNames.data(),
            outputNames.size(), outputs.data()));
        values_.insert(values_.end(), outputs.begin(), outputs.end());
        return outputs;
    }

    static float* floats(OrtValue* value)
    {
        float* data = nullptr;
        check(api().GetTensorMutableData(value, reinterpret_cast<void**>(&data)));
        return data;
    }

    static std::int64_t count(OrtValue* value)
    {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        check(api().GetTensorTypeAndShape(value, &info));
        std::size_t elements = 0;
        check(api().GetTensorShapeElementCount(info, &elements));
        api().ReleaseTensorTypeAndShapeInfo(info);
        return static_cast<std::int64_t>(elements);
    }

    void releaseValues()
    {
        for (auto* value : values_) {
            api().ReleaseValue(value);
        }
        values_.clear();
    }

private:
    OrtEnv* env_ = nullptr;
    OrtMemoryInfo* memory_ = nullptr;
    std::vector<OrtSession*> sessions_;
    std::vector<OrtValue*> values_;
};

} // namespace lumora::bench
