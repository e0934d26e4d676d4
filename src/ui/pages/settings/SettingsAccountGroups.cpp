/*
 * Builds two settings groups, one for the signed-in account and one with help and legal links. The
 * account group depends on the email in the account state: with one it offers export, sign-out and
 * deletion, without one it shows only a signed-out subtitle. Export and deletion share one busy
 * flag in that state, which locks both buttons while either kind of work is marked as running.
 */
#include "ui/pages/settings/SettingsAccountGroups.hpp"

#include <memory>
#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

std::string accountText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

ui::View accountActions(std::shared_ptr<LumoraModel> const& model)
{
    // Copied when the view is built, so it only decides how the button looks; the press checks the
    // live flag itself.
    bool const busy = *model->account().isManagingAccountData;
    AdaptiveActionLine line;
    line.leading = [model, busy] {
        return ui::button(accountText("account.action.exportData"),
            [model] {
                auto& account = model->account();
                // A second press can arrive before the disabled button is drawn. Without this
                // check it would start another export beside the first.
                if (*account.isManagingAccountData)
                    return;
                // Set before the task starts, so a press that comes before the export has begun
                // its work is already turned away.
                account.isManagingAccountData = true;
                account.accountTasks().start(account.exportAccountData());
            })
            .disabled(busy)
            .id("account-export");
    };
    line.trailing = [model] {
        return ui::button(
            accountText("account.action.signOut"), [model] { model->account().signOut(); }, ui::ButtonRole::destructive)
            .id("account-sign-out");
    };
    return line;
}

// The typed confirmation is kept in the account state and not in the view, so rebuilding the field
// does not lose it.
ui::View deletionContent(std::shared_ptr<LumoraModel> const& model)
{
    auto& account = model->account();
    ui::Binding<std::string> confirmation([model] { return *model->account().accountDeletionConfirmation; },
        [model](std::string text) { model->account().accountDeletionConfirmation = std::move(text); });
    // The delete button needs two things at once: the account state must allow deletion, and no
    // other account data work may be running.
    return ui::column({ ui::text(accountText("account.delete.detailMacos"))
                              .font(ui::Font::forStyle(ui::TextStyle::caption))
                              .foreground(DesignSystem::secondaryText.resolved())
                              .fixedSize(false, true),
                          ui::textField(accountText("account.delete.hint"), confirmation)
                              .lineLimit(1)
                              .accessibilityLabel(accountText("account.action.deleteAccount"))
                              .id("account-delete-confirmation"),
                          ui::button(
                              accountText("account.delete.action"), [model] { model->account().deleteAccount(); },
                              ui::ButtonRole::destructive)
                              .disabled(!account.canDeleteAccount() || *account.isManagingAccountData)
                              .id("account-delete") },
        ui::HAlign::leading, 8);
}

// The id is built from the part of the key after its last dot, so "app.legal.helpCenter" gives
// "help-helpCenter". A key without a dot is used whole, because npos + 1 wraps to 0. Keys that end
// alike would share an id.
ui::View helpLink(std::shared_ptr<LumoraModel> const& model, std::string_view key, std::string address)
{
    return ui::button(ui::text(accountText(key)), [model, address] { model->account().openWebAddress(address); })
        .buttonStyle(ui::ButtonStyle::plain)
        .foreground(DesignSystem::accent.resolved())
        .accessibilityTrait("link")
        .id("help-" + std::string(key.substr(key.rfind('.') + 1)));
}

} // namespace

ui::View SettingsAccountGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const& email = *model->account().accountEmail;
    SettingsGroup group;
    group.title = accountText("account.panel.title");
    group.subtitle = email ? *email : accountText("account.panel.signedOut");
    group.spacing = 12;
    // Signed out, the content stays empty and the group is only its title and subtitle.
    if (email) {
        // The deletion content is built on each run even while the disclosure is closed; the
        // view's own state decides only whether it is shown.
        group.content = { accountActions(model), ui::divider(),
            ui::disclosure(accountText("account.action.deleteAccount"), deletionShown.binding(), deletionContent(model))
                .id("account-delete-disclosure"),
            OperationFeedback { *model->account().accountDataMessage } };
    }
    return group;
}

// Does not look at the email, so the links are offered signed in or not.
ui::View SettingsHelpGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    return settingsGroup("settings.help.title", "settings.help.subtitle",
        { helpLink(model, "app.legal.helpCenter", AccountState::helpCenterAddress()),
            helpLink(model, "app.legal.privacyPolicy", AccountState::privacyAddress()),
            helpLink(model, "app.legal.termsOfUse", AccountState::termsAddress()) });
}

} // namespace lumora
