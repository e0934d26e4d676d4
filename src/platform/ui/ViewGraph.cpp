#include "platform/ui/ViewGraph.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/ui/Layout.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/detail/LazyColumn.hpp"
#include "platform/ui/detail/StackMeasures.hpp"
#include "platform/ui/detail/TaskHook.hpp"

namespace lumora::ui {

struct ViewGraph::Record {
    std::string identity;
    std::map<std::string, std::unique_ptr<Record>>::iterator self; // its entry in records_
    std::uint64_t seenIn = 0; // the last render that reached it
    std::size_t inner = 0; // records its body reached when it last ran, all levels down
    // The records its body looked up when it last ran, in order, and this record's place in its owner's list: the
    // next run finds its records there without hashing their identities.
    std::vector<Record*> order;
    std::size_t orderIndex = 0;
    std::shared_ptr<detail::StackMeasures> stackMeasures; // a long stack's, for the next node at its identity
    std::map<std::ptrdiff_t, std::shared_ptr<detail::StateBoxBase>> slots; // state members by offset in the view
    std::unique_ptr<detail::Composite> live; // the view value whose body() ran last
    // The value `live` was copied from. A description walked again hands over the same value, which is then the same
    // without asking its type for equality; held so that a freed value's address never passes for it.
    std::shared_ptr<detail::Composite const> source;
    std::optional<View> description; // what that body returned, while the value has equality
    NodePtr body; // what that body evaluated to, before the view's own modifiers
    EnvironmentValues bodyEnvironment;
    // The environment keys its content read when it last ran, its body's own first: a later environment that
    // differs only in other keys makes the same content.
    std::vector<void const*> environmentReads;
    std::size_t ownEnvironmentReads = 0;
    NodePtr idCopy, idCopyOf; // the body's node with the view's id, and the body it copies
    std::vector<Made> made; // what its description made when last walked, while the value has equality
    // A button's face or a size reader's content as last made, by the description that made it, for the same look
    // or size: an unchanged description walked again makes it again only when these change.
    std::optional<View> madeContent;
    detail::ViewData const* madeBy = nullptr;
    ButtonAppearance madeLook;
    Size madeFor;
    std::map<Signal<>*, Connection> reads; // model values read while evaluating its content
    // Those read by the last run while the body runs again: what it reads again keeps its subscription.
    std::map<Signal<>*, Connection> lastReads;
    bool appeared = false;
    std::vector<std::function<void()>> onDisappear;
    std::vector<std::any> changeValues;
    struct Receiver {
        std::shared_ptr<std::shared_ptr<void>> current;
        Connection connection;
    };
    std::map<void const*, Receiver> receivers;
    std::map<void const*, std::any> preferencesSeen;
    std::vector<detail::RunningTask> tasks;
    Size readerSize;
    std::shared_ptr<detail::LazyColumnState> lazy; // a lazily built column's measures
    Point scrollOffset; // a scroll view's, as last asked for
    bool hovered = false;
    bool pressed = false;
};

namespace {

// Views held by live graphs, by address, so that a State member finds its slot from its own address.
struct LiveView {
    std::size_t size;
    ViewGraph::Record* record;
    ViewGraph* graph;
};
std::map<void const*, LiveView>& liveViews()
{
    static std::map<void const*, LiveView> views;
    return views;
}

struct LiveFrame {
    EnvironmentValues const* environment;
};
thread_local std::vector<LiveFrame> frames;

// Views a primitive makes while the graph walks the tree (a button's face, a reader's content, a lazy column's rows)
// read the environment where the primitive stands, as a body does.
class MadeIn {
public:
    explicit MadeIn(EnvironmentValues const& environment) { frames.push_back({ &environment }); }
    ~MadeIn() { frames.pop_back(); }
    MadeIn(MadeIn const&) = delete;
    MadeIn& operator=(MadeIn const&) = delete;
};

struct Recorder {
    detail::ReadRecorder fn = nullptr;
    void* context = nullptr;
};
thread_local Recorder recorder;

// Sums up what a node holds below it from its parts, which are complete by then.
void summarizeBelow(Node& node)
{
    Node::Below below { true, node.kind == NodeKind::sizeReader, !node.presentations.empty(), node.lazy.has_value() };
    auto take = [&below](Node const& part) {
        below.sizeReader = below.sizeReader || !part.below.known || part.below.sizeReader;
        below.presentation = below.presentation || !part.below.known || part.below.presentation;
        below.lazyColumn = below.lazyColumn || !part.below.known || part.below.lazyColumn;
    };
    for (auto const& child : node.children)
        take(*child);
    for (auto const& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m))
            take(*deco->content);
    }
    for (auto const& shown : node.presentations)
        take(*shown);
    node.below = below;
}

EnvironmentValues const& emptyEnvironment()
{
    static const EnvironmentValues empty;
    return empty;
}

// A view's type as a person reads it in a node identity: "ui::sample::Counter", "MenuBarItems".
std::string demangled(std::type_info const& t)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !demangled)
        return t.name();
    std::string name = demangled.get();
    for (std::string_view noise : { "(anonymous namespace)::", "lumora::" }) {
        for (auto at = name.find(noise); at != std::string::npos; at = name.find(noise, at))
            name.erase(at, noise.size());
    }
    return name;
}

std::string const& typeTag(std::type_info const& t)
{
    // Demangling is costly, and every render asks; by the type's record, which takes no comparison of names.
    thread_local std::unordered_map<std::type_info const*, std::string> names;
    auto it = names.find(&t);
    if (it == names.end())
        it = names.emplace(&t, demangled(t)).first;
    return it->second;
}

} // namespace

