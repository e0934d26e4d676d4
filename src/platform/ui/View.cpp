/*
 * Builds view descriptions: the builders make a `ViewData` around a prototype `Node`, and the
 * modifiers add entries to it. Nothing is laid out or drawn here; layout modifiers, environment
 * setters and node attributes are queued in the description, in the order of the calls. Modifiers
 * make their changes through `with`, which edits in place when the view is the sole owner of its
 * description and edits a copy otherwise. The rvalue overloads hold the logic, and the const ones
 * leave the original view as it was.
 */
#include "platform/ui/View.hpp"

#include <utility>

#include "platform/ui/Views.hpp"

namespace lumora::ui {

namespace {
// One constant node serves as the prototype of empty and composite views, so making them allocates
// no node. It can be shared because prototypes are held as const and a change replaces them with a
// copy.
std::shared_ptr<const Node> const& emptyProto()
{
    static auto const empty = std::make_shared<const Node>();
    return empty;
}

// Returns the description as non-const so that callers can fill it in before a View takes it. It
// has a prototype but no children yet.
std::shared_ptr<detail::ViewData> makeViewData(NodeKind kind)
{
    auto d = std::make_shared<detail::ViewData>();
    if (kind == NodeKind::empty) {
        d->proto = emptyProto();
    } else {
        auto proto = std::make_shared<Node>();
        proto->kind = kind;
        d->proto = std::move(proto);
    }
    return d;
}

// Common path of most builders. `setup` runs before this function returns, which is why the
// builders can capture their parameters by reference and move out of them. It must not be kept for
// later.
View primitive(NodeKind kind, std::vector<View> children = {}, std::function<void(Node&)> const& setup = nullptr)
{
    auto d = std::make_shared<detail::ViewData>();
    auto proto = std::make_shared<Node>();
    proto->kind = kind;
    // Builders such as `group` and `divider` have nothing to set beyond the kind and pass no
    // setup.
    if (setup)
        setup(*proto);
    // From here on the node is reachable only as const, so it can be shared by copies of the
    // description.
    d->proto = std::move(proto);
    d->children = std::move(children);
    return View(std::move(d));
}

// Makes a single run without styling. An empty string still gives one run, not an empty list.
std::vector<TextRun> runsOf(std::string s) { return { TextRun { std::move(s), std::nullopt, false, false } }; }
} // namespace

View::View()
    : data_(makeViewData(NodeKind::empty))
{
}

// The node kind stays `empty`; a description is recognisable as a composite by its `composite`
// pointer, not by its kind.
std::shared_ptr<const detail::ViewData> View::composite(std::shared_ptr<const detail::Composite> c)
{
    auto d = makeViewData(NodeKind::empty);
    d->composite = std::move(c);
    return d;
}

View View::with(std::function<void(detail::ViewData&)> const& change) const&
{
    // The copy duplicates the lists but shares the prototype node, so `change` must replace
    // `proto` and not alter it in place.
    auto copy = std::make_shared<detail::ViewData>(*data_);
    change(*copy);
    return View(std::move(copy));
}

View View::with(std::function<void(detail::ViewData&)> const& change) &&
{
    // In `text("a").padding(4).opacity(0.5)` the temporary is the sole owner at each step, so one
    // description is reused throughout. If another View shares it, the count is above 1 and the
    // change goes to a copy, leaving the other view untouched.
    if (data_.use_count() != 1)
        return std::as_const(*this).with(change);
    // Every description is made non-const (makeViewData() and the copies above); none other shares this one.
    change(const_cast<detail::ViewData&>(*data_));
    // Hands the description on, so the view this was called on is spent and must not be used
    // again.
    return View(std::move(data_));
}

// The function is stored, not run: it receives the node and the environment later, so whatever it
// captures must outlive this call.
View View::attribute(std::function<void(Node&, EnvironmentValues const&)> apply) &&
{
    // Moving from a variable captured by reference is right here because `with` calls its function
    // exactly once, before it returns. The other modifiers that move their arguments depend on the
    // same rule.
    return std::move(*this).with([&](detail::ViewData& d) { d.attributes.push_back(std::move(apply)); });
}

// Layout modifiers share one ordered list, so padding followed by a background is recorded
// differently from the reverse. An expression with a comma between braces needs its own
// parentheses, as in `(Offset { x, y })`, because the preprocessor would otherwise split it into
// two arguments.
#define LUMORA_MODIFIER(expr) std::move(*this).with([&](detail::ViewData& d) { d.modifiers.emplace_back(expr); })

View View::padding(double all) && { return std::move(*this).padding(EdgeInsets::all(all)); }
View View::padding(EdgeInsets insets) && { return LUMORA_MODIFIER(Padding { insets }); }
View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) &&
{
    // Sets three fields and leaves the others of `Frame` at their defaults. A dimension that was
    // not given stays without a value instead of becoming zero.
    Frame f;
    f.width = width;
    f.height = height;
    f.alignment = alignment;
    return std::move(*this).frame(f);
}
View View::frame(Frame const& f) && { return LUMORA_MODIFIER(f); }
View View::offset(double x, double y) && { return LUMORA_MODIFIER((Offset { x, y })); }
// One factor is used for both axes, so the proportions are kept.
View View::scale(double factor, Alignment anchor) && { return LUMORA_MODIFIER((Scale { factor, factor, anchor })); }
View View::background(View content, Alignment alignment) &&
{
    // Background and overlay are the same modifier; the first field tells them apart, false for
    // the background and true for the overlay.
    return LUMORA_MODIFIER((Decoration<View> { false, alignment, std::move(content) }));
}
// The paint becomes a shape view of its own and takes the route of the overload above, with that
// overload's default alignment.
View View::background(Paint paint, Shape s) && { return std::move(*this).background(shape(s, std::move(paint))); }
View View::overlay(View content, Alignment alignment) &&
{
    return LUMORA_MODIFIER((Decoration<View> { true, alignment, std::move(content) }));
}
View View::clip(Shape s) && { return LUMORA_MODIFIER(Clip { s }); }
View View::stroke(Shape s, Paint paint, double lineWidth) &&
{
    // The last field separates the two strokes: false here, true for `innerStroke`.
    return LUMORA_MODIFIER((Stroke { s, std::move(paint), lineWidth, false }));
}
View View::innerStroke(Shape s, Paint paint, double lineWidth) &&
{
    return LUMORA_MODIFIER((Stroke { s, std::move(paint), lineWidth, true }));
}
View View::shadow(Color c, double radius, double x, double y) &&
{
    return LUMORA_MODIFIER((Shadow { c, radius, x, y }));
}
View View::opacity(double value) && { return LUMORA_MODIFIER(Opacity { value }); }
View View::fixedSize(bool horizontal, bool vertical) &&
{
    return LUMORA_MODIFIER((FixedSize { horizontal, vertical }));
}
#undef LUMORA_MODIFIER

