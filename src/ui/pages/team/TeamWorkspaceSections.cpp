// The overview's active-workspace section and the owner's provisioning section.
#include <utility>

#include "account/AccountState.hpp"
#include "account/SyncEngine.hpp"
#include "app/LumoraModel.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/Views.hpp"
#include "sync/PersonalSyncState.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/pages/team/TeamPageParts.hpp"
#include "ui/pages/team/TeamWorkspaceText.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora::team {

namespace {

// The identifier goes on the value's text and not on the column, so looking it up finds the value
// without its caption. Without a colour the text keeps its default one.
ui::View provisioningValue(std::string label, std::string value, std::string id, std::optional<ui::Color> color = {})
{
    auto shown = ui::text(std::move(value)).font(ui::Font::forStyle(ui::TextStyle::callout));
    if (color)
        shown = std::move(shown).foreground(*color);
    return ui::column({ mutedCaption(std::move(label)), std::move(shown).id(std::move(id)) }, ui::HAlign::leading, 3);
}

} // namespace

std::string lastSyncLine(std::optional<Date> lastSync, std::string const& localeId, std::string const& timeZoneId)
{
    // A missing date is settled first, so the formatting below can dereference it.
    if (!lastSync)
        return componentText("team.sync.never");
    std::string date;
    // Creating the formatter and formatting are both inside the try, so a locale or time zone that
    // makes either throw leads to the fallback.
    try {
        date = text::LocalizedDateFormatter::create(
            localeId, text::DateStyle::mediumStyle, text::DateStyle::shortStyle, timeZoneId)
                   .format(*lastSync);
    } catch (std::exception const&) {
        // The fallback uses a fixed locale and UTC, so the time shown may differ from the user's
        // local time. It is outside the try: an exception thrown here reaches the caller.
        date = text::LocalizedDateFormatter::create(
            "en_US_POSIX", text::DateStyle::mediumStyle, text::DateStyle::shortStyle, "UTC")
                   .format(*lastSync);
    }
    return componentText("team.sync.last", { { "date", date } });
}

ui::View activeWorkspaceSection(Model const& model)
{
    // Each option pairs the workspace ID as text with the workspace name. The binding below uses
    // the same text form, which is what lets the picker match its selection, and two workspaces
    // with the same name stay distinct.
    std::vector<ui::PickerOption> options;
    for (auto const& membership : *model->account().memberships)
        options.push_back({ membership.workspaceID.uuidString(), membership.workspaces.name });
    // Only a change reaches the model: choosing the shown workspace again reloads nothing.
    ui::Binding<std::string> const selection(
        [model] {
            // With no workspace selected the binding yields an empty string, which is not the ID
            // of an option.
            auto const selected = *model->account().selectedWorkspaceID;
            return selected ? selected->uuidString() : std::string();
        },
        [model](std::string const& chosen) {
            // The picker hands back text, so it is parsed into an ID again before it is compared
            // with the selection or stored.
            auto const picked = UUID::parse(chosen);
            if (picked == *model->account().selectedWorkspaceID)
                return;
            // The selection is stored before the refresh starts, so code that reads it during the
            // refresh finds the new workspace and not the former one.
            model->account().selectedWorkspaceID = picked;
            model->account().refreshWorkspace(picked);
        });
    auto const label = componentText("team.activeWorkspace.picker");
    // The line is composed when the section is built, from the interface locale and the system's
    // current time zone.
    auto const line = lastSyncLine(
        *model->account().syncEngine.lastSync, ui::environment(ui::env::locale), text::currentTimeZoneId());
    return ui::column(
        {
            ui::picker(label, selection, std::move(options)).accessibilityLabel(label).id("team-workspace-picker"),
            ui::row(
                {
                    mutedCaption(line).id("team-sync-last"),
                    ui::spacer(),
                    ui::button(
                        componentText("team.sync.action"), [model] { model->personalSync().syncPersonalResources(); })
                        .buttonStyle(ui::ButtonStyle::prominent)
                        .tint(DesignSystem::accent.resolved())
                        .fixedSize()
                        .id("team-sync-action"),
                },
                ui::VAlign::center, 8),
        },
        ui::HAlign::leading, 12);
}

ui::View provisioningSection(Model const& model)
{
    // The parts are collected in display order: the base address, the token if there is one, then
    // the buttons.
    std::vector<ui::View> parts {
        provisioningValue(componentText("team.scim.baseURL"), *model->account().scimBaseURL, "team-scim-base"),
    };
    // The token row exists just while the account state holds a latest token. Its orange sets it
    // apart from the address above, which keeps the default colour.
    if (auto const& token = *model->account().latestSCIMToken)
        parts.push_back(provisioningValue(
            componentText("team.scim.tokenToCopy"), *token, "team-scim-token", ui::Color::rgb(0.93, 0.5, 0.1)));
    // Revoking takes no token argument and is wrapped in a confirmation with its own title,
    // message and action text. Creating a token, below, runs straight from its button.
    auto const revoke = ConfirmingDestructiveButton {
        componentText("team.confirm.revokeSCIMTitle"),
        componentText("team.confirm.revokeSCIMMessage"),
        componentText("team.confirm.revokeSCIMAction"),
        [model] { model->account().revokeSCIMTokens(); },
        [] { return ui::text(componentText("team.scim.revokeAll")); },
    };
    parts.push_back(ui::row(
        {
            ui::button(componentText("team.scim.createToken"), [model] { model->account().createSCIMToken(); })
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .fixedSize()
                .id("team-scim-create"),
            ui::spacer(),
            ui::View(revoke).fixedSize().id("team-scim-revoke"),
        },
        ui::VAlign::center, 8));
    return ui::column(std::move(parts), ui::HAlign::leading, 12);
}

} // namespace lumora::team
