#pragma once

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/ui/Environment.hpp"
#include "platform/ui/Node.hpp"
#include "platform/ui/Signal.hpp"
#include "platform/ui/State.hpp"

namespace lumora::ui {

class View;

// What a custom button style is told when it builds a button's face.
struct ButtonAppearance {
    bool pressed = false;
    bool hovered = false;
    bool enabled = true;
    ButtonRole role = ButtonRole::none;
};

// A view type: a value whose body() describes its content. Its State members keep their storage while the
// view keeps its identity in the tree.
template <class V>
concept ViewBody = requires(const V& v)
{
    {
        v.body()
        } -> std::convertible_to<View>;
};

namespace detail {

struct Composite {
    virtual ~Composite() = default;
    virtual std::unique_ptr<Composite> clone() const = 0;
    virtual View body() const = 0;
    virtual void const* address() const = 0;
    virtual std::size_t size() const = 0;
    virtual std::type_info const& type() const = 0;
    // Whether `other` holds an equal value: only views with equality can skip their body when unchanged.
    virtual bool equals(Composite const& other) const = 0;
    virtual bool comparable() const = 0;
};

template <class V>
struct CompositeOf final : Composite {
    explicit CompositeOf(V v)
        : value(std::move(v))
    {
    }
    std::unique_ptr<Composite> clone() const override { return std::make_unique<CompositeOf>(value); }
    View body() const override;
    void const* address() const override { return &value; }
    std::size_t size() const override { return sizeof(V); }
    std::type_info const& type() const override { return typeid(V); }
    bool equals(Composite const& other) const override
    {
        if constexpr (std::equality_comparable<V>) {
            auto same = dynamic_cast<CompositeOf const*>(&other);
            return same && same->value == value;
        } else {
            return false;
        }
    }
    bool comparable() const override { return std::equality_comparable<V>; }
    V value;
};

struct ChangeHook {
    std::any value;
    std::function<bool(std::any const&, std::any const&)> equal;
    std::function<void(std::any const& previous, std::any const& current)> action;
    bool initial = false;
};

struct ReceiveHook {
    void const* source = nullptr;
    std::shared_ptr<void> handler; // the latest action; a live subscription always calls the newest one
    std::function<Connection(std::shared_ptr<std::shared_ptr<void>> current)> subscribe;
};

struct PreferenceHandler {
    void const* key = nullptr;
    std::function<std::any()> initial;
    std::function<void(std::any&, std::any const&)> reduce;
    std::function<bool(std::any const&, std::any const&)> equal;
    std::function<void(std::any const&)> action;
};

struct Presentation {
    NodeKind kind = NodeKind::sheet;
    Binding<bool> shown;
    std::string title;
    std::optional<std::string> message;
    std::vector<View> content; // a sheet's content, or a dialog's buttons
};

struct TaskHook; // defined with the view graph: it needs the run loop

// The rows of a lazily built column: how many, the id of each, and how to build one; where the rows can tell it, the
// place of the row with an id (else none), so that laying out the column looks up only the rows it measured.
struct LazyRows {
    std::size_t count = 0;
    std::function<std::string(std::size_t)> idOf;
    std::function<View(std::size_t)> build;
    std::function<std::optional<std::size_t>(std::string const&)> indexOf;
};

struct ViewData {
    // The node a primitive renders as, shared by the copies modifiers make; views of no kind of their own (empty,
    // composite) share one empty node, so that making a row of a list allocates no node.
    std::shared_ptr<const Node> proto;
    std::vector<View> children;
    std::shared_ptr<const Composite> composite;
    std::optional<std::string> explicitId;
    std::vector<ModifierOf<View>> modifiers;
    std::vector<std::function<void(EnvironmentValues&)>> environment;
    std::vector<std::function<void(Node&, EnvironmentValues const&)>> attributes;
    std::vector<std::function<void()>> onAppear, onDisappear;
    std::vector<ChangeHook> onChange;
    std::vector<ReceiveHook> onReceive;
    std::vector<PreferenceHandler> preferenceHandlers;
    std::vector<Presentation> presentations;
    std::vector<std::shared_ptr<const TaskHook>> tasks;
    std::function<View(Size)> sizeContent;
    std::shared_ptr<const LazyRows> lazyRows;
    std::function<View(View, ButtonAppearance)> buttonFace;
};

} // namespace detail

// A description of part of the interface. Copies are cheap and share structure; every modifier returns a new
// view that wraps this one.
class View {
public:
    View();
    template <ViewBody V>
    View(V value) // NOLINT: any view type converts to View
        : View(composite(std::make_shared<detail::CompositeOf<V>>(std::move(value))))
    {
    }
    explicit View(std::shared_ptr<const detail::ViewData> data)
        : data_(std::move(data))
    {
    }

