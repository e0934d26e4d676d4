#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The application's identity and information dictionary, from resources/Info.json. A value,
// immutable once built: tests build one directly; the application loads it once at start-up.
class BundleInfo {
public:
    // Keys of the information dictionary read by the accessors.
    static constexpr char const* identifierKey = "BundleIdentifier";
    static constexpr char const* shortVersionKey = "BundleShortVersion";
    static constexpr char const* buildVersionKey = "BundleVersion";

    // `information` must be a JSON object; the identity keys are filled in from the first three arguments.
    BundleInfo(std::string identifier, std::string shortVersion, std::string buildVersion,
        nlohmann::json information = nlohmann::json::object());

    // Throws BundleError: notFound, unreadable, or malformed (not an object, or an identity key
    // missing or not a text).
    static BundleInfo load(std::filesystem::path const& path);

    // Where Info.json is looked for: the resources beside the running executable (ApplicationBundle), never the
    // source tree, HOME or the working directory.
    static std::vector<std::filesystem::path> searchPaths();
    // Loads the first found; BundleError(notFound) lists the places searched.
    static BundleInfo loadDefault();

    std::string const& identifier() const { return identifier_; }
    std::string const& shortVersion() const { return shortVersion_; }
    std::string const& buildVersion() const { return buildVersion_; }
    nlohmann::json const& information() const { return information_; }

    // Nothing when the key is absent (or, for the typed reads, holds another type).
    nlohmann::json const* valueForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;

private:
    std::string identifier_;
    std::string shortVersion_;
    std::string buildVersion_;
    nlohmann::json information_;
};

} // namespace lumora