namespace detail {

void recordRead(Signal<>& changed)
{
    if (recorder.fn)
        recorder.fn(recorder.context, changed);
}

void setReadRecorder(ReadRecorder fn, void* context) { recorder = { fn, context }; }

} // namespace detail

EnvironmentValues const& currentEnvironment()
{
    return frames.empty() ? emptyEnvironment() : *frames.back().environment;
}

// Declared in State.hpp; needs the live-view table, so it lives here.
std::shared_ptr<detail::StateBoxBase> detail::stateSlot(
    void const* member, std::function<std::shared_ptr<StateBoxBase>()> const& make)
{
    auto& views = liveViews();
    auto it = views.upper_bound(member);
    if (it == views.begin())
        return nullptr;
    --it;
    auto offset = static_cast<char const*>(member) - static_cast<char const*>(it->first);
    if (offset < 0 || static_cast<std::size_t>(offset) >= it->second.size)
        return nullptr;
    auto& slot = it->second.record->slots[offset];
    if (!slot) {
        slot = make();
        ViewGraph* graph = it->second.graph;
        slot->onChange = [graph, identity = it->second.record->identity] { graph->invalidate(identity); };
    }
    return slot;
}

ViewGraph::ViewGraph(View root, EnvironmentValues environment)
    : rootView_(std::move(root))
    , environment_(std::move(environment))
{
}

ViewGraph::~ViewGraph()
{
    for (auto& [identity, rec] : records_) {
        if (rec->live)
            liveViews().erase(rec->live->address());
        for (auto& slot : rec->slots)
            slot.second->onChange = nullptr;
        rec->tasks.clear();
    }
}

void ViewGraph::setRoot(View root)
{
    rootView_ = std::move(root);
    replaceAll_ = true;
    invalidate();
}

// Views whose content read none of the keys that changed keep what they made.
void ViewGraph::setEnvironment(EnvironmentValues environment)
{
    environment_ = std::move(environment);
    invalidate();
}

void ViewGraph::invalidate(std::string const& identity)
{
    changed_.insert(identity);
    if (dirty_)
        return;
    dirty_ = true;
    if (!rendering_)
        invalidated_.emit();
}

// A change the graph cannot place is noted at the root's identity: the bodies without equality then run again, as
// they may show what changed.
void ViewGraph::invalidate()
{
    changed_.insert(std::string());
    if (dirty_)
        return;
    dirty_ = true;
    if (!rendering_)
        invalidated_.emit();
}

Node const& ViewGraph::update() { return update(size_); }

Node const& ViewGraph::update(Size size)
{
    if (laidOut_ && !needsRender() && !relayout_ && size == size_)
        return *root_; // nothing changed since the last layout
    size_ = size;
    constexpr int kMaxPasses = 16; // hooks that keep changing state would otherwise spin forever
    for (int pass = 0;; ++pass) {
        if (pass == kMaxPasses)
            throw UiError(UiError::Kind::renderLoop, "state kept changing after 16 renders");
        if (needsRender())
            renderOnce();
        layoutTree(*root_, size_);
        ++layouts_;
        laidOut_ = true;
        relayout_ = false;
        checkAfterLayout(*root_, { 0, 0, size_.width, size_.height });
        if (!dirty_)
            break;
    }
    return *root_;
}

ViewGraph::Record& ViewGraph::record(std::string const& identity)
{
    if (evaluating_.empty())
        return indexedRecord(identity);
    // A body that runs again mostly looks up the records of its last run in the same order.
    Evaluation& running = evaluating_.back();
    Record* rec = nullptr;
    if (running.next < running.previous.size() && running.previous[running.next]->identity == identity) {
        rec = running.previous[running.next++];
        markSeen(*rec);
    } else {
        rec = &indexedRecord(identity);
        auto at = rec->orderIndex;
        if (at < running.previous.size() && running.previous[at] == rec)
            running.next = at + 1; // rows inserted or removed before it: carry on after it
    }
    rec->orderIndex = running.record->order.size();
    running.record->order.push_back(rec);
    return *rec;
}

ViewGraph::Record& ViewGraph::indexedRecord(std::string const& identity)
{
    Record* rec;
    if (auto found = recordIndex_.find(identity); found != recordIndex_.end()) {
        rec = found->second;
    } else {
        auto const [it, inserted] = records_.try_emplace(identity, std::make_unique<Record>());
        rec = it->second.get();
        rec->identity = identity;
        rec->self = it;
        recordIndex_.emplace(rec->identity, rec);
    }
    markSeen(*rec);
    return *rec;
}

void ViewGraph::markSeen(Record& rec)
{
    if (rec.seenIn != generation_) {
        rec.seenIn = generation_;
        ++seenCount_;
    }
}

namespace {
bool within(std::string const& identity, std::string const& own)
{
    return identity.compare(0, own.size(), own) == 0 && (identity.size() == own.size() || identity[own.size()] == '/');
}
} // namespace

// The records of a kept subtree live on, as if the render had reached them. They follow their owner's entry.
void ViewGraph::keepRecordsUnder(Record const& own)
{
    for (auto it = std::next(own.self);
         it != records_.end() && it->first.compare(0, own.identity.size(), own.identity) == 0; ++it) {
        if (within(it->first, own.identity))
            it->second->seenIn = generation_;
    }
}

namespace {
// The value handed over again counts as the same unless a change the graph could not place asks every body without
// equality to run again.
bool sameValue(ViewGraph::Record const& rec, detail::Composite const& value, std::set<std::string> const& checking)
{
    return rec.live
        && ((rec.source.get() == &value && (checking.empty() || !checking.begin()->empty()))
            || value.equals(*rec.live));
}
} // namespace

