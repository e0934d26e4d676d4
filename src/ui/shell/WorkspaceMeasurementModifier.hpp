#pragma once

#include <memory>

#include "platform/ui/Environment.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "system/WorkspaceSizeClass.hpp"

namespace lumora {

namespace env {
// The measured page area, for the pages to choose columns and compact variants; written only by the measurement.
inline ui::EnvironmentKey<WorkspaceMetrics> const workspaceMetrics { kInitialWorkspaceMetrics };
} // namespace env

// Inside a body: the metrics of the workspace the view is drawn in.
inline WorkspaceMetrics const& workspaceMetrics() { return ui::environment(env::workspaceMetrics); }

// Measures the room the content is given and publishes it, with its size class, to everything inside. An empty
// measurement (as before the window is first laid out) and an unchanged one publish nothing, so the readers are not
// drawn again. The content is drawn in the room it was measured in, so a new size takes one render, not a
// measurement and then a render for what it published.
struct WorkspaceMeasurementModifier {
    ui::View content;
    // What was published last; not observed: a new measurement draws the content again by itself.
    ui::State<std::shared_ptr<WorkspaceMetrics>> metrics = std::make_shared<WorkspaceMetrics>(kInitialWorkspaceMetrics);

    ui::View body() const;
};

} // namespace lumora
