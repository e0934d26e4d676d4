#include "system/ExternalApplicationTracker.hpp"

#include "runtime/Executor.hpp"

namespace lumora {
namespace {

constexpr std::string_view helperSuffix = ".helper";

} // namespace

std::string normalizedBundleIdentifier(std::string_view identifier)
{
    if (identifier.ends_with(helperSuffix)) {
        identifier.remove_suffix(helperSuffix.size());
    }
    return std::string(identifier);
}

bool isSameApplication(std::optional<std::string> const& first, std::optional<std::string> const& second)
{
    if (!first || !second) {
        return false;
    }
    return *first == *second || normalizedBundleIdentifier(*first) == normalizedBundleIdentifier(*second);
}

bool isOwnApplicationFrontmost(
    std::optional<std::string> const& frontmost, std::optional<std::string> const& own, bool frontmostIsSelf)
{
    if (!frontmost || frontmostIsSelf) {
        return true;
    }
    return own && isSameApplication(frontmost, own);
}

TargetApplicationCheck targetApplicationCheck(std::optional<std::string> const& frontmost,
    std::optional<std::string> const& target, std::optional<std::string> const& own, bool frontmostIsSelf)
{
    if (!target || isSameApplication(target, own)) {
        return !frontmost && !frontmostIsSelf ? TargetApplicationCheck::needsReactivation
                                              : TargetApplicationCheck::ready;
    }
    if (!frontmost) {
        return TargetApplicationCheck::needsReactivation;
    }
    if (isSameApplication(frontmost, target)) {
        return TargetApplicationCheck::ready;
    }
    if (frontmostIsSelf || isSameApplication(frontmost, own)) {
        return TargetApplicationCheck::needsReactivation;
    }
    return TargetApplicationCheck::otherApplicationFrontmost;
}

ExternalApplicationTracker::ExternalApplicationTracker(appkit::Workspace& workspace, Executor& main)
    : workspace_(workspace)
    , main_(main)
    , self_(std::make_shared<ExternalApplicationTracker*>(this))
{
}

ExternalApplicationTracker::~ExternalApplicationTracker()
{
    *self_ = nullptr;
    if (observer_) {
        workspace_.removeObserver(*observer_);
    }
}

void ExternalApplicationTracker::start()
{
    if (observer_) {
        return;
    }
    record(workspace_.frontmostApplication());
    observer_ = workspace_.addActivationObserver(
        [self = std::weak_ptr(self_), &main = main_](std::shared_ptr<appkit::RunningApplication> const& application) {
            if (!application) {
                return;
            }
            main.post([self, application] {
                if (auto alive = self.lock(); alive && *alive) {
                    (*alive)->record(application);
                }
            });
        });
}

void ExternalApplicationTracker::record(std::shared_ptr<appkit::RunningApplication> const& application)
{
    if (!application) {
        return;
    }
    auto const own = workspace_.currentApplication();
    if (application->processIdentifier() == own->processIdentifier()
        || application->bundleIdentifier() == own->bundleIdentifier()) {
        return;
    }
    if (application->activationPolicy() == appkit::ApplicationActivationPolicy::regular) {
        lastApplication_ = application;
    }
}

std::shared_ptr<appkit::RunningApplication> ExternalApplicationTracker::runningApplication(
    std::optional<std::string> const& bundleIdentifier) const
{
    if (bundleIdentifier) {
        if (auto exact = workspace_.runningApplications(*bundleIdentifier); !exact.empty()) {
            return exact.front();
        }
        auto const normalized = normalizedBundleIdentifier(*bundleIdentifier);
        if (normalized != *bundleIdentifier) {
            if (auto owner = workspace_.runningApplications(normalized); !owner.empty()) {
                return owner.front();
            }
        }
    }
    if (lastApplication_ && !lastApplication_->isTerminated()) {
        return lastApplication_;
    }
    return nullptr;
}

} // namespace lumora
