#include "platform/defaults/InMemoryUserDefaults.hpp"

namespace lumora {

InMemoryUserDefaults::InMemoryUserDefaults(ManagedDefaults managed, DefaultsValue::Dictionary initial)
    : UserDefaults(std::move(managed))
    , values_(std::move(initial))
{
}

std::optional<DefaultsValue> InMemoryUserDefaults::storedValue(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) {
        return it->second;
    }
    return std::nullopt;
}

void InMemoryUserDefaults::store(std::string const& key, std::optional<DefaultsValue> value)
{
    std::lock_guard lock(mutex_);
    if (value) {
        values_.insert_or_assign(key, std::move(*value));
    } else {
        values_.erase(key);
    }
}

} // namespace lumora
