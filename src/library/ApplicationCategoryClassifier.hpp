#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "system/FocusedApplication.hpp"
#include "ui/pages/ApplicationCategory.hpp"

namespace lumora {

// Sorts target applications into categories: known bundle-identifier prefixes first, then the category
// type the running application's bundle declares. Answers of the second kind are remembered for the
// life of the classifier, even when the application was not running. Main actor only.
class ApplicationCategoryClassifier {
public:
    // The category type ("public.app-category.…") declared by the running application with this bundle
    // identifier (or its host when the identifier ends in ".helper"); nothing when none runs or its
    // bundle declares none.
    using CategoryTypeLookup = std::function<std::optional<std::string>(std::string const& bundleIdentifier)>;

    explicit ApplicationCategoryClassifier(CategoryTypeLookup lookup);

    // The process-wide classifier the model uses. No application tracker exists on this platform yet,
    // so its lookup finds no running application.
    static ApplicationCategoryClassifier& shared();

    ApplicationCategory classify(std::optional<FocusedApplication> const& application);

    // The category of the longest known prefix of the lower-cased identifier, if any.
    static std::optional<ApplicationCategory> knownPrefixCategory(std::string const& bundleIdentifier);

private:
    CategoryTypeLookup lookup_;
    std::map<std::string, ApplicationCategory> cache_;
};

} // namespace lumora
