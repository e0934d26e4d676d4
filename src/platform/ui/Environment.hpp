#pragma once

#include <any>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/ui/Color.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/UiError.hpp"

namespace lumora::ui {

// A typed environment entry; the key object's address is its identity, so declare keys as `inline const`.
template <class T>
struct EnvironmentKey {
    T defaultValue;
};

enum class Truncation { tail, middle, head };
// Where the lines of a text that takes several sit against one another.
enum class TextAlignment { leading, center, trailing };
// How large the controls below are drawn: their text keeps its font, their chrome grows around it.
enum class ControlSize { small, regular, large };

// The appearance views are drawn in; dynamic colours pick their variant by it.
enum class ColorScheme { light, dark };
// The window's state: the key window, active but not key, or inactive (behind another application's).
enum class ControlActiveState { key, active, inactive };
// The scene's state: in front and taking input, shown but not in front, or not shown at all.
enum class ScenePhase { active, inactive, background };

namespace detail {
// The keys read while the view graph evaluates a view's content, so that a later environment that differs only in
// other keys keeps what that content made. None outside a render.
struct EnvironmentReads {
    std::vector<void const*> keys;
    void note(void const* key)
    {
        for (auto const* k : keys) {
            if (k == key)
                return;
        }
        keys.push_back(key);
    }
};
inline thread_local EnvironmentReads* environmentReads = nullptr;
} // namespace detail

// Values flowing down the tree. Copies are cheap; a write copies the table once.
class EnvironmentValues {
public:
    template <class T>
    const T& get(EnvironmentKey<T> const& key) const
    {
        if (detail::environmentReads)
            detail::environmentReads->note(&key);
        if (table_) {
            auto it = table_->find(&key);
            if (it != table_->end())
                return *std::any_cast<T>(&it->second->value);
        }
        return key.defaultValue;
    }
    template <class T>
    void set(EnvironmentKey<T> const& key, T value)
    {
        auto entry = std::make_shared<Entry>();
        entry->value = std::move(value);
        if constexpr (std::equality_comparable<T>) {
            entry->equal
                = [](std::any const& a, std::any const& b) { return *std::any_cast<T>(&a) == *std::any_cast<T>(&b); };
        }
        mutableTable()[&key] = std::move(entry);
    }

    // Whether a view below would see the same values: entries are equal when shared or equal by value; values
    // without equality (functions) are equal only when shared.
    friend bool operator==(EnvironmentValues const& a, EnvironmentValues const& b)
    {
        if (a.objects_ != b.objects_ && !(a.objects_ && b.objects_ && *a.objects_ == *b.objects_))
            return false;
        if (a.table_ == b.table_)
            return true;
        if (!a.table_ || !b.table_ || a.table_->size() != b.table_->size())
            return false;
        for (auto ia = a.table_->begin(), ib = b.table_->begin(); ia != a.table_->end(); ++ia, ++ib) {
            if (ia->first != ib->first)
                return false;
            Entry const& ea = *ia->second;
            Entry const& eb = *ib->second;
            if (&ea != &eb && !(ea.equal && ea.equal(ea.value, eb.value)))
                return false;
        }
        return true;
    }

    // Whether a view that read only `keys` would see the same values in both, and the same objects.
    bool sameFor(EnvironmentValues const& other, std::span<void const* const> keys) const
    {
        if (objects_ != other.objects_ && !(objects_ && other.objects_ && *objects_ == *other.objects_))
            return false;
        if (table_ == other.table_)
            return true;
        for (auto const* key : keys) {
            Entry const* a = entry(key);
            Entry const* b = other.entry(key);
            if (a != b && !(a && b && a->equal && a->equal(a->value, b->value)))
                return false;
        }
        return true;
    }

    template <class T>
    std::shared_ptr<T> object() const
    {
        if (objects_) {
            auto it = objects_->find(std::type_index(typeid(T)));
            if (it != objects_->end())
                return std::static_pointer_cast<T>(it->second);
        }
        return nullptr;
    }
    template <class T>
    void setObject(std::shared_ptr<T> object)
    {
        auto copy = objects_ ? std::make_shared<ObjectTable>(*objects_) : std::make_shared<ObjectTable>();
        (*copy)[std::type_index(typeid(T))] = std::move(object);
        objects_ = std::move(copy);
    }

private:
    struct Entry {
        std::any value;
        bool (*equal)(std::any const&, std::any const&) = nullptr;
    };
    using Table = std::map<void const*, std::shared_ptr<Entry const>>;
    using ObjectTable = std::map<std::type_index, std::shared_ptr<void>>;
    Entry const* entry(void const* key) const
    {
        if (!table_)
            return nullptr;
        auto it = table_->find(key);
        return it == table_->end() ? nullptr : it->second.get();
    }
    Table& mutableTable()
    {
        auto copy = table_ ? std::make_shared<Table>(*table_) : std::make_shared<Table>();
        table_ = copy;
        return *copy;
    }
    std::shared_ptr<Table> table_;
    std::shared_ptr<ObjectTable> objects_;
};

// Keys the layer itself reads.
namespace env {
inline EnvironmentKey<bool> const reduceMotion { false };
inline EnvironmentKey<ColorScheme> const colorScheme { ColorScheme::light };
inline EnvironmentKey<ControlActiveState> const controlActiveState { ControlActiveState::key };
inline EnvironmentKey<ScenePhase> const scenePhase { ScenePhase::active };
inline EnvironmentKey<std::string> const locale { "fr_FR" };
inline EnvironmentKey<Font> const font { Font::forStyle(TextStyle::body) };
inline EnvironmentKey<std::optional<Paint>> const foreground { std::nullopt };
inline EnvironmentKey<std::optional<Color>> const tint { std::nullopt };
inline EnvironmentKey<bool> const enabled { true };
inline EnvironmentKey<std::optional<int>> const lineLimit { std::nullopt };
inline EnvironmentKey<Truncation> const truncation { Truncation::tail };
inline EnvironmentKey<TextAlignment> const multilineTextAlignment { TextAlignment::leading };
inline EnvironmentKey<double> const tracking { 0 };
inline EnvironmentKey<double> const minimumScale { 1 };
inline EnvironmentKey<ControlSize> const controlSize { ControlSize::regular };
} // namespace env

// A value that flows up the tree: every node's value is folded into its ancestors' with `reduce`.
template <class T>
struct PreferenceKey {
    T defaultValue;
    std::function<void(T& accumulated, const T& next)> reduce;
};

// The environment of the view whose body is running. Valid only inside body().
EnvironmentValues const& currentEnvironment();

template <class T>
const T& environment(EnvironmentKey<T> const& key)
{
    return currentEnvironment().get(key);
}

// The model object of type T placed with View::environmentObject; throws when none was placed.
template <class T>
std::shared_ptr<T> environmentObject()
{
    auto o = currentEnvironment().template object<T>();
    if (!o)
        throw UiError(UiError::Kind::missingEnvironmentObject, typeid(T).name());
    return o;
}

} // namespace lumora::ui