// Queues a setter for one environment key. The value is computed now and kept inside the setter as
// `v`, because the setter runs after the modifier's parameters are gone.
#define LUMORA_ENVIRONMENT(key, value)                                                                                 \
    std::move(*this).with(                                                                                             \
        [&](detail::ViewData& d) { d.environment.push_back([v = (value)](EnvironmentValues& e) { e.set(key, v); }); })

View View::font(Font f) && { return LUMORA_ENVIRONMENT(env::font, f); }
View View::foreground(Paint p) && { return LUMORA_ENVIRONMENT(env::foreground, std::optional<Paint>(std::move(p))); }
View View::tint(Color c) && { return LUMORA_ENVIRONMENT(env::tint, std::optional<Color>(c)); }
View View::controlSize(ControlSize size) && { return LUMORA_ENVIRONMENT(env::controlSize, size); }
View View::tracking(double points) && { return LUMORA_ENVIRONMENT(env::tracking, points); }
View View::lineLimit(std::optional<int> lines) && { return LUMORA_ENVIRONMENT(env::lineLimit, lines); }
View View::truncation(Truncation mode) && { return LUMORA_ENVIRONMENT(env::truncation, mode); }
View View::multilineTextAlignment(TextAlignment alignment) &&
{
    return LUMORA_ENVIRONMENT(env::multilineTextAlignment, alignment);
}
View View::minimumScale(double factor) && { return LUMORA_ENVIRONMENT(env::minimumScale, factor); }
View View::disabled(bool isDisabled) &&
{
    // `disabled(false)` records nothing instead of setting `enabled` to true. It therefore cannot
    // undo an earlier `disabled(true)`: `v.disabled(true).disabled(false)` still carries the
    // setter that writes false.
    if (!isDisabled)
        return std::move(*this);
    return LUMORA_ENVIRONMENT(env::enabled, false);
}
#undef LUMORA_ENVIRONMENT