bool ViewGraph::reusable(
    Record const& rec, detail::Composite const& value, EnvironmentValues const& env, std::string const& own) const
{
    if (replacingAll_ || !rec.body || !sameValue(rec, value, checking_)
        || !rec.bodyEnvironment.sameFor(env, rec.environmentReads))
        return false;
    for (auto it = checking_.lower_bound(own); it != checking_.end() && it->compare(0, own.size(), own) == 0; ++it) {
        if (within(*it, own))
            return false;
    }
    return true;
}

void ViewGraph::recordRead(Signal<>& changed)
{
    if (evaluating_.empty()) {
        if (!modelSubscriptions_.count(&changed))
            modelSubscriptions_.emplace(&changed, changed.connect([this] { invalidate(); }));
        return;
    }
    Record& rec = *evaluating_.back().record;
    if (rec.reads.count(&changed))
        return;
    if (auto last = rec.lastReads.find(&changed); last != rec.lastReads.end()) {
        rec.reads.emplace(&changed, std::move(last->second));
        rec.lastReads.erase(last);
        return;
    }
    rec.reads.emplace(&changed, changed.connect([this, identity = rec.identity] { invalidate(identity); }));
}

void ViewGraph::renderOnce()
{
    dirty_ = false;
    rendering_ = true;
    ++renders_;
    ++generation_;
    seenCount_ = 0;
    kept_.clear();
    checking_ = std::move(changed_);
    changed_.clear();
    replacingAll_ = replaceAll_;
    replaceAll_ = false;
    evaluating_.clear();
    pendingPreferences_.clear();
    keepAlive_.clear();
    modelSubscriptions_.clear();
    detail::setReadRecorder(
        [](void* self, Signal<>& changed) { static_cast<ViewGraph*>(self)->recordRead(changed); }, this);
    try {
        NodePtr root = evaluate(rootView_, "", environment_);
        if (root->kind == NodeKind::group) {
            auto wrapper = std::make_shared<Node>();
            wrapper->kind = NodeKind::layered;
            wrapper->children = root->children; // the group may be kept for the next render
            summarizeBelow(*wrapper);
            root = wrapper;
        }
        root_ = std::move(root);
    } catch (...) {
        detail::setReadRecorder(nullptr, nullptr);
        rendering_ = false;
        // What the failed render looked at may have changed: look again next time.
        changed_.insert(checking_.begin(), checking_.end());
        replaceAll_ = replaceAll_ || replacingAll_;
        throw;
    }
    detail::setReadRecorder(nullptr, nullptr);
    rendering_ = false;
    finishRender();
}

void ViewGraph::finishRender()
{
    // Identities no longer reached: their views disappeared, their state and tasks go with them. When the render
    // reached every record, there is nothing to look for; kept subtrees were counted whole, so only then are their
    // records visited to tell them from the gone ones.
    auto kept = std::move(kept_);
    kept_.clear();
    if (seenCount_ != records_.size()) {
        for (Record const* own : kept)
            keepRecordsUnder(*own);
        sweepUnreached();
    }
    resolvePreferences();
    auto actions = std::move(afterRender_);
    afterRender_.clear();
    for (auto& action : actions)
        action();
}

void ViewGraph::retire(Retired retired)
{
    constexpr std::size_t kRetired = 16; // a few sections' worth
    std::erase_if(retired_, [&](Retired const& old) { return old.identity == retired.identity; });
    if (retired_.size() == kRetired)
        retired_.erase(retired_.begin());
    retired_.push_back(std::move(retired));
}

std::optional<ViewGraph::Retired> ViewGraph::takeRetired(std::string const& identity)
{
    auto const found = std::ranges::find(retired_, identity, &Retired::identity);
    if (found == retired_.end())
        return std::nullopt;
    auto retired = std::move(*found);
    retired_.erase(found);
    return retired;
}

void ViewGraph::sweepUnreached()
{
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->second->seenIn == generation_) {
            ++it;
            continue;
        }
        auto rec = std::move(it->second);
        recordIndex_.erase(rec->identity);
        it = records_.erase(it);
        for (auto& fn : rec->onDisappear)
            afterRender_.push_back(fn);
        rec->tasks.clear();
        if (rec->lazy || (rec->madeBy && rec->readerSize != Size {}))
            retire({ rec->identity, std::move(rec->lazy), rec->readerSize });
        for (auto& slot : rec->slots)
            slot.second->onChange = nullptr;
        if (rec->live) {
            liveViews().erase(rec->live->address());
            // The disappear hooks may still refer to the view value: keep it until they ran.
            auto held = std::shared_ptr<detail::Composite>(std::move(rec->live));
            afterRender_.push_back([held] {});
        }
    }
}

ViewGraph::Made const* ViewGraph::lastMade(Evaluation& running, detail::ViewData const* data)
{
    // Walked in the same order as last time but where a disclosure opened or closed, or a presentation came or went.
    constexpr std::size_t kLookAhead = 32;
    auto const& previous = running.previousMade;
    auto const end = std::min(previous.size(), running.nextMade + kLookAhead);
    for (std::size_t i = running.nextMade; i < end; ++i) {
        if (previous[i].data == data) {
            running.nextMade = i + 1;
            return previous[i].node ? &previous[i] : nullptr;
        }
    }
    return nullptr;
}

namespace {
bool showsPresentation(detail::ViewData const& d)
{
    return std::ranges::any_of(d.presentations, [](detail::Presentation const& p) { return p.shown.get(); });
}

bool sameDecorations(Node const& node, std::vector<NodePtr> const& decorations)
{
    std::size_t at = 0;
    for (auto const& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m)) {
            if (at == decorations.size() || deco->content != decorations[at])
                return false;
            ++at;
        }
    }
    return at == decorations.size();
}
} // namespace

