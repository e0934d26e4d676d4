/*
 * Builds the personal sync group and the developer-context group of the settings. Each body takes
 * the model from the environment and wraps most of its lines in kept items, whose closures share
 * ownership of the model and read its state when they run. Controls write straight to the model,
 * then trigger the follow-up or the save that the setting needs. Results come back as messages on
 * the model, which the last item of each group displays.
 */
#include "ui/pages/settings/SettingsSyncGroups.hpp"

#include <memory>
#include <vector>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "sync/PersonalSyncState.hpp"
#include "text/DeveloperContextSnapshot.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/pages/settings/SettingsGeneralRules.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/pages/settings/SettingsKeptItem.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

std::string syncText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// The path's last component, trailing slashes aside.
std::string bridgeFileLabel(std::string path)
{
    // Stops at one character so that the root survives: "src/app//" becomes "src/app" and then
    // "app", while "/" and "///" both give "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // A path without a slash, such as "main.cpp", is returned whole, and so is an empty one.
    auto const slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// A switch of a setting the managed configuration or the workspace can forbid: the follow-up after each change.
ui::View governedSwitch(std::shared_ptr<LumoraModel> const& model, ui::Published<bool>& setting, std::string title,
    std::optional<std::string> detail, bool separator, bool locked, std::string id)
{
    // The setting is held by reference, so it must live as long as the switch; the callers pass
    // settings reached through the model, which the setter keeps alive.
    ui::Binding<bool> isOn([&setting] { return *setting; },
        [model, &setting](bool on) {
            // Writing the value it already has is dropped, so the follow-up runs only for a real
            // change.
            if (on == *setting)
                return;
            // Stored before the follow-up, which is given the model and so finds the new value
            // there.
            setting = on;
            SettingsGeneralRules::settingsFollowUp(*model);
        });
    // Locking disables the control but leaves the stored value alone, so a setting that is on
    // still shows as on while it is locked.
    auto const control = ui::toggle(title, isOn).accessibilityLabel(title).disabled(locked).id(std::move(id));
    return SettingRow { std::move(title), std::nullopt, std::move(detail), separator, control };
}

ui::View syncLine(std::shared_ptr<LumoraModel> const& model)
{
    // Both values are read while the line is built and copied into the closures, so the pill and
    // the button work from the same reading. The pill depends on the sign-in alone; the button
    // also needs personal sync. Signed in with sync off therefore gives a ready pill beside a
    // disabled button.
    bool const signedIn = model->account().accountEmail->has_value();
    bool const enabled = *model->personalSyncEnabled;
    AdaptiveActionLine line;
    line.leading = [signedIn] {
        return ui::View(StatusPill { syncText(signedIn ? "settings.sync.verified" : "settings.sync.offline"),
                            signedIn ? StatusPillTone::ready : StatusPillTone::attention })
            .id("sync-status");
    };
    line.trailing = [model, signedIn, enabled] {
        return ui::button(syncText("account.sync.now"), [model] { model->personalSync().syncPersonalResources(); })
            .disabled(!signedIn || !enabled)
            .id("sync-now");
    };
    return line;
}

// Unlike the governed switches, this one has no lock and saves the library itself instead of
// calling the settings follow-up.
ui::View vocabularySwitch(std::shared_ptr<LumoraModel> const& model)
{
    auto const title = syncText("settings.developer.vocabulary");
    ui::Binding<bool> isOn([model] { return *model->library().developerMode; },
        [model](bool on) {
            if (on == *model->library().developerMode)
                return;
            model->library().developerMode = on;
            // Seeding runs only when the mode is turned on, and before the save, so that whatever
            // it changes in the library is in place by then. Turning the mode off removes no packs
            // here; it only stores the flag.
            if (on)
                model->library().seedDeveloperPacks();
            model->library().saveLibrary();
        });
    auto const control = ui::toggle(title, isOn).accessibilityLabel(title).id("developer-vocabulary");
    return SettingRow { title, std::nullopt, syncText("settings.developer.vocabulary.detail"), false, control };
}

// The install button is usable only in developer mode; the caption beside it stays the same either
// way.
ui::View packLine(std::shared_ptr<LumoraModel> const& model)
{
    bool const on = *model->library().developerMode;
    AdaptiveActionLine line;
    line.leading = [] {
        return ui::text(syncText("settings.developer.pack"))
            .font(ui::Font::forStyle(ui::TextStyle::caption))
            .foreground(DesignSystem::secondaryText.resolved())
            .fixedSize(false, true);
    };
    line.trailing = [model, on] {
        return ui::button(syncText("settings.developer.packInstall"), [model] { model->library().addDeveloperPacks(); })
            .disabled(!on)
            .id("developer-pack-install");
    };
    return line;
}

// The switches form a chain: the context needs the developer vocabulary, and the cloud consent
// needs both. With the vocabulary on and the context off, the first switch is usable and the
// second is locked. A team policy against context awareness locks both, whatever the other values
// are.
ui::View contextSwitches(std::shared_ptr<LumoraModel> const& model)
{
    bool const forbidden = model->account().teamPolicy->disableContextAwareness;
    bool const vocabulary = *model->library().developerMode;
    auto& dictation = model->dictation();
    return ui::group({ governedSwitch(model, dictation.developerContextEnabled, syncText("settings.developer.context"),
                           std::nullopt, true, forbidden || !vocabulary, "developer-context"),
        governedSwitch(model, dictation.developerCloudContextConsent, syncText("settings.developer.cloudConsent"),
            syncText("settings.developer.help"), true, forbidden || !vocabulary || !*dictation.developerContextEnabled,
            "developer-cloud-consent") });
}

ui::View bridgeLine(std::shared_ptr<LumoraModel> const& model)
{
    // Computed once per line, outside the closure, so drawing the pill does not read the bridge
    // file again.
    auto const status = SettingsDeveloperGroup::bridgeStatus(*model);
    AdaptiveActionLine line;
    line.leading = [status] {
        return ui::View(StatusPill { status.text, status.fresh ? StatusPillTone::ready : StatusPillTone::attention })
            .id("developer-bridge");
    };
    line.trailing = [model] {
        return ui::button(syncText("settings.developer.copyInstall"), [model] {
            auto& pasteboard = model->pasteboard();
            // The pasteboard is cleared before the string is set, as AppKit expects when its
            // contents are replaced.
            pasteboard.clearContents();
            pasteboard.setString(SettingsDeveloperGroup::installCommand);
            // The developer group's outcome item shows this message, which is how the user learns
            // that the copy was made.
            model->authorizationMessage = syncText("settings.developer.installCopied");
        }).id("developer-copy-install");
    };
    return line;
}

} // namespace

