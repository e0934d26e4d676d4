/*
 * Sorts a measured workspace into a size class and tells whether the new measurement is worth
 * publishing.
 */
#include "system/WorkspaceSizeClass.hpp"

namespace lumora {

std::optional<WorkspaceSizeClass> workspaceSizeClassFromRaw(int raw)
{
    for (auto const sizeClass : allWorkspaceSizeClasses) {
        if (rawValue(sizeClass) == raw) {
            return sizeClass;
        }
    }
    return std::nullopt;
}

WorkspaceSizeClass workspaceSizeClass(double widthPoints, double heightPoints)
{
    // Tested first, so a lack of height outweighs width: 1600 by 700 is compact, while 1500 by 720
    // is expanded.
    if (widthPoints < 1100 || heightPoints < 720) {
        return WorkspaceSizeClass::compact;
    }
    if (widthPoints >= 1500) {
        return WorkspaceSizeClass::expanded;
    }
    return WorkspaceSizeClass::regular;
}

std::optional<WorkspaceMetrics> remeasuredWorkspace(
    WorkspaceMetrics const& current, double widthPoints, double heightPoints)
{
    // Written as a negated comparison so that NaN, which compares false, is rejected too.
    if (!(widthPoints > 0) || !(heightPoints > 0)) {
        return std::nullopt;
    }
    WorkspaceMetrics const measured { widthPoints, heightPoints, workspaceSizeClass(widthPoints, heightPoints) };
    if (measured == current) {
        return std::nullopt;
    }
    return measured;
}

} // namespace lumora
