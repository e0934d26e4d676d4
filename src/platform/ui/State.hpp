#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lumora::ui {

namespace detail {
struct StateBoxBase {
    virtual ~StateBoxBase() = default;
    std::function<void()> onChange; // set by the view graph that owns the slot
    void changed() const
    {
        if (onChange)
            onChange();
    }
};

template <class T>
struct StateBox : StateBoxBase {
    explicit StateBox(T v)
        : value(std::move(v))
    {
    }
    T value;
};

// Finds the storage slot of a state member that lives inside a view held by a view graph, creating it with
// `make` on first use. Returns null when `member` is not inside such a view.
std::shared_ptr<StateBoxBase> stateSlot(void const* member, std::function<std::shared_ptr<StateBoxBase>()> const& make);
} // namespace detail

// A two-way reference to a value owned elsewhere.
template <class T>
class Binding {
public:
    Binding() = default;
    Binding(std::function<T()> get, std::function<void(T)> set)
        : get_(std::move(get))
        , set_(std::move(set))
    {
    }
    static Binding constant(T value)
    {
        return Binding([value] { return value; }, [](T) {});
    }

    T get() const { return get_ ? get_() : T {}; }
    void set(T value) const
    {
        if (set_)
            set_(std::move(value));
    }
    explicit operator bool() const { return static_cast<bool>(get_); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
};

// View-local state: a member of a view whose storage lives as long as the view's identity in the tree.
// A view at a new identity starts again from the initial value. Copies share the storage they were bound to,
// so a lambda that captures a State by value updates the same slot.
template <class T>
class State {
public:
    State()
        : initial_()
    {
    }
    State(T initial)
        : initial_(std::move(initial))
    {
    } // NOLINT: `State<int> count = 0;`
    State(State const& other)
        : box_(other.resolved())
        , initial_(other.initial_)
    {
    }
    State& operator=(State const& other)
    {
        box_ = other.resolved();
        initial_ = other.initial_;
        return *this;
    }

    const T& get() const { return box().value; }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }
    // Setting an equal value changes nothing and renders nothing.
    void set(T value) const { assign(*shared(), std::move(value)); }
    Binding<T> binding() const
    {
        auto b = shared();
        return Binding<T>([b] { return b->value; }, [b](T v) { assign(*b, std::move(v)); });
    }

private:
    static void assign(detail::StateBox<T>& b, T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (b.value == value)
                return;
        }
        b.value = std::move(value);
        b.changed();
    }
    std::shared_ptr<detail::StateBox<T>> resolved() const
    {
        if (!box_) {
            auto slot = detail::stateSlot(this, [this] { return std::make_shared<detail::StateBox<T>>(initial_); });
            if (slot)
                box_ = std::static_pointer_cast<detail::StateBox<T>>(slot);
        }
        return box_;
    }
    std::shared_ptr<detail::StateBox<T>> shared() const
    {
        if (auto b = resolved())
            return b;
        box_ = std::make_shared<detail::StateBox<T>>(initial_); // outside any view: plain local storage
        return box_;
    }
    detail::StateBox<T>& box() const { return *shared(); }

    mutable std::shared_ptr<detail::StateBox<T>> box_;
    T initial_;
};

// Which of several fields holds the keyboard focus: `focused(state, value)` binds a field to one value; the
// graph sets the state to that value when the field takes focus and clears it when focus leaves.
template <class T>
class FocusState {
public:
    FocusState() = default;
    std::optional<T> const& get() const { return state_.get(); }
    void set(std::optional<T> v) const { state_.set(std::move(v)); }
    bool is(const T& v) const { return state_.get() == v; }
    Binding<std::optional<T>> binding() const { return state_.binding(); }

private:
    State<std::optional<T>> state_;
};

} // namespace lumora::ui
