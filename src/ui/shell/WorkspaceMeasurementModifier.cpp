/*
 * Measures the room given to the content, stores changed metrics through a shared pointer that
 * outlasts one body() call, then hands the content the stored value.
 */
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

#include "platform/ui/Views.hpp"

namespace lumora {

ui::View WorkspaceMeasurementModifier::body() const
{
    return ui::sizeReader([content = content, published = *metrics](ui::Size size) {
        if (auto next = remeasuredWorkspace(*published, size.width, size.height))
            *published = *next;
        return content.environment(env::workspaceMetrics, *published);
    });
}

} // namespace lumora
