// The runtime's own C API calls as a native caller makes them for the PocketTTS models, for the benchmarks that time
// a synthesis beside them.
#pragma once

#include "RuntimeApi.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace lumora::bench {

// One session per model file, a run's outputs kept until the next run of the same chain has used them.
class Runtime {
public:
    OrtSession* open(std::filesystem::path const& file) { return calls_.open(file); }

    template <typename T>
    OrtValue* over(std::vector<T>& data, std::vector<std::int64_t> const& shape,
        ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
    {
        return calls_.over(data, shape, type);
    }

    OrtValue* view(OrtValue* value, std::vector<std::int64_t> const& shape, std::size_t bytes)
    {
        void* data = nullptr;
        check(api().GetTensorMutableData(value, &data));
        OrtValue* made = nullptr;
        check(api().CreateTensorWithDataAsOrtValue(
            memory(), data, bytes, shape.data(), shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &made));
        return made;
    }

    static std::vector<OrtValue*> run(OrtSession* session, std::vector<char const*> const& names,
        std::vector<OrtValue*> const& inputs, std::vector<char const*> const& outputNames)
    {
        std::vector<OrtValue*> outputs(outputNames.size(), nullptr);
        check(api().Run(session, nullptr, names.data(), inputs.data(), inputs.size(), outputNames.data(),
            outputNames.size(), outputs.data()));
        return outputs;
    }

    static void release(std::vector<OrtValue*>& values)
    {
        for (auto* value : values) {
            api().ReleaseValue(value);
        }
        values.clear();
    }

    void releaseWrapped() { calls_.releaseValues(); }

private:
    static OrtMemoryInfo const* memory()
    {
        static OrtMemoryInfo* const info = [] {
            OrtMemoryInfo* made = nullptr;
            check(api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &made));
            return made;
        }();
        return info;
    }

    RuntimeCalls calls_;
};

inline std::vector<char const*> pointers(std::vector<std::string> const& names)
{
    std::vector<char const*> result;
    for (auto const& name : names) {
        result.push_back(name.c_str());
    }
    return result;
}

// The Mimi decoder on the runtime: each frame's state output is the next frame's input, as a native caller keeps it.
class RuntimeMimi {
public:
    RuntimeMimi(Runtime& runtime, OrtSession* session)
        : session_(session)
        , state_(runtime.over(partial_, { 1, 512, 16 }))
    {
    }
    ~RuntimeMimi() { Runtime::release(previous_); }
    RuntimeMimi(RuntimeMimi const&) = delete;
    RuntimeMimi& operator=(RuntimeMimi const&) = delete;

    // The frame's last sample.
    float decode(OrtValue* latent)
    {
        auto frame
            = Runtime::run(session_, { "latent", "upsample_partial" }, { latent, state_ }, { "audio_frame", "var_9" });
        float const last = RuntimeCalls::floats(frame[0])[1919];
        Runtime::release(previous_);
        state_ = frame[1];
        previous_ = { frame[1] };
        api().ReleaseValue(frame[0]);
        return last;
    }

private:
    OrtSession* session_;
    std::vector<float> partial_ = std::vector<float>(512 * 16, 0);
    OrtValue* state_;
    std::vector<OrtValue*> previous_;
};

// The caches (or states) handed from run to run: each run takes them after its own inputs, and its outputs from
// `first` to `first + count` become the next run's; a run's outputs live until the next run has used them.
class CarriedCaches {
public:
    explicit CarriedCaches(std::vector<OrtValue*> initial)
        : carried_(std::move(initial))
    {
    }
    ~CarriedCaches() { Runtime::release(previous_); }
    CarriedCaches(CarriedCaches const&) = delete;
    CarriedCaches& operator=(CarriedCaches const&) = delete;

    std::vector<OrtValue*> const& run(OrtSession* session, std::vector<char const*> const& names,
        std::vector<OrtValue*> inputs, std::vector<char const*> const& outputNames, std::size_t first)
    {
        inputs.insert(inputs.end(), carried_.begin(), carried_.end());
        auto outputs = Runtime::run(session, names, inputs, outputNames);
        Runtime::release(previous_);
        previous_ = std::move(outputs);
        auto const count = carried_.size();
        carried_.assign(previous_.begin() + static_cast<std::ptrdiff_t>(first),
            previous_.begin() + static_cast<std::ptrdiff_t>(first + count));
        return previous_;
    }

private:
    std::vector<OrtValue*> carried_;
    std::vector<OrtValue*> previous_;
};

} // namespace lumora::bench
