/*
 * Builds three groups of the settings: automatic tone, styles per application and voice commands.
 * Each body takes the shared model from the environment, and the controls capture that pointer, so
 * a click or a pick works on the model's state at that moment rather than on a copy made while
 * drawing. Resets replace a whole profile list in the library and then save it. The voice-command
 * field adds view state of its own: the text being typed hides the stored trigger words until the
 * focus is lost.
 */
#include "ui/pages/settings/SettingsToneGroups.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/WritingStyle.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/Views.hpp"
#include "text/SpokenCommandSplit.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/pages/ApplicationCategory.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/pages/settings/SettingsGeneralRules.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/pages/settings/SettingsKeptItem.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

std::string toneText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

std::string styleName(WritingStyle style) { return displayName(style, uiLanguageCode()); }

ui::View captionLine(std::string text)
{
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved())
        .fixedSize(false, true);
}

// The line of example applications of a listed category.
std::string categoryExamples(ApplicationCategory category)
{
    switch (category) {
    case ApplicationCategory::messaging:
        return toneText("settings.autoTone.examples.messaging");
    case ApplicationCategory::email:
        return toneText("settings.autoTone.examples.email");
    case ApplicationCategory::document:
        return toneText("settings.autoTone.examples.document");
    case ApplicationCategory::code:
        return toneText("settings.autoTone.examples.code");
    case ApplicationCategory::notes:
        return toneText("settings.autoTone.examples.notes");
    case ApplicationCategory::browser:
        return toneText("settings.autoTone.examples.browser");
    case ApplicationCategory::other:
        break;
    }
    return {};
}

// The first reason that applies wins: without consent to cloud transcription the consent text is
// shown, even if the team policy blocks automatic tone as well. No notice at all means neither of
// the two applies.
std::optional<std::string> autoToneNotice(LumoraModel const& model)
{
    if (!*model.engines().cloudTranscriptionConsent)
        return toneText("settings.autoTone.cloudDisabled");
    if (model.account().teamPolicy->disableAutoTone)
        return toneText("settings.autoTone.blockedByPolicy");
    return std::nullopt;
}

ui::View autoToneRow(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = toneText("settings.autoTone.label");
    auto const& policy = *model->account().teamPolicy;
    // Any one of the three conditions locks the switch. Locking leaves the stored setting as it
    // is, so the switch still shows the user's own choice while it can't be changed.
    bool const locked
        = policy.disableAutoTone || policy.disableCloudTranscription || !*model->engines().cloudTranscriptionConsent;
    ui::Binding<bool> isOn([model] { return *model->library().autoToneEnabled; },
        [model](bool on) {
            // Writing the value that is already stored stops here, so the follow-up runs for a
            // real change and not for a repeated one. The new value has to be stored before the
            // follow-up, which receives the model and not the value.
            if (on == *model->library().autoToneEnabled)
                return;
            model->library().autoToneEnabled = on;
            SettingsGeneralRules::settingsFollowUp(*model);
        });
    auto const control = ui::toggle(label, isOn).accessibilityLabel(label).disabled(locked).id("auto-tone");
    return SettingRow { label, std::nullopt, autoToneNotice(*model), false, control };
}

// Each option pairs the style's raw value, which the picker hands back on a choice, with its name
// in the interface language. The selection in categoryLine uses the same raw values, so the two
// must stay in step.
std::vector<ui::PickerOption> styleOptions()
{
    std::vector<ui::PickerOption> options;
    for (auto const style : allWritingStyles())
        options.push_back({ std::string(rawValue(style)), styleName(style) });
    return options;
}

