#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/UUID.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "teams/TeamMember.hpp"

namespace lumora {

class LumoraModel;

namespace ProductPages {

// The Team page: joining by token, the active workspace and its sync, the shared vocabulary and snippets, members
// and invitations and, for managers, the policy, provisioning, usage and audit log; one category at a time, the
// choice kept under "ui.team.category". It holds view state only: data and actions are the model's account.
struct Team {
    enum class Category { overview, resources, members, administration };

    ui::State<std::map<UUID, std::string>> costCenters; // typed per member, not yet assigned
    ui::State<bool> isInvitingMember { false };
    ui::State<bool> isAddingSharedTerm { false };
    ui::State<bool> isAddingSharedSnippet { false };
    ui::State<std::optional<TeamMember>> memberPendingRemoval;
    ui::AppStorage<std::string> categoryRawValue { "ui.team.category", "overview" };

    static std::vector<Category> availableCategories(bool canManage);
    static std::string_view rawValue(Category category);
    static std::string title(Category category); // "team.category." and the raw value
    // The raw value, else a French title, else overview; overview too for a category not available.
    static Category resolvedCategory(std::string_view stored, bool canManage);

    Category selectedCategory(LumoraModel const& model) const;
    void setSelectedCategory(Category category) const;
    // Puts the last invitation link on the pasteboard, when there is one.
    void copyLatestInvitationLink(LumoraModel& model) const;

    ui::View body() const;
};

} // namespace ProductPages

} // namespace lumora