// For attributes that ignore the environment. `[=]` copies the parameters because the body runs
// after the modifier has returned. The copies are const inside the lambda, so the body assigns
// from them and cannot use them up.
#define LUMORA_ATTRIBUTE(body) std::move(*this).attribute([=](Node& n, EnvironmentValues const&) { body; })

// Edits a copy through `with` directly. The identity belongs to the description, not to the node,
// and a second call replaces the first.
View View::id(std::string identity) const&
{
    return with([&](detail::ViewData& d) { d.explicitId = std::move(identity); });
}
View View::id(std::string identity) &&
{
    return std::move(*this).with([&](detail::ViewData& d) { d.explicitId = std::move(identity); });
}
View View::selected(bool isSelected) && { return LUMORA_ATTRIBUTE(n.selected = isSelected); }
View View::help(std::string text) && { return LUMORA_ATTRIBUTE(n.help = text); }
View View::hitArea(Shape s) && { return LUMORA_ATTRIBUTE(n.hitArea = s); }
// A plain assignment, so when attributes run in order a later shortcut replaces an earlier one.
// `onKey` appends instead, so one view can carry handlers for several keys.
View View::keyboardShortcut(KeyPress key) && { return LUMORA_ATTRIBUTE(n.shortcut = key); }
View View::defaultAction() && { return LUMORA_ATTRIBUTE(n.defaultAction = true); }
View View::cancelAction() && { return LUMORA_ATTRIBUTE(n.cancelAction = true); }
View View::buttonStyle(ButtonStyle style) && { return LUMORA_ATTRIBUTE(n.buttonStyle = style); }
View View::buttonStyle(std::function<View(View, ButtonAppearance)> face) &&
{
    return std::move(*this).with([&](detail::ViewData& d) {
        // The face is a function that builds a view, so it is kept on the description; the node
        // merely records that its style is `custom`.
        d.buttonFace = std::move(face);
        // The prototype is const and may be shared with other descriptions, so the style is set on
        // a copy that then takes its place. Changing it in place would restyle those other views
        // too.
        auto proto = std::make_shared<Node>(*d.proto);
        proto->buttonStyle = ButtonStyle::custom;
        d.proto = std::move(proto);
    });
}
View View::onHover(std::function<void(bool)> action) && { return LUMORA_ATTRIBUTE(n.onHover = action); }
View View::onPressingChanged(std::function<void(bool)> action) && { return LUMORA_ATTRIBUTE(n.onPressing = action); }
View View::onDrag(std::function<void(DragGesture const&)> action) && { return LUMORA_ATTRIBUTE(n.onDrag = action); }
View View::onSubmit(std::function<void()> action) && { return LUMORA_ATTRIBUTE(n.onSubmit = action); }
View View::onKey(KeyPress key, std::function<bool()> action) &&
{
    // `key` and `action` are copied into the queued function, and each run adds one handler to the
    // node's list.
    return LUMORA_ATTRIBUTE(n.keyHandlers.push_back(KeyHandler { key, action }));
}
View View::accessibilityLabel(std::string text) && { return LUMORA_ATTRIBUTE(n.accessibility.label = text); }
View View::accessibilityHint(std::string text) && { return LUMORA_ATTRIBUTE(n.accessibility.hint = text); }
View View::accessibilityValue(std::string text) && { return LUMORA_ATTRIBUTE(n.accessibility.value = text); }
View View::accessibilityIdentifier(std::string text) && { return LUMORA_ATTRIBUTE(n.accessibility.identifier = text); }
View View::accessibilityTrait(std::string trait) &&
{
    // Traits accumulate over several calls, whereas the label, hint, value and identifier hold one
    // text each.
    return LUMORA_ATTRIBUTE(n.accessibility.traits.push_back(trait));
}
View View::accessibilityHidden(bool hidden) && { return LUMORA_ATTRIBUTE(n.accessibility.hidden = hidden); }
View View::accessibilityGrouping(Accessibility::Grouping grouping) &&
{
    return LUMORA_ATTRIBUTE(n.accessibility.grouping = grouping);
}
// None when the person asked for reduced motion: the change then shows at once.
View View::animation(Animation a) &&
{
    // Written out instead of using LUMORA_ATTRIBUTE because it has to read the environment. The
    // setting is looked up when the attribute runs, not when the view is built. When the animation
    // is held back, `n.animation` keeps whatever it had.
    return std::move(*this).attribute([a](Node& n, EnvironmentValues const& env) {
        if (a.evenWhenMotionIsReduced || !env.get(env::reduceMotion))
            n.animation = a;
    });
}
View View::transition(Transition t) && { return LUMORA_ATTRIBUTE(n.transition = t); }
#undef LUMORA_ATTRIBUTE

