/*
 * Tells records about other applications from those about this one, and filters a list down to the
 * former. A match on the identifier or on the name is enough to be excluded, so a record with no
 * identifier is still judged by its name.
 */
#include "insertion/InsertionDiagnostic.hpp"

#include <algorithm>

#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    return text::compareInsensitive(a, b, text::Folding::caseOnly) == 0;
}

} // namespace

bool InsertionDiagnostic::isExternalApplication(
    std::string_view name, std::optional<std::string> const& bundleIdentifier)
{
    if (bundleIdentifier && *bundleIdentifier == builtInBundleIdentifier) {
        return false;
    }
    // "LUMORA" is excluded, while "Lumora Notes" counts as external.
    return !sameIgnoringCase(name, "Orvalin") && !sameIgnoringCase(name, "Lumora");
}

std::vector<InsertionDiagnostic> InsertionDiagnostic::excludingOwnApplication(
    std::vector<InsertionDiagnostic> diagnostics)
{
    std::erase_if(diagnostics, [](InsertionDiagnostic const& diagnostic) {
        return !isExternalApplication(diagnostic.application.name, diagnostic.application.bundleIdentifier);
    });
    return diagnostics;
}

} // namespace lumora
