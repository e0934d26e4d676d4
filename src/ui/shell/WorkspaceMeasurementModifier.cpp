#include "ui/shell/WorkspaceMeasurementModifier.hpp"

#include "platform/ui/Color.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {

ui::View WorkspaceMeasurementModifier::body() const
{
    auto const measuring = ui::sizeReader(
        [](ui::Size size) { return ui::color(ui::Color::clear()).preference(workspaceSizePreference, size); });
    auto state = metrics;
    return content.environment(env::workspaceMetrics, *metrics)
        .background(measuring)
        .onPreferenceChange(workspaceSizePreference, std::function<void(ui::Size const&)>([state](ui::Size size) {
            if (auto next = remeasuredWorkspace(*state, size.width, size.height)) {
                state.set(*next);
            }
        }));
}

} // namespace lumora
