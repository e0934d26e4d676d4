/*
 * Keeps a list of made-up running applications and which of them is in front, in place of a real
 * desktop. Requests made on an application call back into the workspace, which changes its own
 * state first, then posts an activation notice to the main executor and calls the change handler
 * directly. An observer can therefore run after the front application has changed again, and
 * should rely on the application it is handed. Queued work holds a shared cell with the
 * workspace's address, which the destructor empties.
 */
#include "platform/appkit/SimulatedWorkspace.hpp"

#include <algorithm>

#include <stdexcept>

#include "runtime/Executor.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::appkit {

SimulatedApplication::SimulatedApplication(
    SimulatedWorkspace& workspace, ProcessIdentifier pid, SimulatedApplicationSpec spec)
    : workspace_(&workspace)
    , pid_(pid)
    , spec_(std::move(spec))
{
}

bool SimulatedApplication::terminate()
{
    // Every request is counted, but only the first one reaches ended(); a repeated call still
    // returns true.
    ++terminateRequests_;
    if (!terminated_) {
        terminated_ = true;
        if (workspace_) {
            workspace_->ended(*this);
        }
    }
    return true;
}

bool SimulatedApplication::hide()
{
    ++hideRequests_;
    hidden_ = true;
    return true;
}

bool SimulatedApplication::activate()
{
    ++activateRequests_;
    if (workspace_) {
        workspace_->requestActivation(*this);
    }
    // Tells whether the application is still running, not whether it came to the front: with
    // activation set to never, this is true and nothing moves.
    return !terminated_;
}

// The cast selects the Executor overload; without it this constructor would delegate to itself.
SimulatedWorkspace::SimulatedWorkspace(MainExecutor& main)
    : SimulatedWorkspace(static_cast<Executor&>(main))
{
    timers_ = &main;
}

SimulatedWorkspace::SimulatedWorkspace(Executor& main)
    : main_(main)
    , self_(std::make_shared<SimulatedWorkspace*>(this))
{
    // This process takes pid 1000 and the first slot, so the first launch gets 1001.
    // currentApplication() returns the front of the list, so nothing may be inserted before this
    // entry.
    auto own = std::make_shared<SimulatedApplication>(*this, nextPid_++,
        SimulatedApplicationSpec { ownBundleIdentifier, "Orvalin", ApplicationActivationPolicy::regular });
    applications_.push_back(own);
    frontmost_ = own;
}

SimulatedWorkspace::~SimulatedWorkspace()
{
    *self_ = nullptr;
    // Applications are shared and can outlive the workspace; with the pointer cleared, their later
    // requests only touch their own state.
    for (auto const& application : applications_) {
        application->workspace_ = nullptr;
    }
}

std::shared_ptr<SimulatedApplication> SimulatedWorkspace::launch(SimulatedApplicationSpec spec)
{
    auto application = std::make_shared<SimulatedApplication>(*this, nextPid_++, std::move(spec));
    applications_.push_back(application);
    announce();
    return application;
}

bool SimulatedWorkspace::activate(std::shared_ptr<RunningApplication> const& application)
{
    // Looked up by pid to get the workspace's own object; null or an unknown pid ends in false.
    auto found = application ? this->application(application->processIdentifier()) : nullptr;
    if (!found || found->isTerminated()) {
        return false;
    }
    found->hidden_ = false;
    frontmost_ = found;
    // Posted even when the application was already in front, so observers can hear of the same one
    // twice in a row.
    notify(found);
    announce();
    return true;
}

void SimulatedWorkspace::postActivationWithoutApplication() { notify(nullptr); }

void SimulatedWorkspace::setActivationDelay(std::optional<std::chrono::nanoseconds> delay)
{
    // requestActivation() uses timers_ unchecked for a positive delay, so one is refused here when
    // there is no timer. Zero and none need no timer.
    if (delay && *delay > std::chrono::nanoseconds::zero() && !timers_) {
        throw std::logic_error("SimulatedWorkspace: a delayed activation needs the main executor's timers");
    }
    activationDelay_ = delay;
}

void SimulatedWorkspace::requestActivation(SimulatedApplication& application)
{
    if (!activationDelay_) {
        return;
    }
    auto const pid = application.processIdentifier();
    if (*activationDelay_ == std::chrono::nanoseconds::zero()) {
        activate(this->application(pid));
        return;
    }
    // Captures the pid and looks the application up again when the delay is over, so one that
    // ended in the meantime is turned down by activate().
    timers_->postAfter(*activationDelay_, [self = self_, pid] {
        if (*self) {
            (*self)->activate((*self)->application(pid));
        }
    });
}

std::shared_ptr<SimulatedApplication> SimulatedWorkspace::application(ProcessIdentifier pid) const
{
    auto found = std::find_if(applications_.begin(), applications_.end(),
        [pid](auto const& application) { return application->processIdentifier() == pid; });
    // Ended applications are found too, since entries stay in the list; callers check
    // isTerminated() themselves.
    return found == applications_.end() ? nullptr : *found;
}

std::shared_ptr<RunningApplication> SimulatedWorkspace::frontmostApplication() const { return frontmost_; }

std::vector<std::shared_ptr<RunningApplication>> SimulatedWorkspace::runningApplications(
    std::string_view bundleIdentifier) const
{
    std::vector<std::shared_ptr<RunningApplication>> found;
    for (auto const& application : applications_) {
        // An application without a bundle identifier matches no search, not even one for an empty
        // string.
        if (!application->isTerminated() && application->bundleIdentifier() == bundleIdentifier) {
            found.push_back(application);
        }
    }
    return found;
}

Workspace::ObserverToken SimulatedWorkspace::addActivationObserver(ActivationObserver observer)
{
    ObserverToken const token = nextToken_++;
    observers_[token] = std::move(observer);
    return token;
}

void SimulatedWorkspace::removeObserver(ObserverToken token) { observers_.erase(token); }

bool SimulatedWorkspace::openURL(std::string const& address)
{
    openedURLs_.push_back({ address, openURLSucceeds_ });
    announce();
    return openURLSucceeds_;
}

void SimulatedWorkspace::ended(SimulatedApplication& application)
{
    // No other application moves up: the front stays empty until the next activation, and
    // observers get no notice of it.
    if (frontmost_.get() == &application) {
        frontmost_ = nullptr;
    }
    announce();
}

void SimulatedWorkspace::notify(std::shared_ptr<RunningApplication> application)
{
    main_.post([self = self_, application = std::move(application)] {
        if (!*self) {
            return;
        }
        // An observer may remove observers: walk a snapshot of the tokens.
        std::vector<ObserverToken> tokens;
        for (auto const& [token, observer] : (*self)->observers_) {
            tokens.push_back(token);
        }
        for (ObserverToken token : tokens) {
            // An observer removed earlier in this round is skipped, and one added during it waits
            // for the next notice.
            auto found = (*self)->observers_.find(token);
            if (found != (*self)->observers_.end()) {
                // The copy keeps the callable alive while it runs, even if it removes its own
                // token and so erases the map entry.
                auto observer = found->second;
                observer(application);
            }
        }
    });
}

void SimulatedWorkspace::announce()
{
    if (changed_) {
        changed_();
    }
}

} // namespace lumora::appkit
