#include "system/GlobeKeyCalloutContent.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

std::string globeKeyText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

} // namespace

GlobeKeyCalloutContent globeKeyCalloutContent(
    bool accessibilityGranted, bool functionKeyAvailable, FunctionKeyStandIn standIn)
{
    bool const rightControl = standIn == FunctionKeyStandIn::rightControl;
    GlobeKeyCalloutContent content;
    // The icon follows the tap alone.
    content.symbolName = functionKeyAvailable ? "info.circle" : "exclamationmark.triangle";
    content.warning = !functionKeyAvailable;
    // Tested before the rest because the later texts assume the grant. Here functionKeyAvailable
    // affects only the icon and the warning: false, false and rightControl give the triangle, the
    // warning, the rightControlMissingAccessibility summary and one paragraph.
    if (!accessibilityGranted) {
        content.summaryKey = rightControl ? "globeKey.summary.rightControlMissingAccessibility"
                                          : "globeKey.summary.missingAccessibility";
        content.details.emplace_back(globeKeyText("globeKey.detail.missingAccessibility"));
        content.buttonTitle = globeKeyText("globeKey.button.allowAccessibility");
        content.buttonHint = globeKeyText("globeKey.button.allowAccessibilityHint");
        content.action = GlobeKeyCalloutContent::Action::requestAccessibility;
        return content;
    }
    content.action = GlobeKeyCalloutContent::Action::none;
    if (rightControl) {
        // The one case with two paragraphs; their order here is the order on screen.
        if (functionKeyAvailable) {
            content.summaryKey = "globeKey.summary.rightControl";
            content.details.emplace_back(globeKeyText("globeKey.detail.rightControl"));
            content.details.emplace_back(globeKeyText("globeKey.detail.rightControlShared"));
        } else {
            content.summaryKey = "globeKey.summary.rightControlUnavailable";
            content.details.emplace_back(globeKeyText("globeKey.detail.rightControlUnavailable"));
        }
        return content;
    }
    if (functionKeyAvailable) {
        content.summaryKey = "globeKey.summary.conflict";
        content.details.emplace_back(globeKeyText("globeKey.detail.simulated"));
    } else {
        content.summaryKey = "globeKey.summary.tapUnavailable";
        content.details.emplace_back(globeKeyText("globeKey.detail.simulatedUnavailable"));
    }
    return content;
}

} // namespace lumora
