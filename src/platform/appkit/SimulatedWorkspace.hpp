#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Workspace.hpp"

namespace lumora {
class Executor;
class MainExecutor;
} // namespace lumora

namespace lumora::appkit {

// What a simulated application is launched with.
struct SimulatedApplicationSpec {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> name;
    ApplicationActivationPolicy activationPolicy = ApplicationActivationPolicy::regular;
    // A folder holding "Info.json", or a desktop entry (see ApplicationBundle).
    std::optional<std::filesystem::path> bundleURL = std::nullopt;
};

class SimulatedWorkspace;

// An application of the simulated desktop. A terminate request ends it; a hide request is recorded; an activate
// request brings it to the front as the workspace's activation delay says.
class SimulatedApplication final : public RunningApplication {
public:
    SimulatedApplication(SimulatedWorkspace& workspace, ProcessIdentifier pid, SimulatedApplicationSpec spec);

    ProcessIdentifier processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return spec_.bundleIdentifier; }
    std::optional<std::string> localizedName() const override { return spec_.name; }
    std::optional<std::filesystem::path> bundleURL() const override { return spec_.bundleURL; }
    ApplicationActivationPolicy activationPolicy() const override { return spec_.activationPolicy; }
    bool isTerminated() const override { return terminated_; }
    bool terminate() override;
    bool hide() override;
    bool activate() override;

    bool isHidden() const { return hidden_; }
    int activateRequests() const { return activateRequests_; }
    int terminateRequests() const { return terminateRequests_; }
    int hideRequests() const { return hideRequests_; }

private:
    friend class SimulatedWorkspace;

    SimulatedWorkspace* workspace_; // null once the workspace is gone
    ProcessIdentifier pid_;
    SimulatedApplicationSpec spec_;
    bool terminated_ = false;
    bool hidden_ = false;
    int terminateRequests_ = 0;
    int hideRequests_ = 0;
    int activateRequests_ = 0;
};

// The applications of the simulated desktop, this process among them as "com.orvalin.desktop" (in front at first).
// Activation notices are posted to `main`, in order. Scripting and records are main thread only.
class SimulatedWorkspace final : public Workspace {
public:
    static constexpr char const* ownBundleIdentifier = "com.orvalin.desktop";

    explicit SimulatedWorkspace(Executor& main);
    // Activation requests also take effect after a delay (see setActivationDelay), timed by `main`.
    explicit SimulatedWorkspace(MainExecutor& main);
    ~SimulatedWorkspace() override;
    SimulatedWorkspace(SimulatedWorkspace const&) = delete;
    SimulatedWorkspace& operator=(SimulatedWorkspace const&) = delete;

    // --- Scripting
    std::shared_ptr<SimulatedApplication> launch(SimulatedApplicationSpec spec);
    // Brings a running application to the front and posts its activation notice; false for a terminated one.
    bool activate(std::shared_ptr<RunningApplication> const& application);
    // A notice whose user information lacks the application.
    void postActivationWithoutApplication();
    // How long an application's own activation request takes: at once (zero, the default), after `delay` (needs
    // the MainExecutor constructor), or never (none).
    void setActivationDelay(std::optional<std::chrono::nanoseconds> delay);
    void setOpenURLSucceeds(bool succeeds) { openURLSucceeds_ = succeeds; }
    // Called on every change of the front application or of the list (the page re-renders).
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    struct OpenedURL {
        std::string address;
        bool accepted = false;
        friend bool operator==(OpenedURL const&, OpenedURL const&) = default;
    };
    std::vector<OpenedURL> const& openedURLs() const { return openedURLs_; }
    // Every application launched, terminated or not, in launch order (this process first).
    std::vector<std::shared_ptr<SimulatedApplication>> const& applications() const { return applications_; }
    std::shared_ptr<SimulatedApplication> application(ProcessIdentifier pid) const;

    // Workspace
    std::shared_ptr<RunningApplication> currentApplication() const override { return applications_.front(); }
    std::shared_ptr<RunningApplication> frontmostApplication() const override;
    std::vector<std::shared_ptr<RunningApplication>> runningApplications(
        std::string_view bundleIdentifier) const override;
    ObserverToken addActivationObserver(ActivationObserver observer) override;
    void removeObserver(ObserverToken token) override;
    bool openURL(std::string const& address) override;

private:
    friend class SimulatedApplication;

    void ended(SimulatedApplication& application);
    void requestActivation(SimulatedApplication& application);
    void notify(std::shared_ptr<RunningApplication> application);
    void announce();

    Executor& main_;
    MainExecutor* timers_ = nullptr;
    std::optional<std::chrono::nanoseconds> activationDelay_ = std::chrono::nanoseconds::zero();
    // Lets notices still queued on `main` after destruction do nothing.
    std::shared_ptr<SimulatedWorkspace*> self_;
    std::vector<std::shared_ptr<SimulatedApplication>> applications_;
    std::shared_ptr<SimulatedApplication> frontmost_;
    ProcessIdentifier nextPid_ = 1000;
    std::map<ObserverToken, ActivationObserver> observers_;
    ObserverToken nextToken_ = 1;
    bool openURLSucceeds_ = true;
    std::vector<OpenedURL> openedURLs_;
    std::function<void()> changed_;
};

} // namespace lumora::appkit
