#include "platform/audio/PulseConnection.hpp"

#include <pulse/pulseaudio.h>

namespace lumora::audio {

std::shared_ptr<PulseConnection> PulseConnection::connect(std::string const& server)
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (loop == nullptr) {
        return nullptr;
    }
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Orvalin");
    if (context == nullptr) {
        pa_threaded_mainloop_free(loop);
        return nullptr;
    }
    std::shared_ptr<PulseConnection> connection(new PulseConnection(loop, context));
    pa_context_set_state_callback(
        context, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, connection.get());
    if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(loop) < 0) {
        return nullptr;
    }
    {
        Lock lock(*connection);
        while (true) {
            auto const state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                return nullptr;
            }
            lock.waitForSignal();
        }
        pa_context_set_subscribe_callback(
            context,
            [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
                static_cast<PulseConnection*>(self)->notify(
                    type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK, type & PA_SUBSCRIPTION_EVENT_TYPE_MASK, index);
            },
            connection.get());
        auto* operation = pa_context_subscribe(context,
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr);
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
    }
    return connection;
}

PulseConnection::PulseConnection(pa_threaded_mainloop* loop, pa_context* context)
    : loop_(loop)
    , context_(context)
{
}

PulseConnection::~PulseConnection()
{
    pa_threaded_mainloop_lock(loop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::isConnected() const
{
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

PulseConnection::Lock::Lock(PulseConnection const& connection)
    : connection_(connection)
{
    pa_threaded_mainloop_lock(connection_.loop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(connection_.loop_); }

bool PulseConnection::Lock::wait(pa_operation* operation)
{
    if (operation == nullptr) {
        return false;
    }
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(connection_.loop_);
    }
    bool const done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
}

void PulseConnection::Lock::waitForSignal() { pa_threaded_mainloop_wait(connection_.loop_); }

void PulseConnection::signal() const { pa_threaded_mainloop_signal(loop_, 0); }

std::uint64_t PulseConnection::subscribe(Subscriber subscriber)
{
    Lock lock(*this);
    subscribers_[nextSubscriber_] = std::move(subscriber);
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
    signal();
}

} // namespace lumora::audio
