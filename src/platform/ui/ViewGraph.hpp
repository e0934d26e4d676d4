#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/Node.hpp"
#include "platform/ui/Signal.hpp"
#include "platform/ui/View.hpp"

namespace lumora::ui {

// Turns a root view into a rendered node tree and keeps what must outlive one render: the state of each view
// identity, lifecycle hooks, subscriptions to the model, focus and pointer state. Main thread only.
//
// A render walks the description from the root. Each view's identity is its path: the parent's identity plus
// the child's position, or its explicit id, plus the view type for composite views. State, subscriptions and
// tasks belong to an identity and end when a render no longer reaches it.
class ViewGraph {
public:
    explicit ViewGraph(View root, EnvironmentValues environment = {});
    ~ViewGraph();
    ViewGraph(ViewGraph const&) = delete;
    ViewGraph& operator=(ViewGraph const&) = delete;

    void setRoot(View root);
    void setEnvironment(EnvironmentValues environment);

    // Renders when something changed, lays the tree out in `size`, and repeats while hooks or size readers
    // change state (bounded). Returns the root of the rendered tree.
    Node const& update(Size size);
    Node const& update(); // with the last size
    NodePtr root() const { return root_; }
    Size size() const { return size_; }

    bool needsRender() const { return dirty_ || !root_; }
    bool needsUpdate() const { return needsRender() || relayout_; } // a render, or a layout after a scroll
    void invalidate();
    // Marks the view at `identity` changed (its state, pointer or size): the bodies around it run again at the
    // next render, while views with equality whose value, environment and inner state are unchanged keep the
    // nodes of the last render.
    void invalidate(std::string const& identity);
    // Emitted when the graph becomes dirty, so that a host can schedule update() on the main thread.
    Signal<>& invalidated() { return invalidated_; }
    std::size_t renderCount() const { return renders_; }
    std::size_t layoutCount() const { return layouts_; }

    // Keyboard focus and pointer state, driven by the inspector and the page.
    Node* focusedNode() const;
    void focus(Node const* node);
    void setHovered(Node const& node, bool inside);
    void setPressed(Node const& node, bool down);
    // Scrolls the scroll view at `identity` (clamped to its content at layout); the next update lays out again and
    // builds the rows that lazily built columns now show. Unknown identities and other views are ignored.
    void setScrollOffset(std::string const& identity, Point offset);
    Node* find(std::string const& identity) const;

    struct Record;

private:
    NodePtr evaluate(View const& view, std::string const& identity, EnvironmentValues const& parentEnv);
    std::vector<NodePtr> evaluatePrimitiveChildren(detail::ViewData const& d, std::string const& identity,
        EnvironmentValues const& env, Record*& own, bool walkedAgain);
    NodePtr makePrimitive(detail::ViewData const& d, std::string const& identity, EnvironmentValues const& env,
        std::vector<NodePtr> children, Record* own);
    void keepStackMeasures(Node& node);
    void evaluateChildren(
        Node& node, std::vector<View> const& children, std::string const& identity, EnvironmentValues const& env);
    void evaluateChildren(NodeKind kind, std::vector<NodePtr>& into, std::vector<View> const& children,
        std::string const& identity, EnvironmentValues const& env);
    std::vector<NodePtr> evaluateDecorations(
        detail::ViewData const& d, std::string const& identity, EnvironmentValues const& env);
    void applyModifiers(Node& node, detail::ViewData const& d, std::vector<NodePtr>& decorations);
    void applyHooks(detail::ViewData const& d, std::string const& identity);
    void applyPresentations(
        Node& node, detail::ViewData const& d, std::string const& identity, EnvironmentValues const& env);
    Record& record(std::string const& identity);
    Record& indexedRecord(std::string const& identity);
    NodePtr evaluateComposite(detail::ViewData const& d, std::string const& own, EnvironmentValues const& env);
    bool reusable(
        Record const& rec, detail::Composite const& value, EnvironmentValues const& env, std::string const& own) const;
    void keepRecordsUnder(Record const& own);
    void markSeen(Record& rec);
    void recordRead(Signal<>& changed);
    void renderOnce();
    void finishRender();
    void sweepUnreached();
    void resolvePreferences();
    void evaluateLazyColumn(Node& node, std::shared_ptr<detail::LazyRows const> const& lazyRows,
        std::string const& identity, EnvironmentValues const& env);
    // Size readers and lazily built columns whose content no longer fits what layout found; `visible` is the part
    // of the window that shows through the scroll areas above `node`.
    // `scrolled`: how far the scroll view around the node has scrolled its content down.
    void checkAfterLayout(Node& node, Rect const& visible, double scrolled = 0);
    void checkLazyColumn(Node& node, Rect const& visible, double scrolled);
    // What size readers and lazily built columns measured, kept past the renders that reach them for one shown
    // again at the same identity: it starts from where it was and is checked after layout as always.
    struct Retired {
        std::string identity;
        std::shared_ptr<detail::LazyColumnState> lazy;
        Size readerSize;
    };
    void retire(Retired retired);
    std::optional<Retired> takeRetired(std::string const& identity);

    View rootView_;
    EnvironmentValues environment_;
    NodePtr root_;
    Size size_ { 800, 600 };
    bool dirty_ = true;
    bool rendering_ = false;
    bool laidOut_ = false;
    bool relayout_ = false; // a scroll view moved: lay out again without rendering
    std::size_t renders_ = 0;
    std::size_t layouts_ = 0;
    Signal<> invalidated_;

    // Ordered for the walks over a subtree's records; the index finds one without comparing long shared prefixes.
    std::map<std::string, std::unique_ptr<Record>> records_;
    std::unordered_map<std::string_view, Record*> recordIndex_; // keys view each record's own identity
    std::uint64_t generation_ = 0; // of the render running; records it does not reach end with it
    std::size_t seenCount_ = 0; // records the running render reached so far, those of kept subtrees included
    std::vector<Record const*> kept_; // composites the running render kept whole
    std::set<std::string> changed_; // identities changed since the last render began
    std::set<std::string> checking_; // those the running render looks at
    bool replaceAll_ = true; // a new root: nothing of the last render is kept
    bool replacingAll_ = false;
    // A node a description made, by the part of the description that made it; for a composite with modifiers, the
    // body's node it dressed.
    struct Made {
        detail::ViewData const* data = nullptr;
        NodePtr node;
        NodePtr from;
    };
    struct Evaluation {
        Record* record;
        std::vector<Record*> previous; // what its last run looked up, in order
        std::size_t next = 0; // where this run is expected to be in it
        // The nodes its description made, in the order walked; when the description and what its content read of
        // the environment are those of the last walk, a part whose children are the same nodes keeps its node.
        std::vector<Made> made {};
        std::vector<Made> previousMade {};
        std::size_t nextMade = 0;
        bool keepsMade = false;
    };
    Made const* lastMade(Evaluation& running, detail::ViewData const* data);
    std::vector<Evaluation> evaluating_; // composites whose content is being evaluated, innermost last
    std::vector<std::function<void()>> afterRender_;
    struct PendingPreference {
        Node* node;
        std::string identity;
        detail::PreferenceHandler const* handler;
    };
    std::vector<PendingPreference> pendingPreferences_;
    std::vector<View> keepAlive_; // descriptions whose handlers are pending this render
    std::map<Signal<>*, Connection> modelSubscriptions_; // reads outside any view body
    std::string focusedIdentity_;
    std::vector<Retired> retired_; // the newest last
};

} // namespace lumora::ui
