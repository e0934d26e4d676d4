#include "platform/defaults/UserDefaults.hpp"

#include "platform/defaults/DefaultsError.hpp"

#include <algorithm>

namespace lumora {

UserDefaults::UserDefaults(ManagedDefaults managed)
    : managed_(std::move(managed))
{
}

UserDefaults::~UserDefaults() = default;

std::optional<DefaultsValue> UserDefaults::lookup(std::string_view key) const
{
    if (isManagedKey(key)) {
        return managed_.lookup(key);
    }
    return storedValue(key);
}

namespace {

template <typename T, typename Access>
std::optional<T> typed(std::optional<DefaultsValue> const& value, Access access)
{
    if (!value) {
        return std::nullopt;
    }
    if (auto const* held = ((*value).*access)()) {
        return *held;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> UserDefaults::boolForKey(std::string_view key) const
{
    return typed<bool>(lookup(key), &DefaultsValue::asBool);
}

std::optional<std::int64_t> UserDefaults::integerForKey(std::string_view key) const
{
    return typed<std::int64_t>(lookup(key), &DefaultsValue::asInteger);
}

std::optional<double> UserDefaults::doubleForKey(std::string_view key) const
{
    auto value = lookup(key);
    if (value) {
        if (auto const* integer = value->asInteger()) {
            return static_cast<double>(*integer);
        }
    }
    return typed<double>(value, &DefaultsValue::asDouble);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const
{
    return typed<std::string>(lookup(key), &DefaultsValue::asString);
}

std::optional<DefaultsValue::Data> UserDefaults::dataForKey(std::string_view key) const
{
    return typed<DefaultsValue::Data>(lookup(key), &DefaultsValue::asData);
}

std::optional<DefaultsValue::Array> UserDefaults::arrayForKey(std::string_view key) const
{
    return typed<DefaultsValue::Array>(lookup(key), &DefaultsValue::asArray);
}

std::optional<DefaultsValue::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const
{
    return typed<DefaultsValue::Dictionary>(lookup(key), &DefaultsValue::asDictionary);
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const
{
    auto array = arrayForKey(key);
    if (!array) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    texts.reserve(array->size());
    for (auto const& item : *array) {
        auto const* text = item.asString();
        if (text == nullptr) {
            return std::nullopt;
        }
        texts.push_back(*text);
    }
    return texts;
}

void UserDefaults::set(std::string_view key, DefaultsValue value)
{
    if (!value.isStorable() || !isValidUtf8(key)) {
        throw DefaultsError(DefaultsError::Kind::invalidValue, std::string(key), "no file form");
    }
    change(key, std::move(value));
}

void UserDefaults::remove(std::string_view key) { change(key, std::nullopt); }

void UserDefaults::setBestEffort(std::string_view key, DefaultsValue value)
{
    if (!value.isStorable() || !isValidUtf8(key)) {
        throw DefaultsError(DefaultsError::Kind::invalidValue, std::string(key), "no file form");
    }
    std::string name(key);
    if (isManagedKey(key)) {
        throw DefaultsError(DefaultsError::Kind::managedKeyReadOnly, std::move(name), {});
    }
    storeLater(name, std::move(value));
    notify(name);
}

void UserDefaults::storeLater(std::string const& key, DefaultsValue value)
{
    try {
        store(key, std::move(value));
    } catch (DefaultsError const&) {
        // Best effort: the previous value stays.
    }
}

void UserDefaults::change(std::string_view key, std::optional<DefaultsValue> value)
{
    std::string name(key);
    if (isManagedKey(key)) {
        throw DefaultsError(DefaultsError::Kind::managedKeyReadOnly, std::move(name), {});
    }
    store(name, std::move(value));
    notify(name);
}

UserDefaults::ObserverToken UserDefaults::addObserver(Observer observer)
{
    auto registration = std::make_shared<Registration>();
    registration->observer = std::move(observer);
    std::lock_guard lock(observersMutex_);
    auto const id = nextToken_++;
    observers_.emplace_back(id, std::move(registration));
    return ObserverToken { id };
}

void UserDefaults::removeObserver(ObserverToken token)
{
    std::shared_ptr<Registration> registration;
    {
        std::lock_guard lock(observersMutex_);
        auto it = std::find_if(
            observers_.begin(), observers_.end(), [&](auto const& entry) { return entry.first == token.id; });
        if (it == observers_.end()) {
            return;
        }
        registration = std::move(it->second);
        observers_.erase(it);
    }
    std::lock_guard calling(registration->calling);
    registration->removed = true;
}

void UserDefaults::notify(std::string const& key)
{
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
        std::lock_guard lock(observersMutex_);
        snapshot.reserve(observers_.size());
        for (auto const& entry : observers_) {
            snapshot.push_back(entry.second);
        }
    }
    for (auto const& registration : snapshot) {
        std::lock_guard calling(registration->calling);
        if (!registration->removed) {
            registration->observer(key);
        }
    }
}

} // namespace lumora