NodePtr ViewGraph::evaluate(View const& view, std::string const& identity, EnvironmentValues const& parentEnv)
{
    auto const& d = view.data();
    EnvironmentValues const* env = &parentEnv;
    EnvironmentValues local;
    if (!d.environment.empty()) {
        local = parentEnv;
        for (auto const& write : d.environment)
            write(local);
        env = &local;
    }

    bool const dressed = !d.modifiers.empty() || !d.attributes.empty() || !d.presentations.empty();
    // Where the running body's description notes what this part of it makes, and what it made when last walked.
    std::size_t const owner = evaluating_.size();
    std::size_t slot = 0;
    Made const* last = nullptr;
    bool const noted = owner > 0 && (!d.composite || dressed);
    if (noted) {
        auto& running = evaluating_.back();
        if (running.keepsMade)
            last = lastMade(running, &d);
        slot = running.made.size();
        running.made.push_back({ &d, nullptr, nullptr });
    }

    NodePtr node;
    NodePtr from; // the kept body a composite's node dresses
    bool kept = false; // the node of the last walk, as it was
    std::vector<NodePtr> decorations;
    if (d.composite) {
        auto const& tag = typeTag(d.composite->type());
        std::string own;
        own.reserve(identity.size() + 1 + tag.size());
        own.append(identity).append(1, ':').append(tag);
        node = evaluateComposite(d, own, *env);
        applyHooks(d, own);
        // A body's node that a record keeps stays as the body made it; the view's own id and modifiers go on a copy.
        bool const needsCopy = dressed || (d.explicitId && node->id != *d.explicitId);
        if (needsCopy && node.use_count() > 1) {
            from = std::move(node);
            decorations = evaluateDecorations(d, identity, *env);
            if (last && last->from == from && sameDecorations(*last->node, decorations)
                && last->node->presentations.empty() && !showsPresentation(d)) {
                node = last->node;
                kept = true;
            } else {
                node = std::make_shared<Node>(*from);
                node->forgetDerived();
            }
        } else if (needsCopy) {
            decorations = evaluateDecorations(d, identity, *env);
        }
    } else if (d.lazyRows) {
        node = makePrimitive(d, identity, *env, {}, nullptr);
        evaluateLazyColumn(*node, d.lazyRows, identity, *env);
        keepStackMeasures(*node);
        applyHooks(d, identity);
        decorations = evaluateDecorations(d, identity, *env);
    } else {
        // A part of an unchanged description whose children, decorations and state are the same makes the same node:
        // the one made last time is kept with its layout and markup.
        Record* rec = nullptr;
        auto children = evaluatePrimitiveChildren(d, identity, *env, rec, owner > 0 && evaluating_.back().keepsMade);
        applyHooks(d, identity);
        decorations = evaluateDecorations(d, identity, *env);
        if (last && last->node->identity == identity && (checking_.empty() || !checking_.count(identity))
            && last->node->children == children && sameDecorations(*last->node, decorations)
            && last->node->presentations.empty() && !showsPresentation(d)) {
            node = last->node;
            kept = true;
            if (node->stackMeasures)
                record(identity); // its measures live on with it
        } else {
            node = makePrimitive(d, identity, *env, std::move(children), rec);
        }
    }
    if (!kept) {
        if (d.explicitId)
            node->id = *d.explicitId;
        applyModifiers(*node, d, decorations);
        for (auto const& apply : d.attributes)
            apply(*node, *env);
        applyPresentations(*node, d, identity, *env);
    }
    if (!d.preferenceHandlers.empty())
        record(identity);
    for (auto const& handler : d.preferenceHandlers) {
        pendingPreferences_.push_back({ node.get(), identity, &handler });
    }
    if (!d.preferenceHandlers.empty())
        keepAlive_.push_back(view);
    // A kept node is summed up already, but a body's node handed back as it is has just taken this view's decorations
    // and presentations, which count too.
    if (!kept && (!node->below.known || !d.modifiers.empty() || !d.presentations.empty()))
        summarizeBelow(*node);
    if (noted)
        evaluating_[owner - 1].made[slot] = { &d, node, std::move(from) };
    return node;
}

