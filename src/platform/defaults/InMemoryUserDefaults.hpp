#pragma once

#include "platform/defaults/UserDefaults.hpp"

#include <mutex>

namespace lumora {

// User defaults kept in memory only, for tests and previews. Same rules as the file store.
class InMemoryUserDefaults final : public UserDefaults {
public:
    explicit InMemoryUserDefaults(ManagedDefaults managed = {}, DefaultsValue::Dictionary initial = {});

protected:
    std::optional<DefaultsValue> storedValue(std::string_view key) const override;
    void store(std::string const& key, std::optional<DefaultsValue> value) override;

private:
    mutable std::mutex mutex_; // guards: values_
    DefaultsValue::Dictionary values_;
};

} // namespace lumora
