/*
 * Reads an application's information dictionary from either of two sources into one JSON object,
 * and locates the desktop entry that describes a running application. A folder's dictionary is
 * parsed as it stands, while a desktop entry is first read into key and value pairs, then
 * translated to the dictionary's keys. The same line reader serves the search, which looks for a
 * declared window class. The data folders come from the environment in order of precedence, and
 * the search keeps that order. Unreadable or malformed input gives nothing rather than an
 * exception from the parser.
 */
#include "platform/appkit/ApplicationBundle.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

namespace lumora::appkit {
namespace {

// Both the key written for a desktop entry's category and the test that one has already been
// chosen.
constexpr char const* categoryTypeKey = "LSApplicationCategoryType";

// Main freedesktop categories and the declared type the desktop's own bundles would carry for them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> mainCategoryTypes { {
    { "Development", "public.app-category.developer-tools" },
    { "Office", "public.app-category.productivity" },
    { "Network", "public.app-category.social-networking" },
    { "Chat", "public.app-category.social-networking" },
    { "InstantMessaging", "public.app-category.social-networking" },
    { "Education", "public.app-category.education" },
    { "Game", "public.app-category.games" },
    { "Graphics", "public.app-category.graphics-design" },
    { "AudioVideo", "public.app-category.entertainment" },
    { "Science", "public.app-category.reference" },
    { "Utility", "public.app-category.utilities" },
} };

// Changes only A to Z, whatever the locale, so the bytes of accented UTF-8 letters pass through
// untouched and compare exactly.
std::string lowercasedAscii(std::string_view text)
{
    std::string lower(text);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// The keys of the "[Desktop Entry]" group; nothing when the file cannot be read or has no such group.
std::optional<std::vector<std::pair<std::string, std::string>>> desktopEntryKeys(std::filesystem::path const& path)
{
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> keys;
    bool inEntry = false;
    // Kept apart from inEntry so that a group present but without keys gives an empty list, not
    // nothing.
    bool sawEntry = false;
    std::string line;
    while (std::getline(file, line)) {
        // Any other header, such as "[Desktop Action New]", closes the group, so that its own Name
        // does not replace the application's.
        if (line.starts_with('[')) {
            inEntry = line == "[Desktop Entry]";
            sawEntry = sawEntry || inEntry;
            continue;
        }
        auto const equals = line.find('=');
        // Blank lines have no equals sign and are dropped here too. Splitting at the first one
        // leaves later equals signs in the value.
        if (!inEntry || line.starts_with('#') || equals == std::string::npos) {
            continue;
        }
        auto key = line.substr(0, equals);
        // Spaces around the equals sign are dropped: "Name = Editor" gives "Name" and "Editor".
        // Spaces at the end of the value stay.
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        auto value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ') {
            value.erase(value.begin());
        }
        // Repeated keys are all kept, in file order; the callers decide which one counts.
        keys.emplace_back(std::move(key), std::move(value));
    }
    if (!sawEntry) {
        return std::nullopt;
    }
    return keys;
}

// Keys must match exactly, so a translated "Name[fr]" is left out. With a repeated Name the last
// one wins, whereas the category keeps the first match.
std::optional<nlohmann::json> desktopEntryInfo(std::filesystem::path const& path)
{
    auto const keys = desktopEntryKeys(path);
    if (!keys) {
        return std::nullopt;
    }
    auto info = nlohmann::json::object();
    for (auto const& [key, value] : *keys) {
        if (key == "Name" || key == "StartupWMClass") {
            info[key == "Name" ? "CFBundleName" : "StartupWMClass"] = value;
        } else if (key == "Categories") {
            // The first main category listed decides, as a menu would file the entry.
            std::istringstream categories(value);
            std::string category;
            // For "Qt;Graphics;Office;", Qt is in no table row, Graphics sets the graphics-design
            // type, and the loop stops before Office is looked up. When nothing matches, the key
            // stays absent.
            while (std::getline(categories, category, ';') && !info.contains(categoryTypeKey)) {
                for (auto const& [name, type] : mainCategoryTypes) {
                    if (category == name) {
                        info[categoryTypeKey] = std::string(type);
                    }
                }
            }
        }
    }
    return info;
}

} // namespace