NodePtr ViewGraph::evaluateComposite(detail::ViewData const& d, std::string const& own, EnvironmentValues const& env)
{
    std::size_t reached = seenCount_;
    Record& rec = record(own);
    bool firstVisit = seenCount_ != reached; // an identity used twice is counted once
    NodePtr body;
    if (reusable(rec, *d.composite, env, own)) {
        // Counted, not visited: a kept row costs the same however much it holds.
        if (firstVisit) {
            seenCount_ += rec.inner;
            kept_.push_back(&rec);
        }
        if (auto* outer = detail::environmentReads) {
            for (auto const* key : rec.environmentReads)
                outer->note(key);
        }
        body = rec.body;
    } else {
        // A view with equality whose value, own environment reads and own state are unchanged would describe the
        // same content: only something inside it changed, so its last description is walked again without its body.
        bool const unchanged = !replacingAll_ && rec.description && sameValue(rec, *d.composite, checking_)
            && rec.bodyEnvironment.sameFor(env,
                std::span(rec.environmentReads).first(std::min(rec.ownEnvironmentReads, rec.environmentReads.size())))
            && !checking_.count(own);
        // When its content would also read the same environment, the parts of the description whose children come out
        // the same keep their nodes; the keys they read then count as read again.
        bool const keepsMade = unchanged && rec.bodyEnvironment.sameFor(env, rec.environmentReads);
        detail::EnvironmentReads reads;
        View view;
        std::size_t ownReads = 0;
        if (unchanged) {
            view = *rec.description;
            ownReads = std::min(rec.ownEnvironmentReads, rec.environmentReads.size());
            if (keepsMade)
                reads.keys = rec.environmentReads;
            else
                reads.keys.assign(rec.environmentReads.begin(), rec.environmentReads.begin() + ownReads);
        } else {
            if (rec.live)
                liveViews().erase(rec.live->address());
            rec.live = d.composite->clone();
            rec.source = d.composite;
            liveViews()[rec.live->address()] = LiveView { rec.live->size(), &rec, this };
            rec.lastReads = std::move(rec.reads);
            rec.reads.clear();
            rec.description.reset();
        }
        rec.body = nullptr;
        evaluating_.push_back({ &rec, std::move(rec.order) });
        if (keepsMade) {
            evaluating_.back().previousMade = std::move(rec.made);
            evaluating_.back().keepsMade = true;
            evaluating_.back().made.reserve(evaluating_.back().previousMade.size());
        }
        rec.made.clear();
        rec.order.clear();
        rec.order.reserve(evaluating_.back().previous.size());
        auto* const outer = std::exchange(detail::environmentReads, &reads);
        if (!unchanged) {
            frames.push_back({ &env });
            try {
                view = rec.live->body();
            } catch (...) {
                frames.pop_back();
                evaluating_.pop_back();
                detail::environmentReads = outer;
                throw;
            }
            frames.pop_back();
            ownReads = reads.keys.size();
        }
        reached = seenCount_;
        try {
            body = evaluate(view, own + "/", env);
        } catch (...) {
            evaluating_.pop_back();
            detail::environmentReads = outer;
            throw;
        }
        detail::environmentReads = outer;
        if (outer) {
            for (auto const* key : reads.keys)
                outer->note(key);
        }
        rec.lastReads.clear(); // values no longer read: their changes no longer reach it
        rec.environmentReads = std::move(reads.keys);
        rec.ownEnvironmentReads = ownReads;
        rec.inner = seenCount_ - reached;
        // Kept for views without equality too: a description walked again hands over the same value.
        rec.body = body;
        rec.bodyEnvironment = env;
        rec.description = std::move(view);
        rec.made = std::move(evaluating_.back().made);
        evaluating_.pop_back();
    }
    if (!rec.body)
        return body;
    // A copy that only takes the view's id stays as it was while the body does (rows of a list); the copies that
    // take the view's modifiers are made by the caller.
    bool const idOnly = d.explicitId && d.modifiers.empty() && d.attributes.empty() && d.presentations.empty()
        && body->id != *d.explicitId;
    if (!idOnly)
        return body;
    if (rec.idCopy && rec.idCopyOf == body && rec.idCopy->id == *d.explicitId)
        return rec.idCopy;
    auto copy = std::make_shared<Node>(*body);
    copy->forgetDerived();
    copy->id = *d.explicitId;
    rec.idCopy = copy;
    rec.idCopyOf = body;
    return copy;
}

std::vector<NodePtr> ViewGraph::evaluatePrimitiveChildren(detail::ViewData const& d, std::string const& identity,
    EnvironmentValues const& env, Record*& own, bool walkedAgain)
{
    std::vector<NodePtr> children;
    auto const kind = d.proto->kind;
    switch (kind) {
    case NodeKind::disclosure:
        if (d.proto->flag.get())
            evaluateChildren(kind, children, d.children, identity, env);
        break;
    case NodeKind::sizeReader: {
        Record& rec = record(identity);
        own = &rec;
        if (!rec.madeBy) {
            // Shown again where it was, it is first made for the size it had, the likeliest it finds.
            if (auto const retired = takeRetired(identity))
                rec.readerSize = retired->readerSize;
        }
        // The same description at the same size makes the same content: the one made last keeps its nodes.
        if (!walkedAgain || rec.madeBy != &d || rec.madeFor != rec.readerSize) {
            MadeIn const here(env);
            rec.madeContent = d.sizeContent(rec.readerSize);
            rec.madeBy = &d;
            rec.madeFor = rec.readerSize;
        }
        evaluateChildren(kind, children, { *rec.madeContent }, identity, env);
        break;
    }
    case NodeKind::button: {
        Record& rec = record(identity);
        own = &rec;
        if (d.buttonFace && !d.children.empty()) {
            ButtonAppearance look { rec.pressed, rec.hovered, env.get(env::enabled), d.proto->role };
            bool const sameLook = rec.madeLook.pressed == look.pressed && rec.madeLook.hovered == look.hovered
                && rec.madeLook.enabled == look.enabled && rec.madeLook.role == look.role;
            if (!walkedAgain || rec.madeBy != &d || !sameLook) {
                MadeIn const here(env);
                rec.madeContent = d.buttonFace(d.children.front(), look);
                rec.madeBy = &d;
                rec.madeLook = look;
            }
            evaluateChildren(kind, children, { *rec.madeContent }, identity, env);
        } else {
            evaluateChildren(kind, children, d.children, identity, env);
        }
        break;
    }
    case NodeKind::scroll:
        own = &record(identity);
        evaluateChildren(kind, children, d.children, identity, env);
        break;
    default:
        evaluateChildren(kind, children, d.children, identity, env);
    }
    return children;
}

