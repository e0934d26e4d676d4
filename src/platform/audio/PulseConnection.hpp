#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace lumora::audio {

// One connection to a PulseAudio server with its own event thread (a threaded main loop), shared by the hardware,
// the engines and their sources. Requests run under the loop's lock; their callbacks run on the loop's thread.
class PulseConnection {
public:
    // Nothing when no server answers. `server` empty: the user's default server.
    static std::shared_ptr<PulseConnection> connect(std::string const& server);
    ~PulseConnection();
    PulseConnection(PulseConnection const&) = delete;
    PulseConnection& operator=(PulseConnection const&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    bool isConnected() const;

    // Holds the loop's lock: requests are made and waited for under it, never on the loop's thread.
    class Lock {
    public:
        explicit Lock(PulseConnection const& connection);
        ~Lock();
        Lock(Lock const&) = delete;
        Lock& operator=(Lock const&) = delete;
        // Waits, the lock released meanwhile, until the operation has finished; false when the server went away.
        bool wait(pa_operation* operation);
        // Waits for the next signal of the loop (a callback that calls signal()).
        void waitForSignal();

    private:
        PulseConnection const& connection_;
    };
    // Wakes the waiters; called by callbacks on the loop's thread.
    void signal() const;

    // Server events (facility and kind as the server numbers them, and the object's index), on the loop's thread.
    // Neither call may run on the loop's thread; once unsubscribe returns the subscriber is never called again.
    using Subscriber = std::function<void(int facility, int kind, std::uint32_t index)>;
    std::uint64_t subscribe(Subscriber subscriber);
    void unsubscribe(std::uint64_t token);

private:
    PulseConnection(pa_threaded_mainloop* loop, pa_context* context);
    void notify(int facility, int kind, std::uint32_t index);

    pa_threaded_mainloop* loop_;
    pa_context* context_;

    // Under the loop's lock.
    std::map<std::uint64_t, Subscriber> subscribers_;
    std::uint64_t nextSubscriber_ = 1;
};

} // namespace lumora::audio
