#pragma once

#include <functional>

namespace lumora {

// Somewhere to run work. post() may run from any thread; isCurrent() answers for the calling thread.
class Executor {
public:
    virtual ~Executor() = default;

    virtual void post(std::function<void()> work) = 0;
    // Whether the calling thread is one this executor runs its work on.
    virtual bool isCurrent() const = 0;
};

} // namespace lumora
