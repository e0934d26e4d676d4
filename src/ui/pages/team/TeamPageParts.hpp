#pragma once

#include <memory>
#include <string>

#include "platform/ui/Observable.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/team/TeamPage.hpp"

namespace lumora {

class AccountState;
class LumoraModel;
struct TeamMember;

namespace team {

using Model = std::shared_ptr<LumoraModel>;
using AccountText = ui::Published<std::string> AccountState::*;

// A field's binding to one of the account's texts, written as typed.
ui::Binding<std::string> accountText(Model const& model, AccountText text);

// A caption line in the muted colour.
ui::View mutedCaption(std::string text);
// The name the member rows and the removal message show: the profile's e-mail, else the upper-case user id.
std::string memberDisplayName(TeamMember const& member);

ui::View activeWorkspaceSection(Model const& model);
ui::View provisioningSection(Model const& model);
ui::View usageDashboard(Model const& model);
ui::View sharedVocabularyPanel(ProductPages::Team const& page, Model const& model);
ui::View sharedSnippetsPanel(ProductPages::Team const& page, Model const& model);
ui::View membersCategory(ProductPages::Team const& page, Model const& model);
ui::View auditPanel(Model const& model);

} // namespace team

} // namespace lumora
