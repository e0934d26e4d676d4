/*
 * Connects a tray icon to the model and to two callbacks: menu choices go out to the callbacks,
 * recording changes come in through the model's change signal. Menu titles are read once, in the
 * language current at construction.
 */
#include "app/OrvalinStatusIcon.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "platform/tray/StatusIcon.hpp"

namespace lumora {

OrvalinStatusIcon::OrvalinStatusIcon(LumoraModel& model, tray::StatusIcon& icon, std::function<void()> openMainWindow,
    std::function<void()> openMenuPage)
    : model_(model)
    , icon_(icon)
{
    auto const language = uiLanguageCode();
    icon_.setMenu({ { "main", localizedText("desktop.tray.openMainWindow", language) },
        { "menu", localizedText("desktop.tray.openMenu", language) } });
    icon_.setChoiceHandler([openMainWindow = std::move(openMainWindow), openMenuPage = std::move(openMenuPage)](
                               std::string const& identifier) {
        if (identifier == "main" && openMainWindow) {
            openMainWindow();
        } else if (identifier == "menu" && openMenuPage) {
            openMenuPage();
        }
    });
    changed_ = model_.objectChanged().connect([this] {
        // Signals that find the state unchanged are dropped: readings of true, true, false give
        // two setRecording calls, true and then false.
        if (bool const recording = *model_.dictation().isRecording; recording != recording_) {
            recording_ = recording;
            icon_.setRecording(recording);
        }
    });
}

// The icon is held by reference and may outlive this object, so the callbacks are withdrawn from
// it here.
OrvalinStatusIcon::~OrvalinStatusIcon() { icon_.setChoiceHandler(nullptr); }

} // namespace lumora