NodePtr ViewGraph::makePrimitive(detail::ViewData const& d, std::string const& identity, EnvironmentValues const& env,
    std::vector<NodePtr> children, Record* own)
{
    auto node = std::make_shared<Node>(*d.proto);
    node->identity = identity;
    node->style = ResolvedStyle { env.get(env::font), env.get(env::foreground), env.get(env::tint),
        env.get(env::enabled), env.get(env::lineLimit), env.get(env::truncation), env.get(env::tracking),
        env.get(env::minimumScale), env.get(env::controlSize), env.get(env::multilineTextAlignment),
        env.get(env::colorScheme) == ColorScheme::dark };
    node->children = std::move(children);
    switch (node->kind) {
    case NodeKind::scroll:
        node->scrollOffset = (own ? *own : record(identity)).scrollOffset;
        break;
    case NodeKind::button: {
        Record& rec = own ? *own : record(identity);
        node->hovered = rec.hovered;
        node->pressed = rec.pressed;
        break;
    }
    default:
        break;
    }
    keepStackMeasures(*node);
    return node;
}

// A long stack made again measures only its new children.
void ViewGraph::keepStackMeasures(Node& node)
{
    constexpr std::size_t kLongStack = 16;
    if ((node.kind == NodeKind::column || node.kind == NodeKind::row) && node.children.size() >= kLongStack) {
        Record& rec = record(node.identity);
        if (!rec.stackMeasures)
            rec.stackMeasures = std::make_shared<detail::StackMeasures>();
        node.stackMeasures = rec.stackMeasures;
    }
}

void ViewGraph::evaluateChildren(
    Node& node, std::vector<View> const& children, std::string const& identity, EnvironmentValues const& env)
{
    evaluateChildren(node.kind, node.children, children, identity, env);
}

void ViewGraph::evaluateChildren(NodeKind kind, std::vector<NodePtr>& into, std::vector<View> const& children,
    std::string const& identity, EnvironmentValues const& env)
{
    into.reserve(into.size() + children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        auto const& child = children[i];
        auto const& explicitId = child.data().explicitId;
        std::string path;
        path.reserve(identity.size() + 2 + (explicitId ? explicitId->size() : 20));
        path.append(identity).append(1, '/');
        if (explicitId)
            path.append(1, '#').append(*explicitId);
        else
            path.append(std::to_string(i));
        NodePtr n = evaluate(child, path, env);
        if (n->kind == NodeKind::divider && kind == NodeKind::row && n->axis != Axis::horizontal)
            n->axis = Axis::horizontal;
        if (n->kind == NodeKind::group && n->modifiers.empty()) {
            for (auto const& grandchild : n->children) // the group may be kept for the next render
                into.push_back(grandchild);
        } else {
            into.push_back(std::move(n));
        }
    }
}

std::vector<NodePtr> ViewGraph::evaluateDecorations(
    detail::ViewData const& d, std::string const& identity, EnvironmentValues const& env)
{
    std::vector<NodePtr> contents;
    for (std::size_t i = 0; i < d.modifiers.size(); ++i) {
        if (auto deco = std::get_if<Decoration<View>>(&d.modifiers[i]))
            contents.push_back(evaluate(deco->content, identity + "/~" + std::to_string(i), env));
    }
    return contents;
}

void ViewGraph::applyModifiers(Node& node, detail::ViewData const& d, std::vector<NodePtr>& decorations)
{
    node.modifiers.reserve(node.modifiers.size() + d.modifiers.size());
    std::size_t next = 0;
    for (auto const& modifier : d.modifiers) {
        std::visit(
            [&](auto const& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, Decoration<View>>) {
                    node.modifiers.emplace_back(
                        Decoration<NodePtr> { m.overlay, m.alignment, std::move(decorations[next++]) });
                } else {
                    node.modifiers.emplace_back(m);
                }
            },
            modifier);
    }
}

void ViewGraph::applyHooks(detail::ViewData const& d, std::string const& identity)
{
    bool any = !d.onAppear.empty() || !d.onDisappear.empty() || !d.onChange.empty() || !d.onReceive.empty()
        || !d.tasks.empty();
    if (!any)
        return;
    Record& rec = record(identity);
    if (!rec.appeared) {
        rec.appeared = true;
        for (auto const& fn : d.onAppear)
            afterRender_.push_back(fn);
    }
    rec.onDisappear = d.onDisappear;

    rec.changeValues.resize(d.onChange.size());
    for (std::size_t i = 0; i < d.onChange.size(); ++i) {
        auto const& hook = d.onChange[i];
        std::any& seen = rec.changeValues[i];
        if (!seen.has_value()) {
            seen = hook.value;
            if (hook.initial)
                afterRender_.push_back([action = hook.action, v = hook.value] { action(v, v); });
        } else if (!hook.equal(seen, hook.value)) {
            afterRender_.push_back([action = hook.action, old = seen, now = hook.value] { action(old, now); });
            seen = hook.value;
        }
    }

    std::map<void const*, Record::Receiver> receivers;
    for (auto const& hook : d.onReceive) {
        auto found = rec.receivers.find(hook.source);
        if (found != rec.receivers.end()) {
            *found->second.current = hook.handler;
            receivers.emplace(hook.source, std::move(found->second));
        } else {
            auto current = std::make_shared<std::shared_ptr<void>>(hook.handler);
            receivers.emplace(hook.source, Record::Receiver { current, hook.subscribe(current) });
        }
    }
    rec.receivers = std::move(receivers);

    rec.tasks.resize(d.tasks.size());
    for (std::size_t i = 0; i < d.tasks.size(); ++i) {
        auto const& hook = *d.tasks[i];
        auto& running = rec.tasks[i];
        if (running.handle && hook.equal(running.key, hook.key))
            continue;
        running.key = hook.key;
        afterRender_.push_back([&running, start = hook.start] { running.handle = start(); });
    }
}

