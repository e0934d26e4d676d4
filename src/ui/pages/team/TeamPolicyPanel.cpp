/*
 * Lays out the policy form from two tables, one of flags in the stored policy and one of texts
 * held by the account. The two take different routes: a flipped switch goes straight to
 * setTeamPolicyFlag, while typed text gathers in the account until the button calls
 * applyEnterpriseControls. The flag isPushingTeamPolicy disables the switches and the button; the
 * text fields stay editable meanwhile.
 */
#include "ui/pages/team/TeamPolicyPanel.hpp"

#include <memory>
#include <utility>

#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/team/TeamPageParts.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

using Text = team::AccountText;
using team::accountText;

// The text is a pointer to a member, not a reference, so the table can be constexpr and needs no
// account until body() binds it.
struct ListEditor {
    std::string_view titleKey;
    std::string_view detailKey;
    Text text;
    std::string_view id;
};

constexpr std::array<ListEditor, 3> listEditors { {
    { "team.policy.appDenylist", "team.policy.appDenylist.detail", &AccountState::enterpriseApplicationDenylist,
        "team-policy-apps" },
    { "team.policy.urlDenylist", "team.policy.urlDenylist.detail", &AccountState::enterpriseBrowserURLDenylist,
        "team-policy-urls" },
    { "team.policy.ipAllowlist", "team.policy.ipAllowlist.detail", &AccountState::enterpriseIPAllowlist,
        "team-policy-ips" },
} };

} // namespace

// The order is the order on screen. Each key must begin with "team.policy.", because body() cuts
// that prefix off to form the id. The length is fixed in the header: with fewer than ten entries
// the rest would be empty, and substr(12) on an empty key throws std::out_of_range.
std::array<TeamPolicyPanel::Switch, 10> const TeamPolicyPanel::switches { {
    { "team.policy.noLocalHistory", &TeamPolicy::disableLocalHistory },
    { "team.policy.noContext", &TeamPolicy::disableContextAwareness },
    { "team.policy.noCloud", &TeamPolicy::disableCloudTranscription },
    { "team.policy.noMetrics", &TeamPolicy::disableAggregateMetrics },
    { "team.policy.noPersonalSync", &TeamPolicy::disablePersonalSync },
    { "team.policy.enforceSSO", &TeamPolicy::enforceSSO },
    { "team.policy.zeroRetention", &TeamPolicy::zeroDataRetention },
    { "team.policy.noNoteSharing", &TeamPolicy::disableNoteSharing },
    { "team.policy.hideUsage", &TeamPolicy::hideUsageDashboard },
    { "team.policy.noAutoTone", &TeamPolicy::disableAutoTone },
} };

ui::View TeamPolicyPanel::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // Read once per build, so the switches and the save button are enabled or disabled together.
    bool const pushing = *model->account().isPushingTeamPolicy;
    std::vector<ui::View> content;
    for (auto const& entry : switches) {
        auto const title = componentText(entry.titleKey);
        // The closures below carry this member pointer and fetch the policy anew at each read, so
        // they hold no stale copy of it.
        auto const field = entry.field;
        // The switch shows the stored policy: a flip is a request, and only the backend's answer moves it.
        ui::Binding<bool> const isOn([model, field] { return (*model->account().teamPolicy).*field; },
            [model, field](bool value) { model->account().setTeamPolicyFlag(field, value); });
        // "team.policy." is 12 characters long, so "team.policy.noCloud" leaves "noCloud" and
        // gives the id "team-policy-noCloud", with "team-policy-noCloud-row" for its row. Changing
        // a text key therefore changes both ids.
        auto const id = std::string("team-policy-") + std::string(entry.titleKey.substr(12));
        content.push_back(ui::View(SettingRow { title, std::nullopt, std::nullopt, true,
                                       ui::toggle(title, isOn).accessibilityLabel(title).disabled(pushing).id(id) })
                              .id(id + "-row"));
    }
    auto const domainTitle = componentText("team.policy.autoInviteDomain");
    // Unlike the switches, this field writes only to the account's text; typing sends nothing by
    // itself.
    content.push_back(ui::View(SettingRow { domainTitle, std::nullopt, std::nullopt, true,
                                   ui::textField(componentText("team.policy.autoInviteDomainPlaceholder"),
                                       accountText(model, &AccountState::enterpriseAutoInviteDomain))
                                       .accessibilityLabel(domainTitle)
                                       .frame(220, std::nullopt)
                                       .id("team-policy-domain") })
                          .id("team-policy-domain-row"));
    content.push_back(ui::divider().foreground(DesignSystem::hairline.resolved()));
    content.push_back(ui::text(componentText("team.policy.lists.hint"))
                          .font(ui::Font::forStyle(ui::TextStyle::caption))
                          .foreground(DesignSystem::secondaryText.resolved()));
    // One shape serves both background and clipping, so the editor's text is cut at the same
    // rounded corners as its fill.
    auto const shape = ui::Shape::rounded(8);
    for (auto const& editor : listEditors) {
        content.push_back(ui::column(
            {
                FieldLabel { componentText(editor.titleKey), componentText(editor.detailKey) },
                ui::textEditor(accountText(model, editor.text))
                    .padding(8)
                    .frame(ui::Frame { .maxWidth = ui::kInfinity, .minHeight = 58 })
                    .background(DesignSystem::primary.resolved().opacity(0.035), shape)
                    .clip(shape)
                    .accessibilityLabel(componentText(editor.titleKey))
                    .id(std::string(editor.id)),
            },
            ui::HAlign::leading, 6));
    }
    // The button passes no values: the domain and the lists are already in the account through
    // their bindings, so applyEnterpriseControls finds them there.
    content.push_back(ui::row({ ui::spacer(),
                                  ui::button(componentText("team.policy.action.save"),
                                      [model] { model->account().applyEnterpriseControls(); })
                                      .buttonStyle(ui::ButtonStyle::prominent)
                                      .tint(DesignSystem::accent.resolved())
                                      .disabled(pushing)
                                      .fixedSize()
                                      .id("team-policy-save") },
        ui::VAlign::center, 8));
    return Panel { componentText("team.policy.title"), componentText("team.policy.subtitle"), ui::emptyView(),
        ui::column(std::move(content), ui::HAlign::leading, 10) }
        .body();
}

} // namespace lumora