View View::sheet(Binding<bool> shown, View content) &&
{
    return std::move(*this).with([&](detail::ViewData& d) {
        // The fields go by position: kind, binding, title, message, content. A sheet has neither
        // title nor message, and its content is the single view in the list.
        d.presentations.push_back({ NodeKind::sheet, std::move(shown), {}, std::nullopt, { std::move(content) } });
    });
}
View View::alert(
    std::string title, Binding<bool> shown, std::vector<View> actions, std::optional<std::string> message) &&
{
    return std::move(*this).with([&](detail::ViewData& d) {
        // Presentations are appended, so one view can carry several, each with its own binding.
        // The action views are stored whether or not `shown` is currently true.
        d.presentations.push_back(
            { NodeKind::alert, std::move(shown), std::move(title), std::move(message), std::move(actions) });
    });
}
View View::confirmationDialog(
    std::string title, Binding<bool> shown, std::vector<View> actions, std::optional<std::string> message) &&
{
    return std::move(*this).with([&](detail::ViewData& d) {
        d.presentations.push_back({ NodeKind::confirmationDialog, std::move(shown), std::move(title),
            std::move(message), std::move(actions) });
    });
}

View View::onAppear(std::function<void()> action) &&
{
    // Appends to a list on the description, so several actions can be registered on one view and
    // none replaces another.
    return std::move(*this).with([&](detail::ViewData& d) { d.onAppear.push_back(std::move(action)); });
}
View View::onDisappear(std::function<void()> action) &&
{
    return std::move(*this).with([&](detail::ViewData& d) { d.onDisappear.push_back(std::move(action)); });
}

