/*
 * Reads the application's JSON information file, insists on three text entries and then answers
 * lookups by key. load() tells its failures apart by the kind of BundleError, and loadDefault()
 * relies on that to tell an absent file from a bad one. Lookups report a missing key or a wrong
 * type as nothing, not as an error.
 */
#include "platform/bundle/BundleInfo.hpp"

#include "platform/bundle/ApplicationBundle.hpp"
#include "platform/bundle/BundleError.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"

#include <system_error>

namespace lumora {
namespace fs = std::filesystem;

namespace {

constexpr char const* fileName = "Info.json";

std::string requiredText(nlohmann::json const& information, char const* key, fs::path const& path)
{
    // An absent entry and one that is not a text are treated alike; an empty text passes.
    auto it = information.find(key);
    if (it == information.end() || !it->is_string()) {
        throw BundleError(BundleError::Kind::malformed, path.string(), std::string("missing text \"") + key + "\"");
    }
    return it->get<std::string>();
}

} // namespace

BundleInfo::BundleInfo(
    std::string identifier, std::string shortVersion, std::string buildVersion, nlohmann::json information)
    : identifier_(std::move(identifier))
    , shortVersion_(std::move(shortVersion))
    , buildVersion_(std::move(buildVersion))
    , information_(information.is_object() ? std::move(information) : nlohmann::json::object())
{
    // Written back so that a lookup by key agrees with the fields, also when the given JSON lacked
    // them or was no object.
    information_[identifierKey] = identifier_;
    information_[shortVersionKey] = shortVersion_;
    information_[buildVersionKey] = buildVersion_;
}

BundleInfo BundleInfo::load(fs::path const& path)
{
    std::optional<files::Bytes> bytes;
    try {
        bytes = files::readFileIfPresent(path);
    } catch (files::FileError const& error) {
        // An absent file comes back as nothing, while a failed read throws; the two become
        // different kinds.
        throw BundleError(BundleError::Kind::unreadable, path.string(), error.what());
    }
    if (!bytes) {
        throw BundleError(BundleError::Kind::notFound, path.string(), {});
    }
    // With exceptions off, broken JSON gives a discarded value, which is no object, so the check
    // below catches it along with arrays and plain values.
    auto information = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!information.is_object()) {
        throw BundleError(BundleError::Kind::malformed, path.string(), "not a JSON object");
    }
    auto identifier = requiredText(information, identifierKey, path);
    auto shortVersion = requiredText(information, shortVersionKey, path);
    auto buildVersion = requiredText(information, buildVersionKey, path);
    return BundleInfo(std::move(identifier), std::move(shortVersion), std::move(buildVersion), std::move(information));
}

std::vector<fs::path> BundleInfo::searchPaths() { return { ApplicationBundle::current().resourceFolder() / fileName }; }

BundleInfo BundleInfo::loadDefault()
{
    auto const paths = searchPaths();
    std::string searched;
    for (auto const& path : paths) {
        try {
            return load(path);
        } catch (BundleError const& error) {
            // Just absence leads on to the next path; a damaged file ends the search and is
            // reported.
            if (error.kind() != BundleError::Kind::notFound) {
                throw;
            }
        }
        searched += (searched.empty() ? "" : ", ") + path.string();
    }
    throw BundleError(BundleError::Kind::notFound, searched, {});
}

nlohmann::json const* BundleInfo::valueForKey(std::string_view key) const
{
    auto it = information_.find(key);
    // Points into information_, so it is valid while this object lives and is not assigned to.
    return it == information_.end() ? nullptr : &*it;
}

std::optional<std::string> BundleInfo::stringForKey(std::string_view key) const
{
    auto const* value = valueForKey(key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::vector<std::string>> BundleInfo::stringArrayForKey(std::string_view key) const
{
    auto const* value = valueForKey(key);
    if (value == nullptr || !value->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (auto const& item : *value) {
        if (!item.is_string()) {
            // One item of another type voids the whole array: ["a", 1] gives nothing, while []
            // gives an empty list.
            return std::nullopt;
        }
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

} // namespace lumora