ApplicationBundle::ApplicationBundle(nlohmann::json info)
    : info_(std::move(info))
{
}

std::optional<ApplicationBundle> ApplicationBundle::open(std::filesystem::path const& address)
{
    std::error_code error;
    // The error code keeps a missing or inaccessible address from throwing; it counts as no folder
    // and goes on to the extension test.
    if (std::filesystem::is_directory(address, error)) {
        std::ifstream file(address / "Info.json");
        if (!file) {
            return std::nullopt;
        }
        // With exceptions turned off, malformed text yields a discarded value, which is no object
        // either, so the next test covers both bad syntax and a top-level array or number.
        auto info = nlohmann::json::parse(file, nullptr, false);
        if (!info.is_object()) {
            return std::nullopt;
        }
        return ApplicationBundle(std::move(info));
    }
    if (address.extension() != ".desktop") {
        return std::nullopt;
    }
    auto info = desktopEntryInfo(address);
    if (!info) {
        return std::nullopt;
    }
    return ApplicationBundle(std::move(*info));
}

// Relies on open() having let only JSON objects through. The result is a copy, and a key holding
// JSON null is still found, unlike an absent one.
std::optional<nlohmann::json> ApplicationBundle::infoValue(std::string_view key) const
{
    auto const found = info_.find(key);
    if (found == info_.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<std::filesystem::path> findDesktopEntry(
    std::string_view className, std::span<std::filesystem::path const> dataFolders)
{
    // An empty class would otherwise equal an entry whose StartupWMClass is empty.
    if (className.empty()) {
        return std::nullopt;
    }
    auto const wanted = lowercasedAscii(className);
    for (auto const& folder : dataFolders) {
        auto const applications = folder / "applications";
        std::error_code error;
        std::filesystem::directory_iterator entries(applications, error);
        // A data folder without a readable "applications" folder is passed over, and the search
        // goes on with the next.
        if (error) {
            continue;
        }
        // The first entry seen that declares the class, held back because a file named after it
        // may still come later in the same folder and takes precedence.
        std::optional<std::filesystem::path> declaring;
        for (auto const& entry : entries) {
            auto const& path = entry.path();
            if (path.extension() != ".desktop") {
                continue;
            }
            if (lowercasedAscii(path.stem().string()) == wanted) {
                return path;
            }
            // Once a candidate is held, the remaining files are judged by name alone and no longer
            // read.
            if (!declaring) {
                if (auto const keys = desktopEntryKeys(path)) {
                    for (auto const& [key, value] : *keys) {
                        if (key == "StartupWMClass" && lowercasedAscii(value) == wanted) {
                            declaring = path;
                        }
                    }
                }
            }
        }
        // Decided per folder: a declaring entry here beats an entry named after the class in a
        // later folder.
        if (declaring) {
            return declaring;
        }
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> desktopDataFolders()
{
    std::vector<std::filesystem::path> folders;
    auto const* dataHome = std::getenv("XDG_DATA_HOME");
    auto const* home = std::getenv("HOME");
    // A relative path counts as unset, so the home folder's default is used instead.
    if (dataHome != nullptr && *dataHome == '/') {
        folders.emplace_back(dataHome);
    } else if (home != nullptr && *home == '/') {
        folders.push_back(std::filesystem::path(home) / ".local" / "share");
    }
    auto const* dataDirs = std::getenv("XDG_DATA_DIRS");
    // An empty variable gets the default list, as an unset one does.
    std::istringstream dirs(dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Relative and empty pieces are dropped: "/opt/share::share" leaves only "/opt/share".
        if (dir.starts_with('/')) {
            folders.emplace_back(dir);
        }
    }
    return folders;
}

} // namespace lumora::appkit
