#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/Workspace.hpp"

namespace lumora {

class Executor;

// How the frontmost application relates to a dictation's target.
enum class TargetApplicationCheck {
    ready = 0, // the frontmost application may receive the text
    needsReactivation = 1, // this application, or an unidentified one, is in front: bring the target back first
    otherApplicationFrontmost = 2, // a third application is in front: the target is stale
};

// A helper process ("<identifier>.helper") counts as its application: the suffix is cut once, at the end only.
std::string normalizedBundleIdentifier(std::string_view identifier);
// False when either is absent.
bool isSameApplication(std::optional<std::string> const& first, std::optional<std::string> const& second);
bool isOwnApplicationFrontmost(
    std::optional<std::string> const& frontmost, std::optional<std::string> const& own, bool frontmostIsSelf);
TargetApplicationCheck targetApplicationCheck(std::optional<std::string> const& frontmost,
    std::optional<std::string> const& target, std::optional<std::string> const& own, bool frontmostIsSelf);

// Remembers the last regular application other than this one that came to the front, so that dictated text can go
// back to it. The application makes one and keeps it for the life of the process. Main thread only: activation
// notices are recorded through work posted to `main`.
class ExternalApplicationTracker {
public:
    ExternalApplicationTracker(appkit::Workspace& workspace, Executor& main);
    ~ExternalApplicationTracker();
    ExternalApplicationTracker(ExternalApplicationTracker const&) = delete;
    ExternalApplicationTracker& operator=(ExternalApplicationTracker const&) = delete;

    // Records the frontmost application, then every later activation. Runs once; tracking never stops.
    void start();
    bool isStarted() const { return observer_.has_value(); }

    // The target's running application: by exact identifier, then by its helper-less identifier, then (and always
    // without an identifier) the last tracked application while it runs.
    std::shared_ptr<appkit::RunningApplication> runningApplication(
        std::optional<std::string> const& bundleIdentifier) const;
    std::shared_ptr<appkit::RunningApplication> const& lastApplication() const { return lastApplication_; }

private:
    void record(std::shared_ptr<appkit::RunningApplication> const& application);

    appkit::Workspace& workspace_;
    Executor& main_;
    // Lets notices queued on `main` after destruction do nothing.
    std::shared_ptr<ExternalApplicationTracker*> self_;
    std::shared_ptr<appkit::RunningApplication> lastApplication_;
    std::optional<appkit::Workspace::ObserverToken> observer_;
};

} // namespace lumora
