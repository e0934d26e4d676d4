/*
 * Builds the command menus and the menu-bar extra from the model's current state and decides which
 * items can be used. Each group is a small view that holds the shared Context: its body() reads
 * the model to set titles, values and disabled states, and the closures it hands out act on that
 * same model later. The enabling conditions live in OrvalinMenuRules, so an item offered in both
 * places follows one rule. What a body shows is a snapshot, and a changed state appears once the
 * body is built again.
 */
#include "app/OrvalinMenuCommands.hpp"

#include <utility>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/log/Logger.hpp"
#include "platform/ui/Views.hpp"
#include "system/UpdateController.hpp"

namespace lumora {

// Held through a shared pointer to const, so views and closures can outlive the
// OrvalinMenuCommands that made them. The model and the updater stay alive as long as one of those
// closures does.
struct OrvalinMenuCommands::Context {
    std::shared_ptr<LumoraModel> model;
    std::shared_ptr<UpdateController> updates;
    Actions actions;
};

namespace {

using Context = std::shared_ptr<OrvalinMenuCommands::Context const>;
using ui::View;

Logger const& menuLog()
{
    static Logger const logger("com.orvalin.desktop", "Menus");
    return logger;
}

// Operations these menus call that this build does not have yet: the refusal is logged, nothing is pretended.
void unavailable(char const* operation)
{
    menuLog().notice(fmt::format("{} is not available in this build", operation));
}

// Asks for the interface language on each call, so a body built after a language change gets the
// new texts.
std::string menuText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// The record item, shared by the dictation menu and the menu-bar extra.
View recordItem(Context const& context)
{
    auto const& model = *context->model;
    // Read once, so that title, label and hint agree with each other within one build of the item.
    bool const recording = *model.dictation().isRecording;
    auto const title = menuText(recording ? "home.record.stop" : "home.record.start");
    return ui::button(title,
        [model = context->model] {
            // The recognizer is replaced before the trigger is handled, so gesture state left by
            // an earlier trigger cannot influence this click. Swapping the two lines would let the
            // old state in.
            model->dictation().dictationGesture = DictationGestureRecognizer {};
            model->dictation().handleDictationTrigger(false);
        })
        .disabled(!OrvalinMenuRules::signedIn(model))
        .accessibilityLabel(title)
        .accessibilityHint(menuText(recording ? "menu.record.stopHint" : "menu.record.startHint"))
        .id("record");
}

// Raises the main window first, then selects the section.
std::function<void()> openSection(Context const& context, Section section)
{
    return [context, section] {
        // The action may be an empty std::function, and calling one throws. Without it the section
        // is still selected.
        if (context->actions.showMainWindow) {
            context->actions.showMainWindow(0);
        }
        context->model->selectSection(section);
    };
}

// Carries no shortcut of its own: the application menu adds Command-comma to the returned item,
// while the menu-bar extra uses it as it is.
View settingsItem(Context const& context)
{
    auto const title = menuText(titleKey(Section::settings));
    return ui::button(title, openSection(context, Section::settings))
        .accessibilityLabel(title)
        .accessibilityHint(menuText("palette.detail.settings"))
        .id("settings");
}

// The updater is dereferenced while the body is built, not just on a click, so the Context must
// hold a non-null UpdateController for this menu.
struct ApplicationMenuItems {
    Context context;

    View body() const
    {
        auto const diagnostics = menuText(titleKey(Section::diagnostics));
        return ui::group({
            ui::button(menuText("menu.updates.check"), [updates = context->updates] { updates->checkForUpdates(); })
                .disabled(!*context->updates->canCheckForUpdates)
                .accessibilityLabel(menuText("menu.updates.checkLabel"))
                .accessibilityHint(menuText("menu.updates.checkHint"))
                .id("check-updates"),
            ui::divider(),
            settingsItem(context).keyboardShortcut(ui::KeyPress::command(",")),
            ui::button(diagnostics, openSection(context, Section::diagnostics))
                .accessibilityLabel(diagnostics)
                .accessibilityHint(menuText("palette.detail.diagnostics"))
                .id("diagnostics"),
        });
    }
};

struct DictationMenuItems {
    Context context;
    View body() const { return recordItem(context); }
};

struct GoToItems {
    Context context;

