/*
 * Builds the settings section for two on-device speech engines as one leading-aligned column. Each
 * run of the body reads the flags and messages held by the model's engines and turns them into
 * rows: Parakeet first, then Whisper with its variant picker and, if a model is present, its
 * removal. The buttons only call operations on the engines and keep no result here, so what an
 * operation changes is seen when the body reads the flags again. Recording is read from the
 * dictation state and locks the install and remove buttons.
 */
#include "ui/pages/settings/DictationLocalEnginePanel.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/pages/settings/SettingsDictationRules.hpp"
#include "ui/shell/ConfirmingDestructiveButton.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

// Looks the language up at each call, so text made inside a button or label closure uses the
// language in force when that closure runs.
std::string engineText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

ui::View engineCaption(std::string text)
{
    // The width stays flexible while the height follows the text, so a long translation wraps
    // instead of being cut off.
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved())
        .fixedSize(false, true);
}

// Draws one of two lines: a state pill with a reinstall button when the engine's files are
// available, or an explanation with a prominent install button when they are not. Both buttons
// carry the id "parakeet-install", so keep them the same if either is changed.
ui::View parakeetLine(std::shared_ptr<LumoraModel> const& model)
{
    auto const& engines = model->engines();
    bool const available = *engines.localParakeetAvailable;
    bool const installing = *engines.isInstallingParakeet;
    // A snapshot taken while the view is built; the button unlocks only when the body runs again
    // with both flags false.
    bool const disabled = installing || *model->dictation().isRecording;
    auto const install = [model] { model->engines().installParakeetEngine(); };
    if (available) {
        // Files on disk that failed to load or transcribe are no installed engine; reinstalling repairs them.
        bool const failed = *engines.parakeetFailed && !engines.parakeetRecognizer.engine().isReady();
        // Both conditions count: with the failed flag set and the engine not ready the pill asks
        // for attention, but a ready engine shows as installed even if the flag is still set.
        auto const pill = failed
            ? StatusPill { engineText("settings.localEngine.parakeetFailed"), StatusPillTone::attention }
            : StatusPill { engineText("settings.localEngine.parakeetInstalled"), StatusPillTone::ready };
        // The closures capture plain copies, not references to this function's locals, because
        // they may be called after it has returned.
        return AdaptiveActionLine { [pill] { return ui::View(pill).id("parakeet-state"); },
            [model, disabled] {
                return ui::button(engineText("settings.localEngine.reinstall"),
                    [model] { model->engines().reinstallParakeetEngine(); })
                    .disabled(disabled)
                    .id("parakeet-install");
            } };
    }
    // Reached only when the engine is not available, so "installing" here means a first install; a
    // reinstall over available files keeps the reinstall title above and is merely disabled.
    auto const title
        = engineText(installing ? "settings.localEngine.installing" : "settings.localEngine.installParakeet");
    return AdaptiveActionLine {
        [] {
            return ui::column(
                { ui::text(engineText("settings.localEngine.parakeetMissing"))
                        .font(ui::Font::forStyle(ui::TextStyle::callout).weighted(ui::FontWeight::medium)),
                    engineCaption(engineText("settings.localEngine.parakeetMissingDetail")) },
                ui::HAlign::leading, 2);
        },
        [install, disabled, title] {
            return ui::button(title, install)
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .disabled(disabled)
                .id("parakeet-install");
        }
    };
}

// Availability changes only the pill here. The button's title follows the installing flag, and its
// lock follows installing or recording.
ui::View whisperLine(std::shared_ptr<LumoraModel> const& model)
{
    auto const& engines = model->engines();
    bool const available = *engines.localWhisperAvailable;
    bool const installing = *engines.isInstallingLocalWhisper;
    bool const disabled = installing || *model->dictation().isRecording;
    auto const pill = available
        ? StatusPill { engineText("settings.localEngine.whisperInstalled"), StatusPillTone::ready }
        : StatusPill { engineText("settings.localEngine.whisperMissing"), StatusPillTone::info };
    auto const title
        = engineText(installing ? "settings.localEngine.installing" : "settings.localEngine.installSignedModel");
    return AdaptiveActionLine { [pill] { return ui::View(pill).id("whisper-state"); },
        [model, disabled, title] {
            return ui::button(title, [model] { model->engines().installLocalWhisper(); })
                .disabled(disabled)
                .id("whisper-install");
        } };
}

