#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace lumora::appkit {

using ProcessIdentifier = std::int32_t;

// Regular: an ordinary application with a Dock icon. Accessory: a menu-bar extra. Prohibited: a background process.
enum class ApplicationActivationPolicy { regular, accessory, prohibited };

// A running application of the desktop, as the workspace lists it. The object stays valid after the process ends:
// `isTerminated` then answers true. Main thread only.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;

    virtual ProcessIdentifier processIdentifier() const = 0;
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    virtual std::optional<std::string> localizedName() const = 0;
    // Where its bundle lies (open it with `ApplicationBundle::open`); nothing when the desktop does not say.
    virtual std::optional<std::filesystem::path> bundleURL() const = 0;
    virtual ApplicationActivationPolicy activationPolicy() const = 0;
    virtual bool isTerminated() const = 0;

    // Requests only: whether the request was sent, not whether the application obeyed.
    virtual bool terminate() = 0;
    virtual bool hide() = 0;
    // Asks the application to come to the front (this process having yielded its own activation to it). The
    // desktop decides when, or whether, it does.
    virtual bool activate() = 0;
};

} // namespace lumora::appkit
