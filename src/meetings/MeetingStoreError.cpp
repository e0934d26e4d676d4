/*
 * Builds the localized texts for failures of the meeting library's files. The store's own errors
 * get their text when they are made, through the factory functions; a file-system error gets its
 * text only when describeMeetingStoreFailure is asked, from its kind and the name of the file.
 * Both ways end in storeText, which reads the interface language at each call, so an error already
 * built keeps the language of that moment.
 */
#include "meetings/MeetingStoreError.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingEncodingError.hpp"
#include "platform/files/FileError.hpp"

namespace lumora {
namespace {

std::string storeText(std::string_view key, std::vector<std::string> const& arguments = {})
{
    return localizedText(key, uiLanguageCode(), arguments);
}

// The switch has no default: a kind without a case of its own leaves it and gets the general text
// after it.
std::string fileErrorText(files::FileError::Kind kind)
{
    using Kind = files::FileError::Kind;
    switch (kind) {
    case Kind::notFound:
        return storeText("meetings.storeError.file.notFound");
    case Kind::permissionDenied:
        return storeText("meetings.storeError.file.permissionDenied");
    case Kind::noSpace:
        return storeText("meetings.storeError.file.noSpace");
    case Kind::alreadyExists:
        return storeText("meetings.storeError.file.alreadyExists");
    case Kind::notADirectory:
        return storeText("meetings.storeError.file.notADirectory");
    case Kind::isADirectory:
        return storeText("meetings.storeError.file.isADirectory");
    case Kind::readOnlyFileSystem:
        return storeText("meetings.storeError.file.readOnlyFileSystem");
    case Kind::invalidPath:
        return storeText("meetings.storeError.file.invalidPath");
    case Kind::ioError:
        return storeText("meetings.storeError.file.ioError");
    case Kind::notARegularFile:
        return storeText("meetings.storeError.file.notARegularFile");
    case Kind::danglingLink:
        return storeText("meetings.storeError.file.danglingLink");
    }
    return storeText("meetings.storeError.file.other");
}

} // namespace

// Equality compares only the kind and the found version, so two errors whose texts are in
// different languages can still be equal.
MeetingStoreError::MeetingStoreError(Kind kind, std::string const& description, std::int64_t found)
    : std::runtime_error(description)
    , kind_(kind)
    , found_(found)
{
}

MeetingStoreError MeetingStoreError::unsupportedVersion(std::int64_t found)
{
    // The arguments go in the order found, lowest, highest: a document of version 2 passes "2",
    // "1" and "1".
    return MeetingStoreError(Kind::unsupportedVersion,
        storeText("meetings.storeError.unsupportedVersion",
            { std::to_string(found), std::to_string(lowestSupportedVersion), std::to_string(highestSupportedVersion) }),
        found);
}

MeetingStoreError MeetingStoreError::corrupted()
{
    return MeetingStoreError(Kind::corrupted, storeText("meetings.storeError.corrupted"), 0);
}

MeetingStoreError MeetingStoreError::consentMissing()
{
    return MeetingStoreError(Kind::consentMissing, storeText("meetings.storeError.consentMissing"), 0);
}

std::string describeMeetingStoreFailure(std::exception const& error)
{
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so each type
    // can be tried in turn.
    if (dynamic_cast<MeetingStoreError const*>(&error) || dynamic_cast<MeetingEncodingError const*>(&error)) {
        return error.what();
    }
    if (auto const* fileError = dynamic_cast<files::FileError const*>(&error)) {
        // Only the last part of the path is shown, never the folders. A path that is empty or ends
        // in a separator has no file name and takes the unnamed text.
        auto const name = fileError->path().filename().string();
        return name.empty() ? storeText("meetings.storeError.fileFailureUnnamed", { fileErrorText(fileError->kind()) })
                            : storeText("meetings.storeError.fileFailure", { fileErrorText(fileError->kind()), name });
    }
    return storeText("meetings.storeError.unexpected");
}

} // namespace lumora
