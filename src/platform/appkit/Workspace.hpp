#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/RunningApplication.hpp"

namespace lumora::appkit {

// The desktop's running applications: which one is in front, lookup by bundle identifier, activation notices and
// opening addresses. Main thread only; observers are called on the main thread. Screens are a separate interface.
class Workspace {
public:
    using ObserverToken = std::uint64_t;
    // The activated application, or null when the notice carried none.
    using ActivationObserver = std::function<void(std::shared_ptr<RunningApplication> const& application)>;

    virtual ~Workspace() = default;

    // This process as an application.
    virtual std::shared_ptr<RunningApplication> currentApplication() const = 0;
    // Null when no application is in front.
    virtual std::shared_ptr<RunningApplication> frontmostApplication() const = 0;
    // Running (not terminated) applications whose bundle identifier is exactly `bundleIdentifier`.
    virtual std::vector<std::shared_ptr<RunningApplication>> runningApplications(
        std::string_view bundleIdentifier) const = 0;

    // Every later activation of an application posts one notice to the observer.
    virtual ObserverToken addActivationObserver(ActivationObserver observer) = 0;
    // Once this returns the observer is never called again; an unknown token is ignored.
    virtual void removeObserver(ObserverToken token) = 0;

    // Whether the desktop accepted the address.
    virtual bool openURL(std::string const& address) = 0;
};

} // namespace lumora::appkit