// The picker works on strings, so each variant is offered under its raw value and converted back
// when chosen.
ui::View variantPicker(std::shared_ptr<LumoraModel> const& model)
{
    auto const label = engineText("settings.localEngine.whisperVariant");
    std::vector<ui::PickerOption> options;
    for (auto const variant :
        { LocalWhisperModelVariant::fast, LocalWhisperModelVariant::balanced, LocalWhisperModelVariant::accurate })
        options.push_back({ std::string(rawValue(variant)), title(variant) });
    // Getter and setter both go to the model at the time of the call, so the picker holds no
    // second copy of the choice that could drift from it.
    ui::Binding<std::string> selection(
        [model] { return std::string(rawValue(*model->engines().localWhisperModelVariant)); },
        [model](std::string raw) {
            // A string that names no variant is dropped and the model keeps its current one.
            if (auto const variant = fromRawValue<LocalWhisperModelVariant>(raw))
                model->engines().localWhisperModelVariant = *variant;
        });
    return ui::picker(label, selection, std::move(options))
        .fixedSize()
        .disabled(!SettingsDictationRules::whisperVariantEditable(*model))
        .id("whisper-variant")
        .onChange<LocalWhisperModelVariant>(*model->engines().localWhisperModelVariant,
            [model](LocalWhisperModelVariant const&, LocalWhisperModelVariant const&) {
                // The binding above only stores the choice; this is where it takes effect. Storing
                // without this call would change the shown selection and nothing else.
                model->engines().applyLocalWhisperVariant();
            });
}

// Removal is handed over as the confirmed action together with the dialog's texts, so the label
// itself starts nothing.
ui::View removeButton(std::shared_ptr<LumoraModel> const& model)
{
    ConfirmingDestructiveButton button;
    button.title = engineText("settings.localEngine.removeConfirmTitle");
    button.message = engineText("settings.localEngine.removeConfirmMessage");
    button.confirmLabel = engineText("action.button.delete");
    button.action = [model] { model->engines().removeLocalWhisper(); };
    button.label = [] { return ui::text(engineText("settings.localEngine.removeAction")); };
    return ui::View(button).disabled(*model->dictation().isRecording).id("whisper-remove");
}

} // namespace

ui::View DictationLocalEnginePanel::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const& engines = model->engines();
    // The order of the pushes is the order on screen. Messages and the remove button are added
    // only when they apply, and their own ids keep them distinct as rows come and go.
    std::vector<ui::View> parts { parakeetLine(model) };
    if (auto const& message = *engines.parakeetMessage)
        parts.push_back(engineCaption(*message).id("parakeet-message"));
    parts.push_back(whisperLine(model));
    parts.push_back(variantPicker(model));
    parts.push_back(engineCaption(engineText("settings.localEngine.whisperVariantHint")));
    // With no local model there is nothing to remove, so the button is left out rather than
    // disabled.
    if (*engines.localWhisperAvailable)
        parts.push_back(removeButton(model));
    if (auto const& message = *engines.localWhisperMessage)
        parts.push_back(engineCaption(*message).id("whisper-message"));
    // Lets the section take the full width offered while its rows stay at the leading edge instead
    // of being centred.
    ui::Frame wide;
    wide.maxWidth = ui::kInfinity;
    wide.alignment = ui::Alignment::leading();
    return ui::column(std::move(parts), ui::HAlign::leading, 12).padding({ 8, 0, 0, 0 }).frame(wide);
}

} // namespace lumora
