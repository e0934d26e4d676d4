#pragma once

#include <chrono>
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
// Every wait for the server is bounded, so a server that stops answering costs a caller at most `replyLimit`, and
// while it stays silent each later wait at most `stalledReplyLimit`. A server that went away and came back is
// connected to again by the next request that asks for a ready context.
class PulseConnection {
public:
    static constexpr std::chrono::milliseconds replyLimit { 2000 };
    static constexpr std::chrono::milliseconds stalledReplyLimit { 500 };

    // Nothing when no server answers within `replyLimit`. `server` empty: the user's default server.
    static std::shared_ptr<PulseConnection> connect(std::string const& server);
    // A connection whether or not a server answers now: each request tries to reach one. Nothing only when the
    // event thread cannot start.
    static std::shared_ptr<PulseConnection> open(std::string const& server);
    ~PulseConnection();
    PulseConnection(PulseConnection const&) = delete;
    PulseConnection& operator=(PulseConnection const&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    // The context of the current connection; under the loop's lock, as it changes when the server is reached again.
    pa_context* context() const { return context_; }
    bool isConnected() const;

    // Holds the loop's lock: requests are made and waited for under it, never on the loop's thread.
    class Lock {
    public:
        explicit Lock(PulseConnection const& connection);
        ~Lock();
        Lock(Lock const&) = delete;
        Lock& operator=(Lock const&) = delete;
        // Waits, the lock released meanwhile, until the operation has finished; false when the server went away or
        // did not answer in time (the operation is then cancelled, so its callback never runs).
        bool wait(pa_operation* operation);
        // Waits for the next signal of the loop (a callback that calls signal()), without a bound: for a reader
        // that another thread wakes.
        void waitForSignal();
        // Waits for the next signal or the end of the server's reply time, counted from `since`; false once that
        // time is over (the connection then counts as stalled until the server answers again).
        bool waitForSignalWithin(std::chrono::steady_clock::time_point since);
        // A ready context, connecting again when the server went away; false when none answers in time.
        bool ensureReady();

    private:
        PulseConnection const& connection_;
    };
    // Wakes the waiters; called by callbacks on the loop's thread.
    void signal() const;

    // Server events (facility and kind as the server numbers them, and the object's index), on the loop's thread.
    // Neither call may run on the loop's thread; once unsubscribe returns the subscriber is never called again.
    // Subscriptions carry over to a new connection to the server.
    using Subscriber = std::function<void(int facility, int kind, std::uint32_t index)>;
    std::uint64_t subscribe(Subscriber subscriber);
    void unsubscribe(std::uint64_t token);

private:
    PulseConnection(pa_threaded_mainloop* loop, std::string server);
    void notify(int facility, int kind, std::uint32_t index);
    // Under the lock: a new context, connected and subscribed, replacing a dead one; false when none is ready in time.
    bool reconnectLocked() const;
    void dropContextLocked() const;
    // Under the lock: waits for the next signal, woken at `deadline` at the latest; false once it has passed.
    bool waitUntilLocked(std::chrono::steady_clock::time_point deadline) const;
    std::chrono::milliseconds replyTimeLocked() const { return stalled_ ? stalledReplyLimit : replyLimit; }

    pa_threaded_mainloop* loop_;
    std::string const server_;

    // Under the loop's lock.
    mutable pa_context* context_ = nullptr;
    mutable bool stalled_ = false; // the last wait ran out of time and the server has not answered since
    std::map<std::uint64_t, Subscriber> subscribers_;
    std::uint64_t nextSubscriber_ = 1;
};

} // namespace lumora::audio
