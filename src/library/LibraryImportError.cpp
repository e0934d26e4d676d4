#include "library/LibraryImportError.hpp"

namespace lumora {

LibraryImportError::LibraryImportError(Kind kind, std::string const& description)
    : std::runtime_error(description)
    , kind_(kind)
{
}

LibraryImportError LibraryImportError::invalidRecord(std::string message) { return { Kind::invalidRecord, message }; }

LibraryImportError LibraryImportError::invalidEncoding()
{
    return { Kind::invalidEncoding, "Le fichier doit être encodé en UTF-8." };
}

LibraryImportError LibraryImportError::malformedCSV()
{
    return { Kind::malformedCSV, "Le fichier CSV est mal formé." };
}

LibraryImportError LibraryImportError::missingTermHeader()
{
    return { Kind::missingTermHeader, "Le CSV doit contenir une colonne « term »." };
}

} // namespace lumora
