// The model runtime's own C API, opened as the model stand-in opens its sessions, for checks and benchmarks that run
// it beside the stand-in. Only targets that link the runtime include this.
#pragma once

#include <onnxruntime_c_api.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velquor::test {

inline OrtApi const& ort() { return *OrtGetApiBase()->GetApi(ORT_API_VERSION); }

// A failed call throws with the runtime's message.
inline void check(OrtStatus* status)
{
    if (status) {
        std::string message = ort().GetErrorMessage(status);
        ort().ReleaseStatus(status);
        throw std::runtime_error(message);
    }
}

// A session with the options the stand-in gives its own at the default configuration: one thread each way,
// sequential, every graph optimisation, no spinning.
inline OrtSession* openStandInSession(OrtEnv* env, std::filesystem::path const& file)
{
    OrtSessionOptions* options = nullptr;
    check(ort().CreateSessionOptions(&options));
    check(ort().SetIntraOpNumThreads(options, 1));
    check(ort().SetInterOpNumThreads(options, 1));
    check(ort().SetSessionExecutionMode(options, ORT_SEQUENTIAL));
    check(ort().SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL));
    check(ort().AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
    check(ort().AddSessionConfigEntry(options, "session.inter_op.allow_spinning", "0"));
    OrtSession* session = nullptr;
    auto* status = ort().CreateSession(env, file.c_str(), options, &session);
    ort().ReleaseSessionOptions(options);
    check(status);
    return session;
}

} // namespace velquor::test