void ViewGraph::applyPresentations(
    Node& node, detail::ViewData const& d, std::string const& identity, EnvironmentValues const& env)
{
    for (std::size_t i = 0; i < d.presentations.size(); ++i) {
        auto const& p = d.presentations[i];
        if (!p.shown.get())
            continue;
        auto shown = std::make_shared<Node>();
        shown->kind = p.kind;
        shown->identity = identity + "/^" + std::to_string(i);
        shown->flag = p.shown;
        if (!p.title.empty())
            shown->runs = { TextRun { p.title, std::nullopt, false, false } };
        if (p.message)
            shown->placeholder = *p.message;
        shown->style.font = env.get(env::font);
        // The panel follows the window's scheme, as the views inside it draw their texts for that scheme.
        bool const dark = env.get(env::colorScheme) == ColorScheme::dark;
        shown->fill = dark ? Color::rgb(0.17, 0.17, 0.18) : Color::white();
        shown->style.foreground = Paint(dark ? Color::white(0.92) : Color::black(0.85));
        evaluateChildren(*shown, p.content, shown->identity, env);
        summarizeBelow(*shown);
        node.presentations.push_back(std::move(shown));
    }
}

namespace {
void foldPreference(Node const& node, void const* key, detail::PreferenceHandler const& h, std::any& acc)
{
    auto it = node.preferences.find(key);
    if (it != node.preferences.end())
        h.reduce(acc, it->second);
    for (auto const& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m))
            foldPreference(*deco->content, key, h, acc);
    }
    for (auto const& child : node.children)
        foldPreference(*child, key, h, acc);
}
} // namespace

void ViewGraph::resolvePreferences()
{
    for (auto const& pending : pendingPreferences_) {
        auto const& h = *pending.handler;
        std::any value = h.initial();
        foldPreference(*pending.node, h.key, h, value);
        Record& rec = record(pending.identity);
        auto seen = rec.preferencesSeen.find(h.key);
        std::any previous = seen != rec.preferencesSeen.end() ? seen->second : h.initial();
        if (!h.equal(previous, value)) {
            rec.preferencesSeen[h.key] = value;
            afterRender_.push_back([action = h.action, value] { action(value); });
        }
    }
    pendingPreferences_.clear();
}

void ViewGraph::evaluateLazyColumn(Node& node, std::shared_ptr<detail::LazyRows const> const& lazyRows,
    std::string const& identity, EnvironmentValues const& env)
{
    auto const& rows = *lazyRows;
    Record& rec = record(identity);
    if (!rec.lazy) {
        // A column shown again where it was, such as a section's list after another section, starts from the rows it
        // measured and the part of it that showed: it builds the rows that show, not a guess to be built again.
        auto retired = takeRetired(identity);
        rec.lazy = retired && retired->lazy ? std::move(retired->lazy) : std::make_shared<detail::LazyColumnState>();
    }
    auto& state = *rec.lazy;
    state.spacing = node.spacing;
    state.layOut(lazyRows);
    // Before the first layout the column is taken to start at the top of a window of the last size.
    state.builtBlind = !state.visible;
    auto const seen = state.visible.value_or(detail::LazyColumnState::Span { 0, size_.height });
    // Built blind, the rows are chosen again once laid out: those of a window are enough until then.
    auto const band = detail::bandAround(seen, state.direction, state.builtBlind ? 0 : 1);
    auto const range = detail::rowsMeeting(state.offsets, state.spacing, band.top, band.bottom);
    auto gap = [](double height) { return emptyView().frame(0, std::max(0.0, height)).accessibilityHidden(); };
    std::vector<View> children;
    children.reserve(range.end - range.first + 2);
    if (range.first > 0)
        children.push_back(gap(state.offsets[range.first] - state.spacing).id("lazy.before"));
    {
        MadeIn const here(env);
        for (std::size_t i = range.first; i < range.end; ++i)
            children.push_back(View(rows.build(i)).id(rows.idOf(i)));
    }
    if (range.end < rows.count)
        children.push_back(gap(state.offsets[rows.count] - state.offsets[range.end]).id("lazy.after"));
    evaluateChildren(node, children, identity, env);
    node.lazy = Node::LazyBuilt { range.first, range.end, rows.count, rec.lazy };
}

void ViewGraph::checkLazyColumn(Node& node, Rect const& visible, double scrolled)
{
    auto const& built = *node.lazy;
    auto& state = *built.state;
    // The rows' measured heights move the places after them: the moves add up along the built rows, and the rows
    // after those take the sum once (a long list's places would otherwise be walked once per built row).
    std::size_t at = built.first > 0 ? 1 : 0;
    std::size_t i = built.first;
    double shift = 0;
    double start = i < state.offsets.size() ? state.offsets[i] : 0; // the row's place before this layout
    for (; i < built.end && at < node.children.size(); ++i, ++at) {
        Node const& row = *node.children[at];
        double const end = state.offsets[i + 1];
        double const before = end - start - (i + 1 == built.count ? 0 : state.spacing);
        shift += row.frame.height - before;
        state.remember(i, row.id, row.frame.height);
        state.offsets[i + 1] = end + shift;
        start = end;
    }
    if (shift != 0) {
        for (std::size_t j = i + 1; j < state.offsets.size(); ++j)
            state.offsets[j] += shift;
    }
    detail::LazyColumnState::Span const span { visible.y - node.contentFrame.y,
        visible.y + visible.height - node.contentFrame.y };
    // The way the scroll view moved, not the column: one centred in the window moves as its rows are measured.
    if (state.scrolled && scrolled != *state.scrolled)
        state.direction = scrolled > *state.scrolled ? 1 : -1;
    state.scrolled = scrolled;
    state.visible = span;
    if (state.builtBlind) {
        // Now that rows were measured and the column placed, the rows and spacers are chosen again.
        state.builtBlind = false;
        invalidate(node.identity);
        return;
    }
    auto const band = detail::bandAround(span, state.direction, 0.5);
    auto const needed = detail::rowsMeeting(state.offsets, state.spacing, band.top, band.bottom);
    if (!detail::RowRange { built.first, built.end }.covers(needed))
        invalidate(node.identity);
}

