/*
 * Answers what the dictation tab may change now and which texts it shows, and carries out the
 * choices that take more than one step. The questions read the model's current state at each call
 * and keep nothing, so a view has to ask again after a change. The changing functions assert that
 * they run on the model's main executor before they touch anything, then update the live state
 * before the library is saved.
 */
#include "ui/pages/settings/SettingsDictationRules.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "ui/pages/settings/SettingsGeneralRules.hpp"

namespace lumora::SettingsDictationRules {

bool dictationLocked(LumoraModel const& model)
{
    return *model.dictation().isRecording || *model.insertion().isTranslating;
}

// Needs the accessibility permission on top of the common lock, so without that permission it
// stays false even when nothing is recording or translating.
bool liveInsertionEditable(LumoraModel const& model)
{
    return !dictationLocked(model) && *model.onboarding().accessibilityGranted;
}

void chooseOverlayStyle(LumoraModel& model, DictationOverlayStyle style)
{
    model.mainExecutor().assertCurrent();
    model.dictationOverlayStyle = style;
    // The overlay may not exist. The model has the style by then and the library is saved all the
    // same, so the choice is not lost with it.
    if (auto* overlay = model.overlayController())
        overlay->setStyle(style);
    model.library().saveLibrary();
}

void resetOverlayPosition(LumoraModel& model)
{
    model.mainExecutor().assertCurrent();
    if (auto* overlay = model.overlayController())
        overlay->resetSavedPositions();
}

bool whisperVariantEditable(LumoraModel const& model) { return !*model.engines().isInstallingLocalWhisper; }

bool notificationShownOn(LumoraModel const& model, NotificationCategory category)
{
    auto const& entries = *model.notificationCategoriesEnabled;
    // An entry that says false counts as an answer too. Only a category with no entry at all falls
    // through to the stored defaults.
    if (auto const found = entries.find(category); found != entries.end())
        return found->second;
    return isEnabled(category, model.defaults());
}

std::string notificationSwitchText(NotificationCategory category)
{
    switch (category) {
    case NotificationCategory::dictationFailure:
        return localizedText("settings.notify.dictationFailure", uiLanguageCode());
    case NotificationCategory::crashRecovery:
        return localizedText("settings.notify.crashRecovery", uiLanguageCode());
    case NotificationCategory::dictionaryLearning:
        return localizedText("settings.notify.dictionaryLearning", uiLanguageCode());
    case NotificationCategory::syncFinished:
        return localizedText("settings.notify.syncFinished", uiLanguageCode());
    // Leaves the switch for the return below, which thereby serves both this category and a value
    // outside the enumeration.
    case NotificationCategory::teamDigest:
        break;
    }
    return localizedText("settings.notify.teamDigest", uiLanguageCode());
}

void chooseShortcutMode(LumoraModel& model, ShortcutMode mode)
{
    model.mainExecutor().assertCurrent();
    model.shortcutMode = mode;
    // Replaces the recogniser as a whole, so that nothing it gathered under the previous mode is
    // read by the rules of the new one.
    model.dictation().dictationGesture = DictationGestureRecognizer {};
    SettingsGeneralRules::settingsFollowUp(model);
}

std::string shortcutModeTitle(ShortcutMode mode)
{
    switch (mode) {
    case ShortcutMode::toggle:
        return localizedText("settings.shortcutMode.toggle", uiLanguageCode());
    case ShortcutMode::hold:
        return localizedText("settings.shortcutMode.hold", uiLanguageCode());
    case ShortcutMode::holdOrDoubleTap:
        break;
    }
    return localizedText("settings.shortcutMode.holdOrDoubleTap", uiLanguageCode());
}

std::string shortcutModeDescription(ShortcutMode mode)
{
    switch (mode) {
    case ShortcutMode::toggle:
        return localizedText("settings.shortcutMode.toggleDetail", uiLanguageCode());
    case ShortcutMode::hold:
        return localizedText("settings.shortcutMode.holdDetail", uiLanguageCode());
    case ShortcutMode::holdOrDoubleTap:
        break;
    }
    return localizedText("settings.shortcutMode.holdOrDoubleTapDetail", uiLanguageCode());
}

std::string shownMouseButton(std::int64_t button) { return std::to_string(button + 1); }

// Walks the order rather than the devices, so the rows follow the priority. With the order A, B,
// C, D and A, D and C connected, it gives C with index 2 and D with index 3: B is skipped, but its
// place still counts. An order that is empty or holds one entry gives no rows.
std::vector<FallbackRow> fallbackRows(
    std::vector<std::string> const& order, std::vector<AudioInputDevice> const& devices)
{
    std::vector<FallbackRow> rows;
    for (std::size_t position = 1; position < order.size(); ++position) {
        for (auto const& device : devices) {
            if (device.id == order[position]) {
                rows.push_back({ static_cast<std::int64_t>(position), device });
                // Stops at the first device with this id, so one place in the order never yields
                // two rows.
                break;
            }
        }
    }
    return rows;
}

// Index 1 is the first fallback and moving it up would reach place 0, the primary microphone.
// Index 2 is therefore the lowest that may move.
bool canMoveUp(std::int64_t index) { return index >= 2; }

// The count is that of the whole order, not of the rows shown: with 4 entries, index 2 may move
// and index 3 may not. Adding to the index instead of subtracting from the count avoids an
// unsigned wrap when the order is empty.
bool canMoveDown(std::int64_t index, std::size_t orderCount)
{
    return static_cast<std::size_t>(index) + 1 != orderCount;
}

} // namespace lumora::SettingsDictationRules
