/*
 * Decodes intent notifications and forwards their commands to the model through the executor. The
 * observer and the queued tasks hold a weak reference to a shared slot with the model's address,
 * so a task that runs after destruction finds no model.
 */
#include "app/IntentCommandReceiver.hpp"

#include "app/LumoraModel.hpp"
#include "app/OrvalinIntentBridge.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

IntentCommandReceiver::IntentCommandReceiver(NotificationCenter& center, MainExecutor& executor, LumoraModel& model)
    : model_(std::make_shared<LumoraModel*>(&model))
{
    std::weak_ptr<LumoraModel*> weak = model_;
    // The executor is captured by reference, so it must outlive the observation.
    token_ = center.addObserver(OrvalinIntentBridge::commandNotification(), [weak, &executor](Notification const& n) {
        auto const command = OrvalinIntentBridge::command(n);
        if (!command) {
            return;
        }
        executor.post([weak, command = *command] {
            if (auto model = weak.lock(); model && *model) {
                (*model)->perform(command);
            }
        });
    });
}

IntentCommandReceiver::~IntentCommandReceiver()
{
    token_.reset();
    *model_ = nullptr;
}

} // namespace lumora
