#pragma once

#include <memory>

#include "platform/notifications/NotificationCenter.hpp"

namespace lumora {

class LumoraModel;
class MainExecutor;

// Hands intent commands, posted on any thread, to the model on the main actor. Commands still queued
// when the receiver goes away are dropped. Build and destroy it on the main actor.
class IntentCommandReceiver {
public:
    IntentCommandReceiver(NotificationCenter& center, MainExecutor& executor, LumoraModel& model);
    ~IntentCommandReceiver();
    IntentCommandReceiver(IntentCommandReceiver const&) = delete;
    IntentCommandReceiver& operator=(IntentCommandReceiver const&) = delete;

private:
    std::shared_ptr<LumoraModel*> model_; // reset on destruction, read on the main actor only
    NotificationCenter::Token token_;
};

} // namespace lumora