    View body() const
    {
        std::vector<View> items;
        auto const groups = allNavigationGroups();
        // Stops at nine because each item takes a single digit as its shortcut. Index 0 gives
        // Command-1 and index 8 gives Command-9; a tenth group would get no item here.
        for (std::size_t index = 0; index < groups.size() && index < 9; ++index) {
            // A group is represented by its first section, which supplies the title, the target
            // and the id.
            auto const section = firstSection(groups[index]);
            auto const digit = std::to_string(index + 1);
            auto const title = menuText(titleKey(section));
            // Selecting from here does not bring a hidden main window forward.
            items.push_back(
                ui::button(title, [model = context->model, section] { model->selectSection(section); })
                    .keyboardShortcut(ui::KeyPress::command(digit))
                    .accessibilityLabel(title)
                    .accessibilityHint(localizedText("nav.help.withShortcut", uiLanguageCode(), { title, "⌘" + digit }))
                    .id("go-" + std::string(rawValue(section))));
        }
        return ui::group(std::move(items));
    }
};

struct EditItems {
    Context context;

    View body() const
    {
        // One reading serves both transcript items, so they are enabled or disabled together.
        bool const enabled = OrvalinMenuRules::transcriptActionsEnabled(*context->model);
        return ui::group({
            ui::divider(),
            ui::button(menuText("menu.transcript.copy"),
                [model = context->model] { model->insertion().copyTranscriptToPasteboard(); })
                .keyboardShortcut(ui::KeyPress::command("c", true))
                .disabled(!enabled)
                .accessibilityLabel(menuText("menu.transcript.copy"))
                .accessibilityHint(menuText("menu.transcript.copyHint"))
                .id("copy-transcript"),
            ui::button(menuText("menu.transcript.improve"), [] { unavailable("Improving the transcript"); })
                .keyboardShortcut(ui::KeyPress::command("r", true))
                .disabled(!enabled)
                .accessibilityLabel(menuText("menu.transcript.improveLabel"))
                .accessibilityHint(menuText("menu.transcript.improveHint"))
                .id("improve-transcript"),
        });
    }
};

// Each option pairs the mode's raw value, which is what the picker's binding exchanges, with the
// label shown. The setters below turn the raw value back into a mode, so it has to survive
// languageModeFromRaw().
std::vector<ui::PickerOption> languageOptions(std::vector<LanguageMode> const& modes)
{
    std::vector<ui::PickerOption> options;
    options.reserve(modes.size());
    for (auto mode : modes) {
        options.push_back({ std::string(rawValue(mode)), menuLabel(mode) });
    }
    return options;
}

View spokenLanguageChoice(Context const& context)
{
    auto const model = context->model;
    auto const title = menuText("settings.spokenLanguage.label");
    ui::Binding<std::string> selection([model] { return std::string(rawValue(*model->library().languageMode)); },
        [model](std::string raw) {
            // A raw value that names no mode is dropped and the current language stays.
            if (auto mode = languageModeFromRaw(raw)) {
                model->library().setLanguageMode(*mode);
            }
        });
    return ui::picker(title, selection, languageOptions(OrvalinMenuRules::spokenLanguageOptions()))
        .disabled(!OrvalinMenuRules::signedIn(*model))
        .accessibilityLabel(title)
        .accessibilityValue(OrvalinMenuRules::spokenLanguageValue(*model->library().languageMode))
        .accessibilityHint(menuText("menu.spokenLanguage.hint"))
        .id("spoken-language")
        .onChange<LanguageMode>(
            *model->library().languageMode, [model](LanguageMode const&, LanguageMode const& current) {
                // This handler watches the model's mode and not the picker's setter, so it is not
                // tied to choices made in this picker. For such a choice the mode has already been
                // set once by the binding.
                model->library().setLanguageMode(current);
                unavailable("Refreshing the local engines' availability");
                // Comes after the mode is applied, so that the library is saved with the new
                // language.
                model->library().saveLibrary();
            });
}

View autoInsertSwitch(Context const& context)
{
    auto const model = context->model;
    auto const title = menuText("diagnostics.check.autoInsert");
    // The setter changes nothing but the model's value. Policy and saving are left to the change
    // handler below, which watches that value.
    ui::Binding<bool> isOn(
        [model] { return *model->insertion().autoInsert; }, [model](bool on) { model->insertion().autoInsert = on; });
    return ui::toggle(title, isOn)
        .disabled(!OrvalinMenuRules::autoInsertEnabled(*model))
        .accessibilityLabel(title)
        .accessibilityValue(menuText(*model->insertion().autoInsert ? "state.autoInsert.on" : "state.autoInsert.off"))
        .accessibilityHint(menuText("state.autoInsert.hint"))
        .id("auto-insert")
        .onChange<bool>(*model->insertion().autoInsert, [model](bool const&, bool const&) {
            // What an administrator or the workspace turned off must stay off before it is saved.
            model->applyManagedConfiguration();
            // Both policy steps may act on the value just switched, so they have to come before
            // the save; otherwise the library would be saved with the setting as clicked.
            model->account().enforceTeamPolicy();
            model->library().saveLibrary();
        });
}

// Offers the named languages alone, without the detect and automatic modes that the
// spoken-language picker puts first. The menu-bar extra adds this picker only while translation is
// on.
View translationTargetChoice(Context const& context)
{
    auto const model = context->model;
    ui::Binding<std::string> selection(
        [model] { return std::string(rawValue(*model->insertion().translationTargetLanguage)); },
        [model](std::string raw) {
            if (auto mode = languageModeFromRaw(raw)) {
                model->library().setTranslationTargetLanguage(*mode);
            }
        });
    return ui::picker(menuText("home.option.translationLanguage"), selection, languageOptions(selectableLanguages()))
        .disabled(!OrvalinMenuRules::translationControlsEnabled(*model))
        .id("translation-target");
}

// Collects its items in a vector because some depend on state: the message, the cancel item and
// the translation target come and go, and the rest keep their relative order.
struct MenuBarItems {
    Context context;

