#pragma once

#include "runtime/Clock.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>

namespace lumora::accountservice {

// The local account service's accounts and live tokens, kept in one owner-only JSON file (folder 0700, file 0600),
// replaced atomically on every save. May be used from any thread; saves are the caller's to serialise.
class AccountsFile {
public:
    struct Loaded {
        std::optional<nlohmann::json> document; // nothing for an absent or damaged file
        std::optional<std::filesystem::path> setAside; // where a damaged file went
    };

    explicit AccountsFile(std::filesystem::path path, Clock const& clock = SystemClock::shared());

    std::filesystem::path const& path() const { return path_; }

    // The document, once `accept` took it without throwing. A file that is not JSON, or that `accept` refuses, is
    // set aside whole beside it ("accounts-damaged-<yyyyMMdd-HHmmss UTC>.json"), never written over, and the service
    // starts with no accounts. Throws files::FileError when the file cannot be read or set aside.
    Loaded load(std::function<void(nlohmann::json const&)> const& accept) const;

    // Throws files::FileError; the previous file is then intact.
    void save(nlohmann::json const& document) const;

private:
    std::filesystem::path const path_;
    Clock const& clock_;
};

} // namespace lumora::accountservice
