/*
 * Keeps one PulseAudio context alive on a threaded main loop and lets other threads make requests
 * on it and wait for the replies. A caller takes a Lock, asks for a ready context, starts an
 * operation and waits; callbacks on the loop's thread end that wait through signal(). A dead
 * context is replaced on the next such request, and the subscribers are kept outside it so they
 * survive the change. Timed waits go through one function that arms a timer on the loop, and a
 * wait that runs out shortens the following ones until the server answers.
 */
#include "platform/audio/PulseConnection.hpp"

#include <pulse/pulseaudio.h>

#include <utility>

namespace lumora::audio {

std::shared_ptr<PulseConnection> PulseConnection::connect(std::string const& server)
{
    auto connection = open(server);
    if (!connection) {
        return nullptr;
    }
    // Declared after the connection and so released before it: on a failed return the destructor
    // takes this lock itself and then stops the loop, which must not happen with the lock held.
    Lock lock(*connection);
    if (!lock.ensureReady()) {
        return nullptr;
    }
    return connection;
}

std::shared_ptr<PulseConnection> PulseConnection::open(std::string const& server)
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (loop == nullptr) {
        return nullptr;
    }
    // From here the connection owns the loop, so a failed start below frees it through the
    // destructor.
    std::shared_ptr<PulseConnection> connection(new PulseConnection(loop, server));
    if (pa_threaded_mainloop_start(loop) < 0) {
        return nullptr;
    }
    return connection;
}

PulseConnection::PulseConnection(pa_threaded_mainloop* loop, std::string server)
    : loop_(loop)
    , server_(std::move(server))
{
}

// The context is dropped under the lock because the loop's thread may still be using it. The lock
// is released before the stop, which waits for that thread to end, and the loop is freed last.
PulseConnection::~PulseConnection()
{
    pa_threaded_mainloop_lock(loop_);
    dropContextLocked();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseConnection::dropContextLocked() const
{
    if (context_ == nullptr) {
        return;
    }
    // Cleared before the disconnect, which changes the state and would otherwise call back.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_); // a stream still open on it keeps it until the stream goes
    context_ = nullptr;
}

// When time runs out the new context stays in place, still connecting, and a later ensureReady()
// goes on waiting for it instead of starting over.
bool PulseConnection::reconnectLocked() const
{
    dropContextLocked();
    auto* self = const_cast<PulseConnection*>(this);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Orvalin");
    if (context_ == nullptr) {
        return false;
    }
    pa_context_set_state_callback(
        context_, [](pa_context*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); }, self);
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0) {
        return false;
    }
    // One deadline covers the whole handshake, however many signals arrive on the way.
    auto const deadline = std::chrono::steady_clock::now() + replyLimit;
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || !waitUntilLocked(deadline)) {
            return false;
        }
    }
    stalled_ = false;
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* connection) {
            // The event type packs two values: 0x21, a removed source, splits into facility 1 and
            // kind 0x20.
            static_cast<PulseConnection*>(connection)
                ->notify(type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK, type & PA_SUBSCRIPTION_EVENT_TYPE_MASK, index);
        },
        self);
    auto* operation = pa_context_subscribe(
        context_, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr);
    // Gives up only this reference; the request itself goes on, and nobody waits for its result.
    if (operation != nullptr) {
        pa_operation_unref(operation);
    }
    return true;
}

// True means only that something signalled in time, so callers check their own condition again and
// pass the same deadline. With 2000 ms allowed and a signal after 300 ms, the next wait has 1700
// ms left.
bool PulseConnection::waitUntilLocked(std::chrono::steady_clock::time_point deadline) const
{
    auto const now = std::chrono::steady_clock::now();
    if (now >= deadline || context_ == nullptr) {
        return false;
    }
    // A timer on the loop wakes this wait at the deadline if nothing else does before.
    auto const remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    // The main loop's wait has no time limit of its own. The remaining time is added to
    // PulseAudio's clock, as the deadline is counted on another one.
    auto* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + pa_usec_t(remaining.count()),
        [](pa_mainloop_api*, pa_time_event*, timeval const*, void* connection) {
            static_cast<PulseConnection const*>(connection)->signal();
        },
        const_cast<PulseConnection*>(this));
    pa_threaded_mainloop_wait(loop_);
    if (timer != nullptr) {
        auto* api = pa_threaded_mainloop_get_api(loop_);
        // Freed after each wait, whether it fired or not; otherwise every early signal would leave
        // a timer behind.
        api->time_free(timer);
    }
    return std::chrono::steady_clock::now() < deadline;
}

bool PulseConnection::isConnected() const
{
    Lock lock(*this);
    return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

PulseConnection::Lock::Lock(PulseConnection const& connection)
    : connection_(connection)
{
    pa_threaded_mainloop_lock(connection_.loop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(connection_.loop_); }

// A ready context returns at once, an attempt under way gets one reply time, and a missing or
// failed context is replaced. Running out of time in the second case returns false and leaves the
// attempt running.
bool PulseConnection::Lock::ensureReady()
{
    auto* context = connection_.context_;
    if (context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY) {
        return true;
    }
    if (context != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        auto const since = std::chrono::steady_clock::now();
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && pa_context_get_state(context) != PA_CONTEXT_READY) {
            if (!waitForSignalWithin(since)) {
                return false;
            }
        }
        if (pa_context_get_state(context) == PA_CONTEXT_READY) {
            return true;
        }
    }
    return connection_.reconnectLocked();
}

// Takes over the caller's reference and releases it. The operation's callback has to call
// signal(), or the wait notices the result only when its timer fires. A null operation, a request
// that could not be made, counts as failed.
bool PulseConnection::Lock::wait(pa_operation* operation)
{
    if (operation == nullptr) {
        return false;
    }
    auto const since = std::chrono::steady_clock::now();
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!waitForSignalWithin(since)) {
            pa_operation_cancel(operation); // its callback, which points at the caller's stack, never runs now
            break;
        }
    }
    // Read before the reference is given up, as the operation may be gone after that.
    bool const done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    if (done) {
        connection_.stalled_ = false;
    }
    return done;
}

void PulseConnection::Lock::waitForSignal() { pa_threaded_mainloop_wait(connection_.loop_); }

bool PulseConnection::Lock::waitForSignalWithin(std::chrono::steady_clock::time_point since)
{
    if (!connection_.waitUntilLocked(since + connection_.replyTimeLocked())) {
        connection_.stalled_ = true;
        return false;
    }
    return true;
}

// The zero means the signalling thread does not wait for a waiter to take note.
void PulseConnection::signal() const { pa_threaded_mainloop_signal(loop_, 0); }

std::uint64_t PulseConnection::subscribe(Subscriber subscriber)
{
    Lock lock(*this);
    subscribers_[nextSubscriber_] = std::move(subscriber);
    // Tokens count up from 1 and are not used again after an unsubscribe.
    return nextSubscriber_++;
}

void PulseConnection::unsubscribe(std::uint64_t token)
{
    Lock lock(*this); // a notification runs under the loop's lock: none is running once this holds it
    subscribers_.erase(token);
}

void PulseConnection::notify(int facility, int kind, std::uint32_t index)
{
    auto const subscribers = subscribers_; // a subscriber may subscribe another
    for (auto const& [token, subscriber] : subscribers) {
        subscriber(facility, kind, index);
    }
    // Waiters are woken after the subscribers have run, so they see what those changed.
    signal();
}

} // namespace lumora::audio