    View body() const
    {
        auto const& model = *context->model;
        auto const m = context->model;
        std::vector<View> items;
        // Refused starts, failed saves and damaged data are told here until the main window shows them too.
        if (auto const& message = *model.authorizationMessage; message && !message->empty()) {
            // Reached only for a message that is present and not empty, so an empty one leaves
            // neither a blank row nor a stray divider at the top.
            items.push_back(ui::text(*message).accessibilityLabel(*message).id("authorization-message"));
            items.push_back(ui::divider());
        }
        items.push_back(recordItem(context));
        // The same state turns the item above into the stop command, so stop and cancel appear
        // together while recording.
        if (*model.dictation().isRecording) {
            auto const cancel = menuText("overlay.action.cancel");
            items.push_back(ui::button(cancel, [] { unavailable("Cancelling the dictation"); })
                                .accessibilityLabel(cancel)
                                .accessibilityHint(menuText("overlay.action.cancelHint"))
                                .id("cancel-dictation"));
        }
        items.push_back(ui::divider());
        items.push_back(spokenLanguageChoice(context));
        items.push_back(autoInsertSwitch(context));
        // The value is read from the insertion state but written through onboarding(), so the
        // switch does not assign the field directly as the auto-insert switch does.
        items.push_back(ui::toggle(menuText("menu.liveInsertion"),
            ui::Binding<bool>([m] { return *m->insertion().liveInsertionEnabled; },
                [m](bool on) { m->onboarding().setLiveInsertionEnabled(on); }))
                            .disabled(!OrvalinMenuRules::liveInsertionEnabled(model))
                            .id("live-insertion"));
        // Written through library(), although the value read belongs to the insertion state.
        items.push_back(ui::toggle(menuText("settings.translation.auto"),
            ui::Binding<bool>([m] { return *m->insertion().translationEnabled; },
                [m](bool on) { m->library().setTranslationEnabled(on); }))
                            .disabled(!OrvalinMenuRules::translationControlsEnabled(model))
                            .id("translation"));
        // Tested while the body is built, so the target picker appears or goes with the next build
        // after the switch above is used.
        if (*model.insertion().translationEnabled) {
            items.push_back(translationTargetChoice(context));
        }
        items.push_back(ui::divider());
        // Performs the same action under the same rule as the copy item of the edit menu, but with
        // its own id and texts and no shortcut.
        items.push_back(
            ui::button(menuText("menu.lastTranscript.copy"), [m] { m->insertion().copyTranscriptToPasteboard(); })
                .disabled(!OrvalinMenuRules::transcriptActionsEnabled(model))
                .accessibilityLabel(menuText("menu.lastTranscript.copy"))
                .accessibilityHint(menuText("menu.lastTranscript.copyHint"))
                .id("copy-last-transcript"));
        items.push_back(settingsItem(context));
        items.push_back(ui::button(menuText("menu.window.show"),
            [context = context] {
                if (context->actions.showMainWindow) {
                    context->actions.showMainWindow(0);
                }
            })
                            .accessibilityLabel(menuText("menu.window.show"))
                            .accessibilityHint(menuText("menu.window.showHint"))
                            .id("show-window"));
        items.push_back(ui::button(menuText("menu.quit"),
            [context = context] {
                // Without a terminate action the item stays visible and a click does nothing.
                if (context->actions.terminate) {
                    context->actions.terminate();
                }
            })
                            .accessibilityLabel(menuText("menu.quit"))
                            .accessibilityHint(menuText("menu.quitHint"))
                            .id("quit"));
        return ui::group(std::move(items));
    }
};

} // namespace

// Looks only at whether an account email is present, not at its text. The other enabling rules
// build on this one, so signing out disables what they govern.
bool OrvalinMenuRules::signedIn(LumoraModel const& model) { return model.account().accountEmail->has_value(); }

bool OrvalinMenuRules::transcriptActionsEnabled(LumoraModel const& model)
{
    // Recording is not considered, so an existing transcript can still be copied while a dictation
    // runs.
    return signedIn(model) && !model.dictation().transcript->empty();
}

bool OrvalinMenuRules::autoInsertEnabled(LumoraModel const& model)
{
    // Live insertion and translation each rule out auto-insertion. Signed in and idle with
    // translation on, this is false while translationControlsEnabled() is true, so translation can
    // be switched off to make auto-insertion available again.
    return signedIn(model) && !*model.insertion().liveInsertionEnabled && !*model.insertion().translationEnabled
        && !*model.dictation().isRecording && !*model.insertion().isTranslating;
}

bool OrvalinMenuRules::liveInsertionEnabled(LumoraModel const& model)
{
    // Adds the accessibility permission to the translation rule. The switch's own value is not
    // part of it, so live insertion can be turned off under the same conditions as on.
    return translationControlsEnabled(model) && *model.onboarding().accessibilityGranted;
}

bool OrvalinMenuRules::translationControlsEnabled(LumoraModel const& model)
{
    // Refused during a recording or a running translation, so these menus offer no change of
    // translation settings in the middle of either.
    return signedIn(model) && !*model.dictation().isRecording && !*model.insertion().isTranslating;
}

std::vector<LanguageMode> OrvalinMenuRules::spokenLanguageOptions()
{
    std::vector<LanguageMode> options { LanguageMode::detect, LanguageMode::automatic };
    // Kept in a local so that begin() and end() below belong to the same container.
    auto const named = selectableLanguages();
    options.insert(options.end(), named.begin(), named.end());
    return options;
}

std::string OrvalinMenuRules::spokenLanguageValue(LanguageMode mode) { return languageName(mode); }

OrvalinMenuCommands::OrvalinMenuCommands(
    std::shared_ptr<LumoraModel> model, std::shared_ptr<UpdateController> updates, Actions actions)
    : context_(std::make_shared<Context const>(Context { std::move(model), std::move(updates), std::move(actions) }))
{
}

std::vector<ui::CommandMenu> OrvalinMenuCommands::mainMenu() const
{
    // The menu titles are resolved during this call, whereas the items are read when each view's
    // body is built. After a language change the titles follow only when mainMenu() is called
    // again.
    return {
        { "Orvalin", ApplicationMenuItems { context_ } },
        { menuText("menu.dictation.title"), DictationMenuItems { context_ } },
        { menuText("menu.goTo.title"), GoToItems { context_ } },
        { menuText("menu.edit.title"), EditItems { context_ } },
    };
}

ui::View OrvalinMenuCommands::menuBarContent() const { return MenuBarItems { context_ }; }

} // namespace lumora
