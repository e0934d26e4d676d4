/*
 * Builds import errors through one factory per kind; the fixed kinds look up their message in the
 * interface language at the moment the error is made.
 */
#include "library/LibraryImportError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

LibraryImportError::LibraryImportError(Kind kind, std::string const& description)
    : std::runtime_error(description)
    , kind_(kind)
{
}

// The one kind whose text comes from the caller; it becomes what() unchanged, with no lookup here.
LibraryImportError LibraryImportError::invalidRecord(std::string message) { return { Kind::invalidRecord, message }; }

LibraryImportError LibraryImportError::invalidEncoding()
{
    return { Kind::invalidEncoding, localizedText("library.import.notUtf8", uiLanguageCode()) };
}

LibraryImportError LibraryImportError::malformedCSV()
{
    return { Kind::malformedCSV, localizedText("library.import.malformedCSV", uiLanguageCode()) };
}

LibraryImportError LibraryImportError::missingTermHeader()
{
    return { Kind::missingTermHeader, localizedText("library.import.missingTermHeader", uiLanguageCode()) };
}

} // namespace lumora
