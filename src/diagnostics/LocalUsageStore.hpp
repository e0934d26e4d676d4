#pragma once

#include <string>

namespace lumora {

class UserDefaults;

// Where the local usage events are kept: one user-defaults key. Building it reads nothing.
// Reading and writing the events come with the usage-analytics work.
class LocalUsageStore {
public:
    static constexpr char const* defaultKey = "lumora.local-usage-events";

    explicit LocalUsageStore(UserDefaults& defaults, std::string key = defaultKey)
        : defaults_(&defaults)
        , key_(std::move(key))
    {
    }

    UserDefaults& defaults() const { return *defaults_; }
    std::string const& key() const { return key_; }

private:
    UserDefaults* defaults_;
    std::string key_;
};

} // namespace lumora
