#include "platform/defaults/RunScopedUserDefaults.hpp"

namespace lumora {

RunScopedUserDefaults::RunScopedUserDefaults(
    std::unique_ptr<UserDefaults> saved, DefaultsValue::Dictionary runValues, ManagedDefaults managed)
    : UserDefaults(std::move(managed))
    , saved_(std::move(saved))
{
    for (auto& [key, value] : runValues) {
        runValues_.emplace(key, std::move(value));
    }
}

std::optional<DefaultsValue> RunScopedUserDefaults::storedValue(std::string_view key) const
{
    {
        std::lock_guard lock(mutex_);
        if (auto found = runValues_.find(key); found != runValues_.end()) {
            return found->second;
        }
    }
    return saved_->lookup(key);
}

void RunScopedUserDefaults::store(std::string const& key, std::optional<DefaultsValue> value)
{
    {
        std::lock_guard lock(mutex_);
        if (auto found = runValues_.find(key); found != runValues_.end()) {
            found->second = std::move(value);
            return;
        }
    }
    if (value) {
        saved_->set(key, std::move(*value));
    } else {
        saved_->remove(key);
    }
}

} // namespace lumora
