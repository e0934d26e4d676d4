#include "app/MainWindowBridgeLabel.hpp"

#include <functional>
#include <string>

#include "app/MainWindowBridge.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {

ui::View MainWindowBridgeLabel::body() const
{
    ui::View appearance = isRecording
        ? ui::label("Orvalin, dictée en cours", "waveform.circle.fill").accessibilityLabel("Orvalin, dictée en cours")
        : ui::label(ui::localizedText("Orvalin"), "waveform.circle").accessibilityLabel("Orvalin, prêt à dicter");
    appearance = appearance.id("menubar-label");
    if (!bridge) {
        return appearance;
    }
    auto open = ui::environment(ui::env::openWindow);
    return appearance.onReceive(
        bridge->openRequested(), std::function<void()>([bridge = bridge, open] { bridge->openOrRaise(open); }));
}

} // namespace lumora