// A view that others may still hold is changed in a copy of its description.
View View::attribute(std::function<void(Node&, EnvironmentValues const&)> apply) const&
{
    // The copy shares this view's description, so the owner count is at least 2 and the rvalue
    // `with` takes its copying branch. In `v.padding(4).opacity(0.5)` with a named `v`, the first
    // step copies and the second edits that new description in place.
    return View(*this).attribute(std::move(apply));
}
View View::padding(double all) const& { return View(*this).padding(all); }
View View::padding(EdgeInsets insets) const& { return View(*this).padding(std::move(insets)); }
View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const&
{
    return View(*this).frame(width, height, alignment);
}
View View::frame(Frame const& f) const& { return View(*this).frame(f); }
View View::offset(double x, double y) const& { return View(*this).offset(x, y); }
View View::scale(double factor, Alignment anchor) const& { return View(*this).scale(factor, anchor); }
View View::background(View content, Alignment alignment) const&
{
    return View(*this).background(std::move(content), alignment);
}
View View::background(Paint paint, Shape s) const& { return View(*this).background(std::move(paint), std::move(s)); }
View View::overlay(View content, Alignment alignment) const&
{
    return View(*this).overlay(std::move(content), alignment);
}
View View::clip(Shape s) const& { return View(*this).clip(std::move(s)); }
View View::stroke(Shape s, Paint paint, double lineWidth) const&
{
    return View(*this).stroke(std::move(s), std::move(paint), lineWidth);
}
View View::innerStroke(Shape s, Paint paint, double lineWidth) const&
{
    return View(*this).innerStroke(std::move(s), std::move(paint), lineWidth);
}
View View::shadow(Color c, double radius, double x, double y) const& { return View(*this).shadow(c, radius, x, y); }
View View::opacity(double value) const& { return View(*this).opacity(value); }
View View::fixedSize(bool horizontal, bool vertical) const& { return View(*this).fixedSize(horizontal, vertical); }
View View::font(Font f) const& { return View(*this).font(std::move(f)); }
View View::foreground(Paint p) const& { return View(*this).foreground(std::move(p)); }
View View::tint(Color c) const& { return View(*this).tint(c); }
View View::controlSize(ControlSize size) const& { return View(*this).controlSize(size); }
View View::tracking(double points) const& { return View(*this).tracking(points); }
View View::lineLimit(std::optional<int> lines) const& { return View(*this).lineLimit(lines); }
View View::truncation(Truncation mode) const& { return View(*this).truncation(mode); }
View View::multilineTextAlignment(TextAlignment alignment) const&
{
    return View(*this).multilineTextAlignment(alignment);
}
View View::minimumScale(double factor) const& { return View(*this).minimumScale(factor); }
// With false the result still shares this view's description, as there is nothing to change.
View View::disabled(bool isDisabled) const& { return View(*this).disabled(isDisabled); }
View View::selected(bool isSelected) const& { return View(*this).selected(isSelected); }
View View::help(std::string text) const& { return View(*this).help(std::move(text)); }
View View::hitArea(Shape s) const& { return View(*this).hitArea(std::move(s)); }
View View::keyboardShortcut(KeyPress key) const& { return View(*this).keyboardShortcut(key); }
View View::defaultAction() const& { return View(*this).defaultAction(); }
View View::cancelAction() const& { return View(*this).cancelAction(); }
View View::buttonStyle(ButtonStyle style) const& { return View(*this).buttonStyle(std::move(style)); }
View View::buttonStyle(std::function<View(View, ButtonAppearance)> face) const&
{
    return View(*this).buttonStyle(std::move(face));
}
View View::onHover(std::function<void(bool)> action) const& { return View(*this).onHover(std::move(action)); }
View View::onPressingChanged(std::function<void(bool)> action) const&
{
    return View(*this).onPressingChanged(std::move(action));
}
View View::onDrag(std::function<void(DragGesture const&)> action) const&
{
    return View(*this).onDrag(std::move(action));
}
View View::onSubmit(std::function<void()> action) const& { return View(*this).onSubmit(std::move(action)); }
View View::onKey(KeyPress key, std::function<bool()> action) const&
{
    return View(*this).onKey(key, std::move(action));
}
View View::accessibilityLabel(std::string text) const& { return View(*this).accessibilityLabel(std::move(text)); }
View View::accessibilityHint(std::string text) const& { return View(*this).accessibilityHint(std::move(text)); }
View View::accessibilityValue(std::string text) const& { return View(*this).accessibilityValue(std::move(text)); }
View View::accessibilityIdentifier(std::string text) const&
{
    return View(*this).accessibilityIdentifier(std::move(text));
}
View View::accessibilityTrait(std::string trait) const& { return View(*this).accessibilityTrait(std::move(trait)); }
View View::accessibilityHidden(bool hidden) const& { return View(*this).accessibilityHidden(hidden); }
View View::accessibilityGrouping(Accessibility::Grouping grouping) const&
{
    return View(*this).accessibilityGrouping(grouping);
}
View View::animation(Animation a) const& { return View(*this).animation(std::move(a)); }
View View::transition(Transition t) const& { return View(*this).transition(std::move(t)); }
View View::sheet(Binding<bool> shown, View content) const&
{
    return View(*this).sheet(std::move(shown), std::move(content));
}
View View::alert(
    std::string title, Binding<bool> shown, std::vector<View> actions, std::optional<std::string> message) const&
{
    return View(*this).alert(std::move(title), std::move(shown), std::move(actions), std::move(message));
}
View View::confirmationDialog(
    std::string title, Binding<bool> shown, std::vector<View> actions, std::optional<std::string> message) const&
{
    return View(*this).confirmationDialog(std::move(title), std::move(shown), std::move(actions), std::move(message));
}
View View::onAppear(std::function<void()> action) const& { return View(*this).onAppear(std::move(action)); }
View View::onDisappear(std::function<void()> action) const& { return View(*this).onDisappear(std::move(action)); }

// ---- builders

