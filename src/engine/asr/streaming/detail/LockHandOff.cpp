/*
 * Builds one process-wide pool of two threads on the first call, then shares it.
 */
#include "engine/asr/streaming/detail/LockHandOff.hpp"

#include "runtime/ThreadPool.hpp"

namespace velquor::detail {

lumora::Executor& streamingLockHandOffPool()
{
    static lumora::ThreadPool pool(2);
    return pool;
}

} // namespace velquor::detail
