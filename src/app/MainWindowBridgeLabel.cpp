/*
 * Builds the menu-bar label for the recording or ready state and, when it has a bridge, subscribes
 * that view to open requests.
 */
#include "app/MainWindowBridgeLabel.hpp"

#include <functional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "app/MainWindowBridge.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {

ui::View MainWindowBridgeLabel::body() const
{
    auto const dictating = localizedText("symbol.waveform.circle.fill", uiLanguageCode());
    ui::View appearance = isRecording ? ui::label(dictating, "waveform.circle.fill").accessibilityLabel(dictating)
                                      : ui::label(ui::localizedText("Orvalin"), "waveform.circle")
                                            .accessibilityLabel(localizedText("menubar.label.ready", uiLanguageCode()));
    appearance = appearance.id("menubar-label");
    // Without a bridge the label still draws but answers no requests.
    if (!bridge) {
        return appearance;
    }
    auto open = ui::environment(ui::env::openWindow);
    // The handler captures its own shared pointer, so the bridge lives as long as the handler
    // does.
    return appearance.onReceive(
        bridge->openRequested(), std::function<void()>([bridge = bridge, open] { bridge->openOrRaise(open); }));
}

} // namespace lumora
