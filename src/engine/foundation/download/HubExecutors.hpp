#pragma once

#include "runtime/Executor.hpp"
#include "runtime/MainExecutor.hpp"

namespace velquor {

// Where the model hub's blocking transfers run, and the loop whose timers (and so whose clock) its waits and HTTP dates
// follow. Until a host sets its own, the engine uses a small pool and a loop over the system clock, both made on first
// use and joined at exit. Every call may run from any thread; set them before hub work starts.
class HubExecutors {
public:
    static lumora::Executor& transfers();
    static lumora::MainExecutor& timers();
    static lumora::Clock const& clock() { return timers().clock(); }

    // Both must outlive every hub operation started while they are in use.
    static void use(lumora::Executor& transfers, lumora::MainExecutor& timers);
    static void useDefaults();
};

} // namespace velquor
