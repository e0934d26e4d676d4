#pragma once

#include "app/ModelTopic.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Task.hpp"
#include "sync/PersonalSyncPayload.hpp"
#include "sync/PersonalSyncResource.hpp"

#include <cstdint>
#include <string_view>

namespace lumora {

class LumoraModel;

// The personal sync pass: pull the active workspace's resources, apply the newer ones to the library, push what
// changed here, one mutation at a time. The model's personal sync topic; main actor only, like the model. Operations
// in src/sync/LumoraModel+PersonalSync.cpp.
class PersonalSyncState : public ModelTopic {
public:
    // The messages a pass leaves, in the interface language.
    static std::string disabledText();
    static std::string noWorkspaceText();
    static std::string completedText();

    explicit PersonalSyncState(LumoraModel& model);

    // A pass is under way from its start until it ends, however it ends.
    ui::Published<bool> personalSyncRunning { owner_, false };
    // The session the running pass belongs to: after a sign-out its late results are dropped.
    std::int64_t passGeneration = 0;

    // The settings' and the Team page's synchronise action. With personal sync off, says so in `teamMessage` and
    // starts nothing; while a pass runs, starts nothing; otherwise starts one pass among the account tasks and
    // returns before it sends anything.
    void syncPersonalResources();
    // One pass; every outcome ends as one line in `teamMessage`, nothing is thrown.
    Task<void> performPersonalSync();
    // Applies one pulled resource to the library's published state (the merge batches the same appliers).
    void applyPersonalSyncResource(PersonalSyncResource const& resource, PersonalSyncPayload const& payload);
};

} // namespace lumora
