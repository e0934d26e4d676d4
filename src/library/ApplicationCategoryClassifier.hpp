#pragma once

#include <map>
#include <optional>
#include <string>

#include "system/FocusedApplication.hpp"
#include "ui/pages/ApplicationCategory.hpp"

namespace lumora {

class ExternalApplicationTracker;
namespace appkit {
class RunningApplication;
}

// Sorts target applications into categories: known bundle-identifier prefixes first, then the category type the
// running application's bundle declares. Two caches live as long as the classifier: the category of each identifier
// outside the known prefixes (whichever entry point classifies it first decides), and the declared type read from
// each bundle. Main actor only.
class ApplicationCategoryClassifier {
public:
    // The process-wide classifier the model uses.
    static ApplicationCategoryClassifier& shared();

    // Classification that may read the declared type of the target's running application, which `tracker` finds
    // (none: no application is found).
    ApplicationCategory classify(
        std::optional<FocusedApplication> const& application, ExternalApplicationTracker const* tracker);
    // Classification from the identifier alone: an identifier outside the known prefixes is `other`, and stays so.
    ApplicationCategory categoryForBundleIdentifier(std::optional<std::string> const& bundleIdentifier);
    // The "LSApplicationCategoryType" string of the application's bundle. An application without an identifier,
    // address or openable bundle answers nothing and is tried again next time.
    std::optional<std::string> declaredCategoryType(appkit::RunningApplication const& application);

    // The category of the longest known prefix of the lower-cased identifier, if any.
    static std::optional<ApplicationCategory> knownCategory(std::optional<std::string> const& bundleIdentifier);

private:
    std::map<std::string, ApplicationCategory> categories_;
    std::map<std::string, std::optional<std::string>> declaredTypes_;
};

} // namespace lumora
