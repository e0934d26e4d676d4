#pragma once

#include <mutex>

#include "runtime/Task.hpp"

namespace lumora {

// The application's adapter over the engine's Parakeet recogniser. Until the local engine lands it never loads a
// model, so it is never ready, and its preparation fails with ParakeetError(engineUnavailable). `isReady()` may be
// called from any thread.
class VelquorParakeetEngine {
public:
    bool isReady() const
    {
        std::lock_guard lock(lock_);
        return ready_;
    }

    // Downloads the models when missing, then loads them.
    Task<void> prepare();

private:
    mutable std::mutex lock_;
    bool ready_ = false; // guarded by lock_
};

} // namespace lumora