    detail::ViewData const& data() const { return *data_; }

    // Geometry and painting
    View padding(double all) const&;
    View padding(double all) &&;
    View padding(EdgeInsets insets) const&;
    View padding(EdgeInsets insets) &&;
    View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) const&;
    View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) &&;
    View frame(Frame const& frame) const&;
    View frame(Frame const& frame) &&;
    View offset(double x, double y) const&;
    View offset(double x, double y) &&;
    View scale(double factor, Alignment anchor = {}) const&;
    View scale(double factor, Alignment anchor = {}) &&;
    View background(View content, Alignment alignment = {}) const&;
    View background(View content, Alignment alignment = {}) &&;
    View background(Paint paint, Shape shape = Shape::rectangle()) const&;
    View background(Paint paint, Shape shape = Shape::rectangle()) &&;
    View overlay(View content, Alignment alignment = {}) const&;
    View overlay(View content, Alignment alignment = {}) &&;
    View clip(Shape shape) const&;
    View clip(Shape shape) &&;
    View stroke(Shape shape, Paint paint, double lineWidth = 1) const&;
    View stroke(Shape shape, Paint paint, double lineWidth = 1) &&;
    View innerStroke(Shape shape, Paint paint, double lineWidth = 1) const&;
    View innerStroke(Shape shape, Paint paint, double lineWidth = 1) &&;
    View shadow(Color color, double radius, double x = 0, double y = 0) const&;
    View shadow(Color color, double radius, double x = 0, double y = 0) &&;
    View opacity(double value) const&;
    View opacity(double value) &&;
    View fixedSize(bool horizontal = true, bool vertical = true) const&;
    View fixedSize(bool horizontal = true, bool vertical = true) &&;
    View hitArea(Shape shape) const&;
    View hitArea(Shape shape) &&;

    // Inherited style
    View font(Font font) const&;
    View font(Font font) &&;
    View foreground(Paint paint) const&;
    View foreground(Paint paint) &&;
    View tint(Color color) const&;
    View tint(Color color) &&;
    View controlSize(ControlSize size) const&;
    View controlSize(ControlSize size) &&;
    View tracking(double points) const&;
    View tracking(double points) &&;
    View lineLimit(std::optional<int> lines) const&;
    View lineLimit(std::optional<int> lines) &&;
    View truncation(Truncation mode) const&;
    View truncation(Truncation mode) &&;
    View multilineTextAlignment(TextAlignment alignment) const&;
    View multilineTextAlignment(TextAlignment alignment) &&;
    View minimumScale(double factor) const&;
    View minimumScale(double factor) &&;
    View disabled(bool isDisabled = true) const&;
    View disabled(bool isDisabled = true) &&;

    // Behaviour and description
    View id(std::string identity) const&;
    View id(std::string identity) &&;
    View selected(bool isSelected = true) const&;
    View selected(bool isSelected = true) &&;
    View help(std::string text) const&;
    View help(std::string text) &&;
    View keyboardShortcut(KeyPress key) const&;
    View keyboardShortcut(KeyPress key) &&;
    View defaultAction() const&; // Return presses it
    View defaultAction() &&;
    View cancelAction() const&; // Escape presses it
    View cancelAction() &&;
    View buttonStyle(ButtonStyle style) const&; // plain also draws a text field without its bezel
    View buttonStyle(ButtonStyle style) &&;
    View buttonStyle(std::function<View(View label, ButtonAppearance appearance)> face) const&;
    View buttonStyle(std::function<View(View label, ButtonAppearance appearance)> face) &&;
    View onHover(std::function<void(bool inside)> action) const&;
    View onHover(std::function<void(bool inside)> action) &&;
    // A button told when the pointer's button goes down on it and comes up: on the page that is what the pointer does
    // to it (it sends no press of its own); a press from elsewhere goes down and up.
    View onPressingChanged(std::function<void(bool pressing)> action) const&;
    View onPressingChanged(std::function<void(bool pressing)> action) &&;
    // A drag that starts on this view (not on a control inside it).
    View onDrag(std::function<void(DragGesture const& gesture)> action) const&;
    View onDrag(std::function<void(DragGesture const& gesture)> action) &&;
    View onSubmit(std::function<void()> action) const&;
    View onSubmit(std::function<void()> action) &&;
    View onKey(KeyPress key, std::function<bool()> action) const&;
    View onKey(KeyPress key, std::function<bool()> action) &&;
    View accessibilityLabel(std::string text) const&;
    View accessibilityLabel(std::string text) &&;
    View accessibilityHint(std::string text) const&;
    View accessibilityHint(std::string text) &&;
    View accessibilityValue(std::string text) const&;
    View accessibilityValue(std::string text) &&;
    View accessibilityIdentifier(std::string text) const&;
    View accessibilityIdentifier(std::string text) &&;
    View accessibilityTrait(std::string trait) const&;
    View accessibilityTrait(std::string trait) &&;
    View accessibilityHidden(bool hidden = true) const&;
    View accessibilityHidden(bool hidden = true) &&;
    View accessibilityGrouping(Accessibility::Grouping grouping) const&;
    View accessibilityGrouping(Accessibility::Grouping grouping) &&;
    View animation(Animation animation) const&;
    View animation(Animation animation) &&;
    View transition(Transition transition) const&;
    View transition(Transition transition) &&;

    // Presentations
    View sheet(Binding<bool> shown, View content) const&;
    View sheet(Binding<bool> shown, View content) &&;
    View alert(std::string title, Binding<bool> shown, std::vector<View> actions,
        std::optional<std::string> message = std::nullopt) const&;
    View alert(std::string title, Binding<bool> shown, std::vector<View> actions,
        std::optional<std::string> message = std::nullopt) &&;
    View confirmationDialog(std::string title, Binding<bool> shown, std::vector<View> actions,
        std::optional<std::string> message = std::nullopt) const&;
    View confirmationDialog(std::string title, Binding<bool> shown, std::vector<View> actions,
        std::optional<std::string> message = std::nullopt) &&;

    // Lifecycle
    View onAppear(std::function<void()> action) const&;
    View onAppear(std::function<void()> action) &&;
    View onDisappear(std::function<void()> action) const&;
    View onDisappear(std::function<void()> action) &&;

    template <class T>
    View onChange(T value, std::function<void(const T& previous, const T& current)> action, bool initial = false) const&
    {
        return View(*this).onChange(std::move(value), std::move(action), initial);
    }
    template <class T>
    View onChange(T value, std::function<void(const T& previous, const T& current)> action, bool initial = false) &&
    {
        detail::ChangeHook hook;
        hook.value = std::move(value);
        hook.equal
            = [](std::any const& a, std::any const& b) { return *std::any_cast<T>(&a) == *std::any_cast<T>(&b); };
        hook.action = [action = std::move(action)](std::any const& a, std::any const& b) {
            action(*std::any_cast<T>(&a), *std::any_cast<T>(&b));
        };
        hook.initial = initial;
        return std::move(*this).with([&](detail::ViewData& d) { d.onChange.push_back(std::move(hook)); });
    }

    // Runs `action` for each emission of `signal` while this view keeps its identity.
    template <class... A>
    View onReceive(Signal<A...>& signal, std::function<void(const A&...)> action) const&
    {
        return View(*this).onReceive(signal, std::move(action));
    }
    template <class... A>
    View onReceive(Signal<A...>& signal, std::function<void(const A&...)> action) &&
    {
        using Fn = std::function<void(const A&...)>;
        detail::ReceiveHook hook;
        hook.source = &signal;
        hook.handler = std::make_shared<Fn>(std::move(action));
        hook.subscribe = [&signal](std::shared_ptr<std::shared_ptr<void>> current) {
            return signal.connect([current](const A&... args) { (*std::static_pointer_cast<Fn>(*current))(args...); });
        };
        return std::move(*this).with([&](detail::ViewData& d) { d.onReceive.push_back(std::move(hook)); });
    }

    // Environment and preferences
    template <class T>
    View environment(EnvironmentKey<T> const& key, T value) const&
    {
        return View(*this).environment(key, std::move(value));
    }
    template <class T>
    View environment(EnvironmentKey<T> const& key, T value) &&
    {
        return std::move(*this).with([&](detail::ViewData& d) {
            d.environment.push_back([&key, value](EnvironmentValues& e) { e.set(key, value); });
        });
    }
    template <class T>
    View environmentObject(std::shared_ptr<T> object) const&
    {
        return View(*this).environmentObject(std::move(object));
    }
    template <class T>
    View environmentObject(std::shared_ptr<T> object) &&
    {
        return std::move(*this).with([&](detail::ViewData& d) {
            d.environment.push_back([object](EnvironmentValues& e) { e.setObject(object); });
        });
    }
    template <class T>
    View preference(PreferenceKey<T> const& key, T value) const&
    {
        return View(*this).preference(key, std::move(value));
    }
    template <class T>
    View preference(PreferenceKey<T> const& key, T value) &&
    {
        return std::move(*this).with([&](detail::ViewData& d) {
            d.attributes.push_back([&key, value](Node& n, const EnvironmentValues&) { n.preferences[&key] = value; });
        });
    }
    // Called with the value folded from this view's subtree each time it differs from the last one seen
    // (the first one seen is compared with the key's default).
    template <class T>
    View onPreferenceChange(PreferenceKey<T> const& key, std::function<void(const T&)> action) const&
    {
        return View(*this).onPreferenceChange(key, std::move(action));
    }
    template <class T>
    View onPreferenceChange(PreferenceKey<T> const& key, std::function<void(const T&)> action) &&
    {
        detail::PreferenceHandler h;
        h.key = &key;
        h.initial = [&key] { return std::any(key.defaultValue); };
        h.reduce = [&key](std::any& acc, std::any const& next) {
            key.reduce(*std::any_cast<T>(&acc), *std::any_cast<T>(&next));
        };
        h.equal = [](std::any const& a, std::any const& b) { return *std::any_cast<T>(&a) == *std::any_cast<T>(&b); };
        h.action = [action = std::move(action)](std::any const& v) { action(*std::any_cast<T>(&v)); };
        return std::move(*this).with([&](detail::ViewData& d) { d.preferenceHandlers.push_back(std::move(h)); });
    }

    // Focus: the field takes focus when `state` holds `value`, and sets it there when the user focuses it.
    template <class T>
    View focused(FocusState<T> const& state, T value) const&
    {
        return View(*this).focused(state, std::move(value));
    }
    template <class T>
    View focused(FocusState<T> const& state, T value) &&
    {
        auto binding = state.binding();
        FocusBinding focus { [binding, value] { return binding.get() == value; },
            [binding, value](bool on) {
                if (on)
                    binding.set(value);
                else if (binding.get() == value)
                    binding.set(std::nullopt);
            } };
        return std::move(*this).with([&](detail::ViewData& d) {
            d.attributes.push_back([focus](Node& n, const EnvironmentValues&) { n.focus = focus; });
        });
    }

    View with(std::function<void(detail::ViewData&)> const& change) const&;
    // A temporary that alone holds its description changes it in place instead of copying it.
    View with(std::function<void(detail::ViewData&)> const& change) &&;
    View attribute(std::function<void(Node&, EnvironmentValues const&)> apply) const&;
    View attribute(std::function<void(Node&, EnvironmentValues const&)> apply) &&;

private:
    static std::shared_ptr<const detail::ViewData> composite(std::shared_ptr<const detail::Composite> c);
    std::shared_ptr<const detail::ViewData> data_;
};

template <class V>
View detail::CompositeOf<V>::body() const
{
    return View(value.body());
}

} // namespace lumora::ui
