// The model runtime's own C API, for the benchmarks that time it beside our calls.
#pragma once

#include <onnxruntime_c_api.h>

#include <stdexcept>
#include <string>

namespace lumora::bench {

inline OrtApi const& api() { return *OrtGetApiBase()->GetApi(ORT_API_VERSION); }

// A failed call throws with the runtime's message, so a broken setup ends the benchmark instead of timing nothing.
inline void check(OrtStatus* status)
{
    if (status) {
        std::string message = api().GetErrorMessage(status);
        api().ReleaseStatus(status);
        throw std::runtime_error(message);
    }
}

} // namespace lumora::bench
