/*
 * Finds, loads and keeps the interface catalog, chooses the language to read it in, and formats
 * the texts. The shared store runs its loader on the first `catalog` call, which tries the
 * candidate files in order and keeps the first usable one. `uiLanguageCode` consults the
 * process-wide override before any locale. `localizedText` joins lookup and formatting, but uses
 * the language it is given and does not read the override itself.
 */
#include "app/LocalizedCatalogStore.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"

namespace lumora {
namespace fs = std::filesystem;

namespace {

constexpr char const* catalogFileName = "i18n-keys.json";

// The resources of the source tree this file was built from (it lives in src/app/), for runs from a build folder.
// A build folder inside the source tree names this file relative to itself: that path is resolved against the
// executable's folder and each of its ancestors, and kept where the file is found.
std::optional<fs::path> sourceTreeResources(std::optional<fs::path> const& executableFolder)
{
    fs::path const file(__FILE__);
    // Three steps up from the file: /p/src/app/LocalizedCatalogStore.cpp gives /p, hence
    // /p/resources.
    auto const resources
        = [](fs::path const& source) { return source.parent_path().parent_path().parent_path() / "resources"; };
    if (file.is_absolute()) {
        return resources(file);
    }
    // With "../src/app/LocalizedCatalogStore.cpp" and an executable in /p/build/bin, the first try
    // is /p/build/src/app, the next /p/src/app, which gives /p/resources. The loop ends at the
    // root, which has no relative part, and never starts when the folder is unknown.
    for (auto folder = executableFolder.value_or(fs::path()); folder.has_relative_path();
         folder = folder.parent_path()) {
        std::error_code error;
        if (auto const source = (folder / file).lexically_normal(); fs::is_regular_file(source, error)) {
            return resources(source);
        }
    }
    return std::nullopt;
}

std::optional<fs::path> executableFolder()
{
    std::error_code error;
    auto const executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return executable.parent_path();
}

} // namespace

LocalizedCatalogStore::LocalizedCatalogStore(Loader loader)
    : loader_(std::move(loader))
{
}

LocalizedCatalogStore& LocalizedCatalogStore::shared()
{
    // Only the lambda is stored here; no file is searched for until the first `catalog` call.
    static LocalizedCatalogStore store([] { return loadFirst(candidateFiles(executableFolder())); });
    return store;
}

LocalizedCatalog::Entries const& LocalizedCatalogStore::catalog()
{
    // If the loader throws, the flag stays unset and the next call tries again. An empty result
    // counts as loaded and is kept for the life of the store. The loader must not call `catalog`
    // on the same store, as it would wait for itself.
    std::call_once(loadOnce_, [this] { loaded_ = loader_(); });
    return loaded_;
}

std::vector<fs::path> LocalizedCatalogStore::candidateFiles(std::optional<fs::path> executableFolder)
{
    std::vector<fs::path> folders;
    if (executableFolder) {
        folders.push_back(*executableFolder);
        folders.push_back(*executableFolder / "resources");
        folders.push_back(executableFolder->parent_path() / "resources");
        folders.push_back(executableFolder->parent_path() / "share" / "lumora");
    }
    if (auto resources = sourceTreeResources(executableFolder)) {
        folders.push_back(std::move(*resources));
    }

    std::vector<fs::path> files;
    for (auto const& folder : folders) {
        // Normalised so that equal places compare equal: for an executable in /p/build and a
        // source tree at /p, the folder beside it and the source tree's are both /p/resources,
        // listed once at its earlier rank.
        auto const file = (folder / catalogFileName).lexically_normal();
        if (std::find(files.begin(), files.end(), file) == files.end()) {
            files.push_back(file);
        }
    }
    return files;
}

LocalizedCatalog::Entries LocalizedCatalogStore::loadFirst(std::vector<fs::path> const& candidates)
{
    for (auto const& candidate : candidates) {
        try {
            auto const bytes = files::readFileIfPresent(candidate);
            if (!bytes) {
                continue;
            }
            auto entries = LocalizedCatalog::parse(
                std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()));
            // A file that is read but does not parse is passed over too, so a later candidate can
            // still serve.
            if (entries) {
                return std::move(*entries);
            }
        } catch (files::FileError const&) {
            // An unreadable candidate counts as absent: a missing catalog shows keys, never fails.
        }
    }
    // With no entries at all, `LocalizedCatalog::text` returns each key unchanged.
    return {};
}

