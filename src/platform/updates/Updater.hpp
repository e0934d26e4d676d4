#pragma once

#include <functional>
#include <memory>

namespace lumora::updates {

// Keys of the application's information dictionary that the update service needs: the feed's address and the
// public key its updates are signed with. The updater is started only when both are there.
inline constexpr char const* feedURLKey = "UpdateFeedURL";
inline constexpr char const* signingPublicKeyKey = "UpdateSigningPublicKey";

// Keeps an observation of an updater alive; destroying it ends the observation and waits for a call in progress.
class Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> end);
    Observation(Observation&& other) noexcept;
    Observation& operator=(Observation&& other) noexcept;
    Observation(Observation const&) = delete;
    Observation& operator=(Observation const&) = delete;
    ~Observation();

private:
    std::function<void()> end_;
};

// The software-update service's controller for this application, created started or not. A controller that was not
// started never fetches the feed, so no check, automatic or requested, runs. Every call may run on any thread.
class Updater {
public:
    virtual ~Updater() = default;

    virtual bool isStarted() const = 0;
    // Whether a check for updates may start now.
    virtual bool canCheckForUpdates() const = 0;
    // Calls `changed` after each change of canCheckForUpdates, on the thread that made it, until the observation
    // is destroyed; the updater must outlive the observation.
    virtual Observation observeCanCheckForUpdates(std::function<void()> changed) = 0;
    // Starts a check the user asked for; does nothing while no check may start.
    virtual void checkForUpdates() = 0;
};

// Creates an updater; `start` tells whether it starts.
using UpdaterFactory = std::function<std::unique_ptr<Updater>(bool start)>;

// The updater of this platform.
UpdaterFactory standardUpdaterFactory();

} // namespace lumora::updates
