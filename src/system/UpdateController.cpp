/*
 * Mirrors the updater's readiness into an observable property. A notification posts work to the
 * main executor, which reads the updater's value there and publishes it, provided the controller
 * still exists.
 */
#include "system/UpdateController.hpp"

#include <exception>

#include "platform/bundle/BundleInfo.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

bool carriesUpdateFeed(BundleInfo const& bundle)
{
    return bundle.stringForKey(updates::feedURLKey) && bundle.stringForKey(updates::signingPublicKeyKey);
}

} // namespace

UpdateController::UpdateController(
    MainExecutor& main, BundleInfo const& bundle, updates::UpdaterFactory const& makeUpdater)
    : main_(main)
    , updaterController_(makeUpdater(carriesUpdateFeed(bundle)))
    , self_(std::make_shared<UpdateController*>(this))
{
    // Captures the executor and a weak pointer, not `this`, since a notification may come from
    // another thread. The value is read when the work runs, so a burst of notifications ends on
    // the latest one.
    auto mirror = [executor = &main, weak = std::weak_ptr<UpdateController*>(self_)] {
        executor->post([weak] {
            if (auto const self = weak.lock()) {
                (*self)->canCheckForUpdates = (*self)->updaterController_->canCheckForUpdates();
            }
        });
    };
    // Observing comes before the first copy, so a change between the two steps is not missed.
    observation_ = updaterController_->observeCanCheckForUpdates(mirror);
    mirror(); // the initial value
}

std::shared_ptr<UpdateController> UpdateController::standard(MainExecutor& main)
{
    auto bundle = [] {
        try {
            return BundleInfo::loadDefault();
        } catch (std::exception const&) {
            return BundleInfo("", "", "");
        }
    }();
    return std::make_shared<UpdateController>(main, bundle, updates::standardUpdaterFactory());
}

UpdateController::~UpdateController()
{
    // Ends the notifications before the updater and the weak target go.
    observation_ = updates::Observation();
}

void UpdateController::checkForUpdates()
{
    main_.assertCurrent();
    updaterController_->checkForUpdates();
}

} // namespace lumora
