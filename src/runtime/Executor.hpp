#pragma once

#include <functional>

namespace lumora {

// Somewhere to run work. post() may run from any thread; isCurrent() answers for the calling thread.
class Executor {
public:
    virtual ~Executor() = default;

    virtual void post(std::function<void()> work) = 0;
    // Work that a person waits on more than on anything queued (the rows a scroll brings into view): it runs before
    // the work already waiting, after earlier such work. An executor without that order runs it in its turn.
    virtual void postFirst(std::function<void()> work) { post(std::move(work)); }
    // Whether the calling thread is one this executor runs its work on.
    virtual bool isCurrent() const = 0;
};

} // namespace lumora
