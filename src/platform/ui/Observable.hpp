#pragma once

#include <concepts>
#include <utility>

#include "platform/ui/Signal.hpp"

namespace lumora::ui {

namespace detail {
// Called by every published read so that a render can subscribe to exactly what its views read.
using ReadRecorder = void (*)(void* context, Signal<>& changed);
void recordRead(Signal<>& changed);
void setReadRecorder(ReadRecorder recorder, void* context);
} // namespace detail

// Base of an observable model: emits `objectChanged` after any of its published properties changes.
class Observable {
public:
    Observable() = default;
    Observable(Observable const&) = delete;
    Observable& operator=(Observable const&) = delete;
    virtual ~Observable() = default;

    Signal<>& objectChanged() { return objectChanged_; }

private:
    Signal<> objectChanged_;
};

// One published property of an Observable. Setting a different value emits the property's own signal,
// then the owner's model-wide one. Views reading it during a render are re-rendered on change.
template <class T>
class Published {
public:
    explicit Published(Observable& owner, T initial = T {})
        : owner_(owner)
        , value_(std::move(initial))
    {
    }
    Published(Published const&) = delete;
    Published& operator=(Published const&) = delete;

    const T& get() const
    {
        detail::recordRead(changedAny_);
        return value_;
    }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    void set(T value) { assign(std::move(value)); }
    // By reference, not by value: g++ 12 takes a by-value string moved through here for uninitialized.
    Published& operator=(T const& value)
    {
        assign(T(value));
        return *this;
    }
    Published& operator=(T&& value)
    {
        assign(std::move(value));
        return *this;
    }

    // Emits the new value after each change.
    Signal<T>& changed() { return changed_; }

private:
    void assign(T&& value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value == value_)
                return;
        }
        value_ = std::move(value);
        changed_.emit(value_);
        changedAny_.emit();
        owner_.objectChanged().emit();
    }

    Observable& owner_;
    T value_;
    Signal<T> changed_;
    mutable Signal<> changedAny_;
};

} // namespace lumora::ui