void ViewGraph::checkAfterLayout(Node& node, Rect const& visible, double scrolled)
{
    if (node.below.known && !node.below.sizeReader && !node.below.lazyColumn)
        return;
    // A subtree layout left where it was holds the sizes and rows it held. Presentations are placed against the
    // window, apart from the node that shows them, so a subtree with one is always looked at.
    bool const settled = node.below.known && !node.below.presentation;
    if (settled && node.checked.valid && node.checked.placements == node.placements && node.checked.frame == node.frame
        && node.checked.visible == visible)
        return;
    if (node.kind == NodeKind::sizeReader) {
        auto it = records_.find(node.identity);
        if (it != records_.end() && it->second->readerSize != node.contentFrame.size()) {
            it->second->readerSize = node.contentFrame.size();
            invalidate(node.identity);
        }
    }
    Rect inside = visible;
    if (node.kind == NodeKind::scroll) {
        // What shows of the content is what shows of the scroll area's own bounds.
        double const top = std::max(visible.y, node.contentFrame.y);
        double const bottom = std::min(visible.y + visible.height, node.contentFrame.y + node.contentFrame.height);
        double const left = std::max(visible.x, node.contentFrame.x);
        double const right = std::min(visible.x + visible.width, node.contentFrame.x + node.contentFrame.width);
        inside = { left, top, std::max(0.0, right - left), std::max(0.0, bottom - top) };
    }
    double const scrolledInside = node.kind == NodeKind::scroll ? node.scrollOffset.y : scrolled;
    if (node.lazy)
        checkLazyColumn(node, inside, scrolled);
    for (auto& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m))
            checkAfterLayout(*deco->content, visible, scrolled);
    }
    for (auto& child : node.children)
        checkAfterLayout(*child, inside, scrolledInside);
    for (auto& shown : node.presentations)
        checkAfterLayout(*shown, visible);
    if (settled)
        node.checked = { true, node.placements, node.frame, visible };
}

namespace {
// The nodes from `node` down to the one with `identity`, outermost first; empty when it is not there.
bool pathDownTo(Node& node, std::string const& identity, std::vector<Node*>& path)
{
    path.push_back(&node);
    if (node.identity == identity)
        return true;
    for (auto& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m); deco && pathDownTo(*deco->content, identity, path))
            return true;
    }
    for (auto& child : node.children) {
        if (pathDownTo(*child, identity, path))
            return true;
    }
    for (auto& shown : node.presentations) {
        if (pathDownTo(*shown, identity, path))
            return true;
    }
    path.pop_back();
    return false;
}
} // namespace

void ViewGraph::setScrollOffset(std::string const& identity, Point offset)
{
    std::vector<Node*> path;
    if (!root_ || !pathDownTo(*root_, identity, path) || path.back()->kind != NodeKind::scroll)
        return;
    record(identity).scrollOffset = offset;
    // Only the way down to the scroll view is placed again; the rest keeps its frames.
    for (Node* n : path)
        n->placedIn.reset();
    path.back()->scrollOffset = offset;
    relayout_ = true;
    if (!dirty_)
        invalidated_.emit();
}

namespace {
Node* findIn(Node& node, std::function<bool(Node const&)> const& match)
{
    if (match(node))
        return &node;
    for (auto& m : node.modifiers) {
        if (auto deco = std::get_if<Decoration<NodePtr>>(&m)) {
            if (auto f = findIn(*deco->content, match))
                return f;
        }
    }
    for (auto& child : node.children) {
        if (auto f = findIn(*child, match))
            return f;
    }
    for (auto& shown : node.presentations) {
        if (auto f = findIn(*shown, match))
            return f;
    }
    return nullptr;
}

bool focusable(Node const& n)
{
    return n.kind == NodeKind::textField || n.kind == NodeKind::secureField || n.kind == NodeKind::textEditor
        || static_cast<bool>(n.focus.isFocused);
}
} // namespace

Node* ViewGraph::find(std::string const& identity) const
{
    if (!root_)
        return nullptr;
    return findIn(*root_, [&](Node const& n) { return n.identity == identity; });
}

Node* ViewGraph::focusedNode() const
{
    if (!root_)
        return nullptr;
    if (auto bound = findIn(*root_, [](Node const& n) { return n.focus.isFocused && n.focus.isFocused(); }))
        return bound;
    if (focusedIdentity_.empty())
        return nullptr;
    return findIn(*root_, [&](Node const& n) { return n.identity == focusedIdentity_ && focusable(n); });
}

void ViewGraph::focus(Node const* node)
{
    Node* current = focusedNode();
    if (current == node)
        return;
    if (current && current->focus.setFocused)
        current->focus.setFocused(false);
    focusedIdentity_ = node ? node->identity : std::string();
    if (node && node->focus.setFocused)
        node->focus.setFocused(true);
    invalidate();
}

void ViewGraph::setHovered(Node const& node, bool inside)
{
    if (node.onHover)
        node.onHover(inside);
    auto it = records_.find(node.identity);
    if (it != records_.end() && it->second->hovered != inside) {
        it->second->hovered = inside;
        invalidate(node.identity);
    }
}

void ViewGraph::setPressed(Node const& node, bool down)
{
    auto it = records_.find(node.identity);
    if (it != records_.end() && it->second->pressed != down) {
        it->second->pressed = down;
        invalidate(node.identity);
        if (node.onPressing)
            node.onPressing(down);
    }
}

} // namespace lumora::ui