LanguageOverrideBox& LanguageOverrideBox::shared()
{
    static LanguageOverrideBox box;
    return box;
}

std::optional<std::string> LanguageOverrideBox::stored() const
{
    // The value is returned as a copy made under the lock, so a caller never holds a reference
    // that `setStored` could change.
    std::lock_guard lock(mutex_);
    return stored_;
}

void LanguageOverrideBox::setStored(std::optional<std::string> language)
{
    std::lock_guard lock(mutex_);
    stored_ = std::move(language);
}

std::string uiLanguageCode(std::optional<std::string_view> localeIdentifier)
{
    if (auto override = LanguageOverrideBox::shared().stored()) {
        return *override;
    }
    if (localeIdentifier) {
        if (auto code = text::languageCode(*localeIdentifier)) {
            return *code;
        }
    }
    return "en";
}

std::string uiLanguageCode(text::EnvironmentLookup const& environment)
{
    // Tested before the locale is read, since the "fr" return below would otherwise win over an
    // override when the environment names no language.
    if (auto override = LanguageOverrideBox::shared().stored()) {
        return *override;
    }
    auto const locale = text::currentLocaleTag(environment);
    if (!locale) {
        // English catalog texts beside the French texts written in the code would mix two languages in one menu.
        return "fr";
    }
    return uiLanguageCode(std::optional<std::string_view>(*locale));
}

// Makes a single pass over the format and never rescans inserted arguments, so a percent sign
// inside an argument stays literal. Numbered placeholders do not advance the counter of the plain
// ones: "%2$@ %@" with "a" and "b" gives "b a".
std::string formatCatalogText(std::string_view format, std::vector<std::string> const& arguments)
{
    std::string result;
    std::size_t nextArgument = 0;
    std::size_t index = 0;
    auto const argument = [&](std::size_t position) -> std::string const* {
        return position < arguments.size() ? &arguments[position] : nullptr;
    };
    while (index < format.size()) {
        auto const percent = format.find('%', index);
        // When no percent sign is left, the huge count is cut to the remaining length by `substr`,
        // so the tail is copied before the loop stops.
        result.append(format.substr(index, percent - index));
        if (percent == std::string_view::npos) {
            break;
        }
        auto const rest = format.substr(percent + 1);
        if (rest.starts_with('%')) {
            result.push_back('%');
            index = percent + 2;
        } else if (rest.starts_with('@')) {
            // The counter moves on even when the argument is missing.
            if (auto const* text = argument(nextArgument++)) {
                result.append(*text);
            }
            index = percent + 2;
        } else {
            std::size_t position = 0;
            auto const [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), position);
            auto const digits = static_cast<std::size_t>(end - rest.data());
            // For "%1$@", one digit is read, argument 0 is inserted and the index moves four
            // characters on. Position 0, a number too large for the type, or another ending such
            // as "%5d" is no placeholder: the percent sign is kept and the rest is copied as plain
            // text.
            if (error == std::errc {} && position > 0 && rest.substr(digits).starts_with("$@")) {
                if (auto const* text = argument(position - 1)) {
                    result.append(*text);
                }
                index = percent + 1 + digits + 2;
            } else {
                result.push_back('%');
                index = percent + 1;
            }
        }
    }
    return result;
}

std::string localizedText(std::string_view key, std::string_view language, std::vector<std::string> const& arguments)
{
    auto const text = LocalizedCatalog::text(key, language, LocalizedCatalogStore::shared().catalog());
    return formatCatalogText(text, arguments);
}

} // namespace lumora
