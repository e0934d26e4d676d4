/*
 * Draws the home record button and supplies the press action and help text that other record
 * controls can share. Title, enabled state and spoken label come from one HomeRecordState built
 * from the model at each drawing. A press goes to the model as a command, and the next drawing
 * reads the new state.
 */
#include "ui/pages/home/HomeTrialButton.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinCommand.hpp"
#include "dictation/DictationState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/home/HomeRecordState.hpp"
#include "ui/pages/home/HomeShortcutKeys.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

void pressRecordControl(LumoraModel& model) { model.perform(OrvalinCommand::toggleDictation); }

std::string recordControlHelp(LumoraModel& model)
{
    HomeRecordState const state(
        *model.dictation().isRecording, *model.dictation().dictationStatus, model.dictationBlocker());
    // The reason for a disabled control comes first; the shortcut hint is built only when there is
    // none.
    if (auto caption = state.caption())
        return *caption;
    return HomeShortcutKeys::hint(model, HomeShortcutKeys::savedDictationShortcut(model.defaults()));
}

ui::View HomeTrialButton::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    HomeRecordState const state(
        *model->dictation().isRecording, *model->dictation().dictationStatus, model->dictationBlocker());
    auto const help = recordControlHelp(*model);
    // The handler captures its own handle to the model, since it runs after body() has returned.
    return ui::button(localizedText(state.titleKey(), uiLanguageCode()), [model] { pressRecordControl(*model); })
        .buttonStyle(ui::ButtonStyle::prominent)
        .tint(DesignSystem::accent.resolved())
        .disabled(!state.enabled())
        .help(help)
        .accessibilityLabel(state.accessibilityLabel())
        .accessibilityHint(help)
        .id("home-record-button");
}

} // namespace lumora
