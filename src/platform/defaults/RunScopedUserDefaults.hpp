#pragma once

#include "platform/defaults/UserDefaults.hpp"

#include <map>
#include <memory>
#include <mutex>

namespace lumora {

// The saved defaults with some keys given for this run only, as whoever started the application asked: those keys
// read their run value, and a change to one of them lasts until the process ends, never reaching the saved store.
// Every other key is the saved store's. Same rules as the other stores.
class RunScopedUserDefaults final : public UserDefaults {
public:
    // `managed` is the administrator's values, as the saved store was given them.
    RunScopedUserDefaults(
        std::unique_ptr<UserDefaults> saved, DefaultsValue::Dictionary runValues, ManagedDefaults managed = {});

    UserDefaults& saved() { return *saved_; }

protected:
    std::optional<DefaultsValue> storedValue(std::string_view key) const override;
    void store(std::string const& key, std::optional<DefaultsValue> value) override;

private:
    std::unique_ptr<UserDefaults> const saved_;
    mutable std::mutex mutex_; // guards: runValues_
    // A key present here belongs to the run; an absent optional is a run key removed for the rest of the run.
    std::map<std::string, std::optional<DefaultsValue>, std::less<>> runValues_;
};

} // namespace lumora