View column(std::vector<View> children, HAlign alignment, double spacing)
{
    // A column sets just the horizontal half of the alignment, since its children are stacked
    // along the other axis. A row does the reverse, and `layered` takes both halves.
    return primitive(NodeKind::column, std::move(children), [&](Node& n) {
        n.alignment.horizontal = alignment;
        n.spacing = spacing;
    });
}
View row(std::vector<View> children, VAlign alignment, double spacing)
{
    return primitive(NodeKind::row, std::move(children), [&](Node& n) {
        n.alignment.vertical = alignment;
        n.spacing = spacing;
    });
}
View layered(std::vector<View> children, Alignment alignment)
{
    return primitive(NodeKind::layered, std::move(children), [&](Node& n) { n.alignment = alignment; });
}
View group(std::vector<View> children) { return primitive(NodeKind::group, std::move(children)); }
View scroll(View content, Axis axis, Binding<std::optional<std::string>> position)
{
    auto v = primitive(NodeKind::scroll, { std::move(content) }, [&](Node& n) { n.axis = axis; });
    // Without a position binding the node gets no scroll target at all.
    if (!position)
        return v;
    // The binding is read when the attribute runs, not now, so the node receives the position that
    // holds at that time.
    return std::move(v).attribute([position](Node& n, EnvironmentValues const&) { n.scrollTarget = position.get(); });
}
View spacer(double minLength)
{
    // The minimum length travels in the node's `spacing` field, which rows and columns use for the
    // gap between children.
    return primitive(NodeKind::spacer, {}, [&](Node& n) { n.spacing = minLength; });
}
View divider() { return primitive(NodeKind::divider); }
View grid(GridArrangement arrangement, std::vector<View> children)
{
    return primitive(NodeKind::grid, std::move(children), [&](Node& n) { n.grid = arrangement; });
}
View firstFitting(std::vector<View> alternatives) { return primitive(NodeKind::firstFit, std::move(alternatives)); }
View customLayout(std::shared_ptr<const Layout> layout, std::vector<View> children)
{
    return primitive(NodeKind::custom, std::move(children), [&](Node& n) { n.layout = std::move(layout); });
}
View sizeReader(std::function<View(Size)> content)
{
    // The content depends on a size that is not known yet, so the function is stored in place of
    // child views.
    auto d = makeViewData(NodeKind::sizeReader);
    d->sizeContent = std::move(content);
    return View(std::move(d));
}
View emptyView() { return View(); }

View lazyColumn(std::size_t count, std::function<std::string(std::size_t)> idOf, std::function<View(std::size_t)> build,
    HAlign alignment, double spacing)
{
    // Starts from an empty column to take over its kind, alignment and spacing, then copies that
    // description to get one it may still change. The rows are not among the children: they are
    // described by a count and functions, so no row is built here.
    auto d = std::make_shared<detail::ViewData>(column({}, alignment, spacing).data());
    d->lazyRows = std::make_shared<detail::LazyRows const>(
        detail::LazyRows { count, std::move(idOf), std::move(build), nullptr });
    return View(std::move(d));
}

View lazyColumn(std::size_t count, std::function<std::string(std::size_t)> idOf,
    std::function<std::optional<std::size_t>(std::string const&)> indexOf, std::function<View(std::size_t)> build,
    HAlign alignment, double spacing)
{
    auto d = std::make_shared<detail::ViewData>(column({}, alignment, spacing).data());
    d->lazyRows = std::make_shared<detail::LazyRows const>(
        detail::LazyRows { count, std::move(idOf), std::move(build), std::move(indexOf) });
    return View(std::move(d));
}

