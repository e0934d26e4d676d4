#pragma once

#include "platform/defaults/DefaultsValue.hpp"
#include "platform/defaults/ManagedDefaults.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Key-value settings of the application. Keys beginning "orvalin.managed." are read from the
// administrator's managed store and cannot be changed; every other key is the user's.
// Every member may be called from any thread. Observers run on the thread that made the change,
// after it is stored, with no lock held, so they may read or change the defaults themselves.
class UserDefaults {
public:
    static constexpr std::string_view managedPrefix = "orvalin.managed.";
    static bool isManagedKey(std::string_view key) { return key.starts_with(managedPrefix); }

    using Observer = std::function<void(std::string const& key)>;
    struct ObserverToken {
        std::uint64_t id = 0;
    };

    explicit UserDefaults(ManagedDefaults managed);
    virtual ~UserDefaults();
    UserDefaults(UserDefaults const&) = delete;
    UserDefaults& operator=(UserDefaults const&) = delete;

    // Nothing when the key holds no value.
    std::optional<DefaultsValue> lookup(std::string_view key) const;
    bool isPresent(std::string_view key) const { return lookup(key).has_value(); }

    // Typed reads give nothing when the key is absent and when it holds another type; use
    // isPresent or lookup where those two cases mean different things. A double read also
    // accepts an integer; no other conversion is made.
    std::optional<bool> boolForKey(std::string_view key) const;
    std::optional<std::int64_t> integerForKey(std::string_view key) const;
    std::optional<double> doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<DefaultsValue::Data> dataForKey(std::string_view key) const;
    std::optional<DefaultsValue::Array> arrayForKey(std::string_view key) const;
    std::optional<DefaultsValue::Dictionary> dictionaryForKey(std::string_view key) const;
    // An array whose every element is a text.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;

    // Throw DefaultsError: `managedKeyReadOnly` for a managed key, `invalidValue` for a key or
    // value with no file form (DefaultsValue::isStorable), `writeFailed` when the store could not keep the change
    // (nothing changed). Observers hear of every successful call, removals of absent keys included.
    void set(std::string_view key, DefaultsValue value);
    void remove(std::string_view key);
    // For a value kept on a best-effort basis, such as a log: readers see it at once and the store keeps it
    // later, away from the calling thread; a failed write is not reported. Throws as `set` for a managed key
    // or a value with no file form.
    void setBestEffort(std::string_view key, DefaultsValue value);

    ObserverToken addObserver(Observer observer);
    // Once this returns the observer is never called again (a call already running on another
    // thread is waited for; a call on this thread, from the observer itself, finishes normally).
    void removeObserver(ObserverToken token);

protected:
    virtual std::optional<DefaultsValue> storedValue(std::string_view key) const = 0;
    // Stores the value, or removes the key when nothing is given; throws DefaultsError(writeFailed).
    virtual void store(std::string const& key, std::optional<DefaultsValue> value) = 0;
    // Stores the value whenever the store can; a store that writes nothing slow stores it at once.
    virtual void storeLater(std::string const& key, DefaultsValue value);

private:
    struct Registration {
        Observer observer;
        std::recursive_mutex calling; // guards: removed, and serialises calls against removal
        bool removed = false;
    };

    void change(std::string_view key, std::optional<DefaultsValue> value);
    void notify(std::string const& key);

    ManagedDefaults const managed_;
    std::mutex observersMutex_; // guards: observers_, nextToken_
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Registration>>> observers_;
    std::uint64_t nextToken_ = 1;
};

} // namespace lumora
