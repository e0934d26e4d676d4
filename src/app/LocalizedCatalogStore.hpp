#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/LocalizedCatalog.hpp"
#include "platform/text/Locale.hpp"

namespace lumora {

// Loads the catalog once, on the first lookup, and keeps it. Safe from any thread: concurrent first
// callers wait for the one load; the kept entries are immutable and read without a lock afterwards.
class LocalizedCatalogStore {
public:
    using Loader = std::function<LocalizedCatalog::Entries()>;

    explicit LocalizedCatalogStore(Loader loader);

    // The process-wide store, searching candidateFiles() of this executable.
    static LocalizedCatalogStore& shared();

    LocalizedCatalog::Entries const& catalog();

    // Where the application looks for "i18n-keys.json", in order and without repeats: the executable's
    // folder, its "resources" folder, the "resources" folder beside it, the installed share folder
    // ("../share/lumora"), then the resources of the source tree holding the build folder (runs from a build).
    static std::vector<std::filesystem::path> candidateFiles(std::optional<std::filesystem::path> executableFolder);
    // The entries of the first candidate that exists, reads and parses to a non-empty catalog; empty otherwise.
    static LocalizedCatalog::Entries loadFirst(std::vector<std::filesystem::path> const& candidates);

private:
    Loader loader_;
    std::once_flag loadOnce_; // guards: loaded_ (written once, then read-only)
    LocalizedCatalog::Entries loaded_;
};

// The language every lookup uses in place of the locale's, when set. The application never sets it.
class LanguageOverrideBox {
public:
    static LanguageOverrideBox& shared();
    std::optional<std::string> stored() const;
    void setStored(std::optional<std::string> language);

private:
    mutable std::mutex mutex_; // guards: stored_
    std::optional<std::string> stored_;
};

// The language code to look texts up with: the override, else the locale's language, else "en".
std::string uiLanguageCode(std::optional<std::string_view> localeIdentifier);
// Same, for the locale of messages that the environment names (LC_ALL, LC_MESSAGES, LANG). A locale that names no
// language (C, POSIX, none) gives "fr", the language the interface is written in.
std::string uiLanguageCode(text::EnvironmentLookup const& environment = text::processEnvironment());

// Looks `key` up in the shared catalog and fills its "%@" / "%1$@" placeholders with `arguments`.
std::string localizedText(
    std::string_view key, std::string_view language, std::vector<std::string> const& arguments = {});
// The formatting step alone: "%@" takes the next argument, "%n$@" the n-th, "%%" is a percent sign;
// a placeholder without a matching argument is left empty.
std::string formatCatalogText(std::string_view format, std::vector<std::string> const& arguments);

} // namespace lumora
