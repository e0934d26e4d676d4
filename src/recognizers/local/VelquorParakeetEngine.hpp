#pragma once

#include <mutex>

namespace lumora {

// The application's adapter over the engine's Parakeet recogniser. Until the local engine lands it never loads a
// model, so it is never ready. `isReady()` may be called from any thread.
class VelquorParakeetEngine {
public:
    bool isReady() const
    {
        std::lock_guard lock(lock_);
        return ready_;
    }

private:
    mutable std::mutex lock_;
    bool ready_ = false; // guarded by lock_
};

} // namespace lumora
