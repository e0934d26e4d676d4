#pragma once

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

// The size the measuring background reports: a child's size replaces the one gathered so far unless it is zero.
inline ui::PreferenceKey<ui::Size> const workspaceSizePreference { {}, [](ui::Size& accumulated, ui::Size const& next) {
                                                                      if (next.width != 0 || next.height != 0)
                                                                          accumulated = next;
                                                                  } };

// Inside a body: the metrics of the workspace the view is drawn in.
inline WorkspaceMetrics const& workspaceMetrics() { return ui::environment(env::workspaceMetrics); }

// Measures the content's frame and publishes it, with its size class, to everything inside. An empty measurement
// (as while the window is laid out) and an unchanged one publish nothing, so the readers are not drawn again.
struct WorkspaceMeasurementModifier {
    ui::View content;
    ui::State<WorkspaceMetrics> metrics = kInitialWorkspaceMetrics;

    ui::View body() const;
};

} // namespace lumora
