// The model runtime's own C API, for the benchmarks that time it beside our calls.
#pragma once

#include "engine/RuntimeSession.hpp"

namespace lumora::bench {

inline OrtApi const& api() { return velquor::test::ort(); }

// A failed call throws with the runtime's message, so a broken setup ends the benchmark instead of timing nothing.
using velquor::test::check;

} // namespace lumora::bench
