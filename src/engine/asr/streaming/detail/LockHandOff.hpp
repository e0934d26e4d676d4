#pragma once

#include "runtime/Executor.hpp"

namespace velquor::detail {

// The small shared pool that hands the streaming recognisers' operation locks to waiting operations; the work itself
// runs on the callers' threads. Lives as long as the process.
lumora::Executor& streamingLockHandOffPool();

} // namespace velquor::detail
