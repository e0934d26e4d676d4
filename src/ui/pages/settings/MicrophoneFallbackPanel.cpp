/*
 * Shows the fallback microphones as rows with move buttons, followed by the active microphone and
 * a refresh button. The body takes the devices and their order from the capture state and lets the
 * dictation rules derive the rows and which moves are allowed. Moves and refreshes go back to the
 * capture state, and the panel keeps no order of its own.
 */
#include "ui/pages/settings/MicrophoneFallbackPanel.hpp"

#include <memory>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "audio/CaptureState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/pages/NamedPlaceholders.hpp"
#include "ui/pages/settings/SettingsDictationRules.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

std::string microphoneText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// Fills a single placeholder; the name passed must match the one used in the catalog's text, in
// each language.
std::string filledMicrophoneText(std::string_view key, std::string const& name, std::string const& value)
{
    return fillingNamedPlaceholders(microphoneText(key), { { name, value } });
}

ui::View fallbackCaption(std::string text)
{
    return ui::text(std::move(text))
        .font(ui::Font::forStyle(ui::TextStyle::caption))
        .foreground(DesignSystem::secondaryText.resolved());
}

// The sign of the step decides the arrow, the texts and the id, so -1 gives an "up" button and +1
// a "down" one. A move that is not allowed disables the button instead of removing it, which keeps
// the rows aligned.
ui::View microphoneMoveButton(std::shared_ptr<LumoraModel> const& model, std::string const& deviceID,
    std::string const& deviceName, std::int64_t by, bool enabled)
{
    bool const up = by < 0;
    auto const label = up ? "settings.microphones.moveUpDevice" : "settings.microphones.moveDownDevice";
    auto const help = up ? "settings.microphones.moveUpDeviceHelp" : "settings.microphones.moveDownDeviceHelp";
    // The press names the device by its id, copied into the closure, so it still moves the right
    // microphone if the order has changed since the row was drawn.
    return ui::button(ui::symbol(up ? "chevron.up" : "chevron.down"),
        [model, deviceID, by] { model->capture().moveMicrophone(deviceID, by); })
        .buttonStyle(ui::ButtonStyle::borderless)
        .disabled(!enabled)
        .accessibilityLabel(filledMicrophoneText(label, "device", deviceName))
        .help(filledMicrophoneText(help, "device", deviceName))
        .id(up ? "up" : "down");
}

// The index is both shown to the user and tested against the limits, so it has to be counted the
// same way as the order count passed in. The "up" and "down" ids repeat in each row and are told
// apart by the id the caller puts on the row.
ui::View fallbackRowView(
    std::shared_ptr<LumoraModel> const& model, SettingsDictationRules::FallbackRow const& row, std::size_t orderCount)
{
    auto const& device = row.device;
    return ui::row(
        { ui::symbol("mic").foreground(DesignSystem::secondaryText.resolved()).accessibilityHidden(),
            ui::column({ ui::text(device.name),
                           fallbackCaption(filledMicrophoneText(
                               "settings.microphones.fallback", "index", std::to_string(row.index))) },
                ui::HAlign::leading, 2),
            ui::spacer(),
            microphoneMoveButton(model, device.id, device.name, -1, SettingsDictationRules::canMoveUp(row.index)),
            microphoneMoveButton(
                model, device.id, device.name, +1, SettingsDictationRules::canMoveDown(row.index, orderCount)) },
        ui::VAlign::center, 8)
        .padding({ 4, 0, 4, 0 });
}

} // namespace

ui::View MicrophoneFallbackPanel::body() const
{
    auto model = ui::environmentObject<LumoraModel>();
    auto const& capture = model->capture();
    std::vector<ui::View> content;
    // Without devices the rows give way to an empty notice, but the active line and the refresh
    // button below are still added, so the user can look again after connecting one.
    if (capture.microphoneDevices->empty()) {
        content.push_back(ui::View(InlineEmpty { "mic.slash", microphoneText("settings.microphones.emptyTitle"),
                                       microphoneText("settings.microphones.emptyDetail"), std::nullopt, nullptr })
                              .id("microphones-empty"));
    } else {
        auto const& order = *capture.microphoneOrder;
        auto const rows = SettingsDictationRules::fallbackRows(order, *capture.microphoneDevices);
        // Devices are present but none of them yields a fallback row; a caption says so instead of
        // leaving a gap.
        if (rows.empty())
            content.push_back(
                fallbackCaption(microphoneText("settings.microphones.fallbackNone")).id("microphones-none"));
        // The limit for moving down is the length of the whole order, not the number of rows
        // drawn, since the two can differ.
        for (auto const& row : rows)
            content.push_back(fallbackRowView(model, row, order.size()).id("fallback-" + row.device.id));
    }
    // With no active name reported, the line names the macOS default instead.
    auto const activeName = capture.activeMicrophoneName->value_or(microphoneText("settings.microphones.macosDefault"));
    content.push_back(AdaptiveActionLine {
        [activeName] {
            return fallbackCaption(filledMicrophoneText("settings.microphones.active", "name", activeName))
                .id("microphones-active");
        },
        [model] {
            return ui::button(microphoneText("settings.microphones.refresh"), [model] {
                model->capture().refreshMicrophones();
            }).id("microphones-refresh");
        } });
    SettingsGroup group;
    group.title = microphoneText("settings.microphones.fallbackTitle");
    group.subtitle = microphoneText("settings.microphones.fallbackSubtitle");
    group.spacing = 12;
    group.content = std::move(content);
    return group;
}

} // namespace lumora
