#pragma once

#include <array>
#include <optional>

namespace lumora {

// How much room the main window's workspace has, for pages to pick a compact, regular or expanded arrangement.
// Ordered by raw value: compact < regular < expanded.
enum class WorkspaceSizeClass : int { compact = 0, regular = 1, expanded = 2 };

inline constexpr std::array allWorkspaceSizeClasses {
    WorkspaceSizeClass::compact,
    WorkspaceSizeClass::regular,
    WorkspaceSizeClass::expanded,
};

constexpr int rawValue(WorkspaceSizeClass sizeClass) { return static_cast<int>(sizeClass); }
// Nothing for a raw value that names no class.
std::optional<WorkspaceSizeClass> workspaceSizeClassFromRaw(int raw);

// The class of a measured workspace, in points.
WorkspaceSizeClass workspaceSizeClass(double widthPoints, double heightPoints);

// The measured workspace as pages receive it.
struct WorkspaceMetrics {
    double widthPoints = 0;
    double heightPoints = 0;
    WorkspaceSizeClass sizeClass = WorkspaceSizeClass::compact;

    friend bool operator==(WorkspaceMetrics const&, WorkspaceMetrics const&) = default;
};

// What views see before the workspace is first measured, and outside it (the sidebar, other windows).
inline constexpr WorkspaceMetrics kInitialWorkspaceMetrics { 1180, 780, WorkspaceSizeClass::regular };

// The metrics to publish after a new measurement: nothing when the size is empty (a side not above zero, as while
// the window is being laid out) or when nothing changed, so the pages keep what they have.
std::optional<WorkspaceMetrics> remeasuredWorkspace(
    WorkspaceMetrics const& current, double widthPoints, double heightPoints);

} // namespace lumora