ui::View SettingsSyncGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    SettingsGroup group;
    group.title = syncText("settings.sync.title");
    group.subtitle = syncStatus;
    group.spacing = 12;
    group.content = {
        SettingsKeptItem { "line", [model] { return syncLine(model); } },
        SettingsKeptItem { "switch",
            [model] {
                // This is the same setting that the sync line reads, so turning it off here also
                // disables the button above.
                return governedSwitch(model, model->personalSyncEnabled, syncText("settings.sync.personal"),
                    syncText("settings.sync.personal.detail"), true, model->account().teamPolicy->disablePersonalSync,
                    "sync-personal");
            } },
        // A pass started here reports in the account's team message: shown here, or it would be seen nowhere.
        SettingsKeptItem { "outcome",
            [model] { return ui::View(OperationFeedback { *model->account().teamMessage }).id("sync-outcome"); } },
    };
    return group;
}

// The checks run from cheapest to dearest and the first that fails picks the text: switches off,
// no file configured, nothing readable, then a snapshot that is too old. Only the last return
// reports fresh, which bridgeLine turns into the ready tone.
SettingsDeveloperGroup::BridgeStatus SettingsDeveloperGroup::bridgeStatus(LumoraModel const& model)
{
    auto const& dictation = model.dictation();
    // Either switch being off ends the call here, so the bridge file is not read while the feature
    // is inactive.
    if (!*model.library().developerMode || !*dictation.developerContextEnabled)
        return { syncText("settings.developer.bridgeInactive"), false };
    if (!dictation.developerContextFile)
        return { syncText("settings.developer.bridgeNoSnapshot"), false };
    // The time comes from the main executor's clock, so the age of the snapshot is judged by the
    // same clock the model uses.
    auto const read
        = DeveloperContextSnapshot::readCurrent(*dictation.developerContextFile, model.mainExecutor().clock().now());
    using Kind = DeveloperContextReadOutcome::Kind;
    if (read.kind == Kind::unavailable)
        return { syncText("settings.developer.bridgeNoSnapshot"), false };
    if (read.kind == Kind::stale)
        return { syncText("settings.developer.bridgeStale"), false };
    // The two returns above must stay ahead of this line, which uses the snapshot without testing
    // for it. The active file is optional; without one, a general editor text fills the
    // placeholder.
    auto const& active = read.snapshot->activeFile;
    auto const label = active ? bridgeFileLabel(*active) : syncText("settings.developer.bridgeEditorFallback");
    return { fillingNamedPlaceholders(syncText("settings.developer.bridgeFresh"), { { "file", label } }), true };
}

ui::View SettingsDeveloperGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    // The closures own a share of the model through the captured pointer, so they can run after
    // this body has returned.
    return settingsGroup("settings.developer.title", "settings.developer.subtitle",
        {
            SettingsKeptItem { "vocabulary", [model] { return vocabularySwitch(model); } },
            SettingsKeptItem { "pack", [model] { return packLine(model); } },
            SettingsKeptItem { "context", [model] { return contextSwitches(model); } },
            // Kept whole with the others, so the bridge file is read again whenever the group itself is made.
            bridgeLine(model),
            SettingsKeptItem { "outcome",
                [model] {
                    return ui::View(OperationFeedback { *model->authorizationMessage }).id("developer-outcome");
                } },
        });
}

} // namespace lumora
