#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::appkit {

// An application's bundle opened at its address, for reads of its information dictionary by key. Two forms: a
// folder holding "Info.json" (the dictionary as a JSON object) and, on the Linux desktop, the application's desktop
// entry, whose main category reads as the declared category type ("LSApplicationCategoryType"). Main thread only.
class ApplicationBundle {
public:
    // Nothing when the address names no readable bundle of either form.
    static std::optional<ApplicationBundle> open(std::filesystem::path const& address);

    // The dictionary's value for `key`, of whatever JSON type it holds; nothing when absent.
    std::optional<nlohmann::json> infoValue(std::string_view key) const;

private:
    explicit ApplicationBundle(nlohmann::json info);

    nlohmann::json info_;
};

// The desktop entry of a running X11 application whose window class is `className`: the first folder's
// "applications" entry named after the class (letter case ignored) or declaring it as "StartupWMClass".
std::optional<std::filesystem::path> findDesktopEntry(
    std::string_view className, std::span<std::filesystem::path const> dataFolders);

// `$XDG_DATA_HOME` (default `~/.local/share`) then each of `$XDG_DATA_DIRS` (default `/usr/local/share:/usr/share`).
std::vector<std::filesystem::path> desktopDataFolders();

} // namespace lumora::appkit