// Shows the string as given; `localizedText` is the builder that looks its argument up in the
// catalog.
View text(std::string verbatim)
{
    return primitive(NodeKind::text, {}, [&](Node& n) { n.runs = runsOf(std::move(verbatim)); });
}
View text(std::vector<TextRun> runs)
{
    return primitive(NodeKind::text, {}, [&](Node& n) { n.runs = std::move(runs); });
}
View localizedText(std::string key)
{
    // The node starts without runs. The lookup waits for the attribute to run, because catalog and
    // locale come from the environment at the view's place in the tree.
    return primitive(NodeKind::text).attribute([key](Node& n, EnvironmentValues const& e) {
        std::optional<std::string> found;
        if (const auto& catalog = e.get(env::catalog))
            found = catalog(key, e.get(env::locale));
        // With no catalog, or no entry for the key, the key itself becomes the text.
        n.runs = runsOf(found.value_or(key));
    });
}
View symbol(std::string name)
{
    // A glyph is named to screen readers in the catalog's words ("symbol." and its name); one the catalog does
    // not name is decoration.
    return primitive(NodeKind::symbol, {}, [&](Node& n) {
        // The name goes into the prototype at once, so the attribute queued next can read it from
        // the node.
        n.symbol = std::move(name);
    }).attribute([](Node& n, EnvironmentValues const& e) {
        // For "trash" the catalog is asked for "symbol.trash". A missing entry gives an empty
        // label, and without a catalog the label is left alone.
        if (auto const& catalog = e.get(env::catalog))
            n.symbolLabel = catalog("symbol." + n.symbol, e.get(env::locale)).value_or("");
    });
}
View label(std::string title, std::string symbolName) { return label(text(std::move(title)), std::move(symbolName)); }
View label(View title, std::string symbolName)
{
    // The title is a child view and can carry its own modifiers, while the symbol is just a name
    // on the node.
    return primitive(NodeKind::label, { std::move(title) }, [&](Node& n) { n.symbol = std::move(symbolName); });
}
View shape(Shape s, Paint fill)
{
    return primitive(NodeKind::shape, {}, [&](Node& n) {
        n.shape = s;
        n.fill = std::move(fill);
    });
}
View color(Color c)
{
    return primitive(NodeKind::color, {}, [&](Node& n) { n.fill = c; });
}
View gradient(Gradient g)
{
    // Shares the node kind with `color`; the two differ only in the paint stored as the fill.
    return primitive(NodeKind::color, {}, [&](Node& n) { n.fill = std::move(g); });
}
View progress(std::optional<double> fraction, bool circular)
{
    return primitive(NodeKind::progress, {}, [&](Node& n) {
        // An absent fraction is passed on as absent, which keeps it distinct from a progress of
        // zero.
        n.progress = fraction;
        n.circularProgress = circular;
    });
}

View button(View label, std::function<void()> action, ButtonRole role)
{
    // The label is an ordinary child, so a button can show any view; the overload with a title
    // wraps its string in `text` first.
    return primitive(NodeKind::button, { std::move(label) }, [&](Node& n) {
        n.action = std::move(action);
        n.role = role;
    });
}
View button(std::string title, std::function<void()> action, ButtonRole role)
{
    return button(text(std::move(title)), std::move(action), role);
}
View textField(std::string placeholder, Binding<std::string> value)
{
    return primitive(NodeKind::textField, {}, [&](Node& n) {
        n.placeholder = std::move(placeholder);
        n.textValue = std::move(value);
    });
}
View secureField(std::string placeholder, Binding<std::string> value)
{
    // Fills in the same fields as `textField`; the node kind alone marks the entry as secure.
    return primitive(NodeKind::secureField, {}, [&](Node& n) {
        n.placeholder = std::move(placeholder);
        n.textValue = std::move(value);
    });
}
View textEditor(Binding<std::string> value)
{
    return primitive(NodeKind::textEditor, {}, [&](Node& n) { n.textValue = std::move(value); });
}
View toggle(std::string title, Binding<bool> isOn)
{
    return primitive(NodeKind::toggle, {}, [&](Node& n) {
        // The title is stored as text on the node itself, not as a child view.
        n.runs = runsOf(std::move(title));
        n.flag = std::move(isOn);
    });
}
View picker(std::string title, Binding<std::string> selection, std::vector<PickerOption> options, PickerStyle style)
{
    return primitive(NodeKind::picker, {}, [&](Node& n) {
        n.runs = runsOf(std::move(title));
        // The selection uses the same string binding field as the text fields, so code that
        // handles `textValue` must look at the node kind.
        n.textValue = std::move(selection);
        n.options = std::move(options);
        n.pickerStyle = style;
    });
}
View menu(std::string title, std::vector<View> items)
{
    return primitive(NodeKind::menu, std::move(items), [&](Node& n) { n.runs = runsOf(std::move(title)); });
}
View disclosure(std::string title, Binding<bool> expanded, View content)
{
    // The content is attached as a child even while collapsed; `flag`, the field a toggle uses for
    // its state, carries the expanded binding.
    return primitive(NodeKind::disclosure, { std::move(content) }, [&](Node& n) {
        n.runs = runsOf(std::move(title));
        n.flag = std::move(expanded);
    });
}

} // namespace lumora::ui