ui::View categoryLine(std::shared_ptr<LumoraModel> const& model, ApplicationCategory category)
{
    auto const language = uiLanguageCode();
    auto const name = title(category, language);
    auto const raw = std::string(rawValue(category));
    // Empty while the category has no style of its own. The picker then shows the active style,
    // and the reset button further down is left out. With an active style A and no own style the
    // line shows A; once B is set for the category it shows B and gains the button.
    auto const own = model->library().categoryStyle(category);
    auto const shown = own.value_or(*model->library().activeStyle);
    // The getter returns the style found when the line was built, so a new choice appears once the
    // line is built again. The setter asks the library afresh instead of relying on that captured
    // value.
    ui::Binding<std::string> selection([shown] { return std::string(rawValue(shown)); },
        [model, category](std::string value) {
            auto const style = writingStyleFromRaw(value);
            // Drops a text that is no known style, and a choice the category already has. Both
            // sides of the comparison are optionals: a category without its own style equals no
            // chosen style, so picking the style that is currently active still gives the category
            // its own entry.
            if (!style || model->library().categoryStyle(category) == style)
                return;
            model->library().setCategoryStyle(*style, category);
        });
    ui::Frame narrow;
    narrow.maxWidth = 180;
    auto const aria = fillingNamedPlaceholders(toneText("settings.autoTone.categoryAria"), { { "category", name } });
    std::vector<ui::View> line {
        ui::column({ ui::text(name), captionLine(categoryExamples(category)) }, ui::HAlign::leading, 3), ui::spacer(),
        // Without a visible label: the line's title says what it sets.
        ui::picker("", selection, styleOptions()).frame(narrow).accessibilityLabel(aria).id("auto-tone-" + raw)
    };
    if (own) {
        line.push_back(ui::button(
            toneText("settings.autoTone.reset"),
            [model, category] {
                // Works on a copy and assigns it back as a whole, then saves, so the list in the
                // library is replaced in one step. Erasing by category takes out every entry for
                // it, should there be more than one, and the category falls back to the active
                // style.
                auto profiles = *model->library().categoryStyleProfiles;
                std::erase_if(profiles, [category](auto const& profile) { return profile.category == category; });
                model->library().categoryStyleProfiles = std::move(profiles);
                model->library().saveLibrary();
            },
            ui::ButtonRole::destructive)
                           .id("auto-tone-reset-" + raw));
    }
    return ui::row(std::move(line), ui::VAlign::center, 12);
}

// The name is for display and for the button's accessibility label; the bundle identifier is what
// the reset matches on. Two applications with the same name therefore stay apart, and the line's
// id is built from the bundle too.
ui::View appStyleLine(
    std::shared_ptr<LumoraModel> const& model, std::string const& bundle, std::string const& name, WritingStyle style)
{
    return ui::row(
        { ui::column({ ui::text(name), captionLine(styleName(style)) }, ui::HAlign::leading, 3), ui::spacer(),
            ui::button(
                toneText("settings.appStyles.reset"),
                [model, bundle] {
                    // Same order as the category reset: copy, erase, assign, save. The closure
                    // owns its copy of the bundle text, since the profile it came from is among
                    // those erased here.
                    auto profiles = *model->library().applicationStyleProfiles;
                    std::erase_if(
                        profiles, [&bundle](auto const& profile) { return profile.bundleIdentifier == bundle; });
                    model->library().applicationStyleProfiles = std::move(profiles);
                    model->library().saveLibrary();
                },
                ui::ButtonRole::destructive)
                .accessibilityLabel(toneText("settings.appStyles.reset") + " " + name)
                .id("app-style-reset") },
        ui::VAlign::center, 12)
        .id("app-style-" + bundle);
}

} // namespace

ui::View SettingsAutoToneGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    std::vector<ui::View> content { SettingsKeptItem { "switch", [model] { return autoToneRow(model); } },
        ui::divider() };
    // The category's raw value serves as the item's key, so it has to differ from "switch" and
    // "fallback", the keys of the items before and after these.
    for (auto const category : styleCategories()) {
        content.push_back(SettingsKeptItem {
            std::string(rawValue(category)), [model, category] { return categoryLine(model, category); } });
    }
    // The active style is read inside the builder, at the time the caption is made, and its
    // localized name fills the "style" placeholder.
    content.push_back(SettingsKeptItem { "fallback", [model] {
                                            return captionLine(
                                                fillingNamedPlaceholders(toneText("settings.autoTone.fallback"),
                                                    { { "style", styleName(*model->library().activeStyle) } }))
                                                .id("auto-tone-fallback");
                                        } });
    return settingsGroup("settings.autoTone.title", "settings.autoTone.subtitle", std::move(content));
}

ui::View SettingsAppStylesGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    std::vector<ui::View> content;
    // One line per stored profile, in stored order. An empty list leaves the group with its title
    // and subtitle and no lines.
    for (auto const& profile : *model->library().applicationStyleProfiles)
        content.push_back(appStyleLine(model, profile.bundleIdentifier, profile.applicationName, profile.style));
    return settingsGroup("settings.appStyles.title", "settings.appStyles.subtitle", std::move(content));
}

