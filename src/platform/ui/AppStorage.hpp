#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/defaults/UserDefaults.hpp"
#include "platform/ui/Environment.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/UiError.hpp"
#include "runtime/Executor.hpp"

namespace lumora::ui {

namespace env {
// The store app-storage properties read and write, and the executor their views render on.
inline EnvironmentKey<UserDefaults*> const userDefaults { nullptr };
inline EnvironmentKey<Executor*> const mainExecutor { nullptr };
} // namespace env

namespace detail {

// The slot of an app-storage property: it watches its key so that a change made anywhere re-renders the view.
struct AppStorageBox final : StateBoxBase {
    AppStorageBox(UserDefaults& defaults, std::string key)
        : defaults(defaults)
        , key(std::move(key))
    {
    }
    ~AppStorageBox() override;
    UserDefaults& defaults;
    const std::string key;
    UserDefaults::ObserverToken token;
};

// Observers run on the thread that made the change: with `main`, the re-render is posted there unless the change
// was made on it; without, changes must come from the render thread.
std::shared_ptr<AppStorageBox> makeAppStorageBox(UserDefaults& defaults, std::string key, Executor* main);

template <class T>
concept StorableInDefaults = std::same_as<T, bool> || std::same_as<T, std::string> || std::same_as<T,
    double> || std::same_as<T, std::vector<std::string>> ||(std::integral<T> && !std::same_as<T, bool>);

template <StorableInDefaults T>
std::optional<T> readDefault(UserDefaults const& defaults, std::string_view key)
{
    if constexpr (std::same_as<T, bool>) {
        return defaults.boolForKey(key);
    } else if constexpr (std::same_as<T, std::string>) {
        return defaults.stringForKey(key);
    } else if constexpr (std::same_as<T, double>) {
        return defaults.doubleForKey(key);
    } else if constexpr (std::same_as<T, std::vector<std::string>>) {
        return defaults.stringArrayForKey(key);
    } else {
        auto stored = defaults.integerForKey(key);
        if (!stored || !std::in_range<T>(*stored))
            return std::nullopt; // a value this type cannot hold is absent
        return static_cast<T>(*stored);
    }
}

template <StorableInDefaults T>
DefaultsValue toDefault(const T& value)
{
    if constexpr (std::integral<T> && !std::same_as<T, bool>) {
        return DefaultsValue(static_cast<std::int64_t>(value));
    } else {
        return DefaultsValue(value);
    }
}

} // namespace detail

// A view property kept in the user defaults under `key`: reading gives the stored value, or the default when the
// key is absent or holds another type; setting writes it (DefaultsError when the store refuses). Inside a view
// graph the view re-renders whenever the key changes, whoever changed it.
//
// The store is the one given here, else the environment's `env::userDefaults`; it must outlive the graph.
template <detail::StorableInDefaults T>
class AppStorage {
public:
    AppStorage(std::string key, T defaultValue, UserDefaults* store = nullptr)
        : key_(std::move(key))
        , default_(std::move(defaultValue))
        , store_(store)
    {
    }
    AppStorage(AppStorage const& other)
        : key_(other.key_)
        , default_(other.default_)
        , store_(other.store_)
        , box_(other.resolved())
    {
    }
    AppStorage& operator=(AppStorage const& other)
    {
        box_ = other.resolved();
        key_ = other.key_;
        default_ = other.default_;
        store_ = other.store_;
        return *this;
    }

    std::string const& key() const { return key_; }
    T get() const { return detail::readDefault<T>(defaults(), key_).value_or(default_); }
    T operator*() const { return get(); }
    void set(T value) const { defaults().set(key_, detail::toDefault(value)); }
    Binding<T> binding() const
    {
        auto self = *this;
        return Binding<T>([self] { return self.get(); }, [self](T v) { self.set(std::move(v)); });
    }

private:
    UserDefaults& defaults() const
    {
        if (auto box = resolved())
            return box->defaults;
        if (store_)
            return *store_;
        throw UiError(UiError::Kind::missingEnvironmentObject, "user defaults for the app-storage key " + key_);
    }
    // The slot of the view this property belongs to; none outside a view graph's live views.
    std::shared_ptr<detail::AppStorageBox> resolved() const
    {
        if (box_)
            return box_;
        UserDefaults* store = store_ ? store_ : currentEnvironment().get(env::userDefaults);
        if (!store)
            return nullptr;
        Executor* main = currentEnvironment().get(env::mainExecutor);
        auto slot = detail::stateSlot(this, [&] { return detail::makeAppStorageBox(*store, key_, main); });
        if (slot)
            box_ = std::static_pointer_cast<detail::AppStorageBox>(slot);
        return box_;
    }

    std::string key_;
    T default_;
    UserDefaults* store_;
    mutable std::shared_ptr<detail::AppStorageBox> box_;
};

} // namespace lumora::ui