std::string SettingsVoiceCommandGroup::spokenTriggers(
    std::vector<std::string> const& userWords, std::string const& separator)
{
    // Built-in words go in first, so they take the three places before the user's words do. With
    // two built-in words x and y, user words a and b and the separator "/", the result is "x/y/a"
    // and b is dropped. Fewer than three words are joined as they are, and no words give an empty
    // text.
    std::vector<std::string> words(
        SpokenCommandSplit::builtInTriggerWords.begin(), SpokenCommandSplit::builtInTriggerWords.end());
    words.insert(words.end(), userWords.begin(), userWords.end());
    std::string joined;
    for (std::size_t index = 0; index < std::min<std::size_t>(words.size(), 3); ++index)
        joined += (index == 0 ? "" : separator) + words[index];
    return joined;
}

ui::View SettingsVoiceCommandGroup::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    std::vector<ui::View> examples;
    for (auto const* key : { "settings.voiceCommand.exampleBullets", "settings.voiceCommand.exampleTranslate",
             "settings.voiceCommand.exampleShorter", "settings.voiceCommand.exampleProofread" }) {
        examples.push_back(captionLine(fillingNamedPlaceholders(
            toneText("settings.voiceCommand.exampleQuoted"), { { "example", toneText(key) } })));
    }
    ui::Frame wide;
    wide.maxWidth = ui::kInfinity;
    wide.alignment = ui::Alignment::leading();
    // Local copies of the two state handles, so that the closures below capture these and not a
    // pointer to this group, which may be gone when they run.
    auto const typed = typedTriggers;
    auto const focus = triggersFocused;
    // The stored words as one editable line: "a" and "b" become "a, b", and an empty list becomes
    // an empty field.
    std::string stored;
    for (auto const& word : *model->dictation().commandTriggerWords)
        stored += (stored.empty() ? "" : ", ") + word;
    // What was typed stays until the focus leaves: re-joined at every key, "mot," would lose its comma. Kept by
    // the text itself, not by the focus, which a page may report only after the first keys.
    auto const shown = typed.get() ? *typed.get() : stored;
    ui::Binding<std::string> triggers([shown] { return shown; },
        [model, typed](std::string value) {
            // The raw text is kept first, so the field goes on showing exactly what was entered,
            // and then the same text goes to the model. The getter returns the text captured when
            // the body was built.
            typed.set(value);
            model->insertion().setCommandTriggerWords(value);
        });
    auto const field = ui::textField(toneText("settings.voiceCommand.triggers.hint"), triggers)
                           .accessibilityLabel(toneText("settings.voiceCommand.triggers"))
                           .focused(focus, true)
                           .onChange<bool>(focus.is(true),
                               [typed](bool const&, bool const& now) {
                                   // Dropping the typed text on loss of focus makes the next build
                                   // fall back to the stored words. Gaining the focus changes
                                   // nothing here.
                                   if (!now)
                                       typed.set(std::nullopt);
                               })
                           .id("voice-command-triggers");
    return settingsGroup("settings.voiceCommand.title", "settings.voiceCommand.subtitle",
        { captionLine(toneText("settings.voiceCommand.how")),
            captionLine(toneText("settings.voiceCommand.shortcutBullet")),
            SettingsKeptItem { "spoken",
                [model] {
                    // Filled from the stored trigger words, not from the text in the field, so a
                    // half-typed entry shows up here in the form the model keeps it.
                    return captionLine(fillingNamedPlaceholders(toneText("settings.voiceCommand.spokenBullet"),
                                           { { "triggers",
                                               spokenTriggers(*model->dictation().commandTriggerWords,
                                                   toneText("settings.voiceCommand.triggerSeparator")) } }))
                        .id("voice-command-spoken");
                } },
            ui::divider(),
            ui::disclosure(toneText("settings.voiceCommand.examplesLabel"), examplesShown.binding(),
                ui::column(std::move(examples), ui::HAlign::leading, 4).padding({ 4, 0, 0, 0 }).frame(wide))
                .font(ui::Font::forStyle(ui::TextStyle::caption))
                .id("voice-command-examples"),
            ui::divider(),
            FieldLabel {
                toneText("settings.voiceCommand.triggers"), toneText("settings.voiceCommand.triggers.detail") },
            field });
}

} // namespace lumora
