#include "platform/accessibility/AtspiAccessibility.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility/Utf16.hpp"
#include "platform/accessibility/detail/FocusSearch.hpp"
#include "runtime/RepeatingTimer.hpp"

namespace lumora::accessibility {
namespace {

// A call that needs a search of the focused element, when nothing else names it, waits for the window's own answer
// however long a busy machine makes it (a press of the shortcut would otherwise lose the field and paste), then at
// most this long for a walk of the tree.
constexpr int focusWalkWaitMs = 1000;

// How often pending messages are read while nothing is asked.
constexpr std::chrono::seconds messageTurnPeriod { 1 };

struct AtspiRoleName {
    char const* role;
    char const* subrole; // nullptr: none
};

AtspiRoleName atspiRoleName(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_APPLICATION:
        return { "AXApplication", nullptr };
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
        return { "AXWindow", nullptr };
    case ATSPI_ROLE_ENTRY:
        return { "AXTextField", "AXTextField" };
    case ATSPI_ROLE_PASSWORD_TEXT:
        return { "AXTextField", "AXSecureTextField" };
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return { "AXTextArea", "AXTextArea" };
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
        return { "AXStaticText", nullptr };
    case ATSPI_ROLE_COMBO_BOX:
        return { "AXComboBox", nullptr };
    case ATSPI_ROLE_PUSH_BUTTON:
        return { "AXButton", nullptr };
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
        return { "AXWebArea", nullptr };
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_SCROLL_PANE:
        return { "AXGroup", nullptr };
    default:
        return { "AXUnknown", nullptr };
    }
}

// Owns one GObject reference.
template <typename T>
class GRef {
public:
    explicit GRef(T* object = nullptr)
        : object_(object)
    {
    }
    ~GRef()
    {
        if (object_) {
            g_object_unref(object_);
        }
    }
    GRef(GRef&& other) noexcept
        : object_(std::exchange(other.object_, nullptr))
    {
    }
    GRef(GRef const&) = delete;
    GRef& operator=(GRef const&) = delete;
    GRef& operator=(GRef&& other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_;
};

// Reports whether a call failed, and frees its error.
class CallError {
public:
    ~CallError()
    {
        if (error_) {
            g_error_free(error_);
        }
    }
    GError** out() { return &error_; }
    bool failed() const { return error_ != nullptr; }

private:
    GError* error_ = nullptr;
};

std::string takeString(gchar* text)
{
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// AT-SPI offsets count Unicode characters; Accessibility ranges count UTF-16 units.
std::int64_t utf16Offset(std::u16string_view units, std::int64_t characters)
{
    std::int64_t offset = 0;
    for (std::int64_t seen = 0; seen < characters && offset < std::int64_t(units.size()); ++seen) {
        offset += (units[std::size_t(offset)] >= 0xD800 && units[std::size_t(offset)] <= 0xDBFF) ? 2 : 1;
    }
    return std::min<std::int64_t>(offset, std::int64_t(units.size()));
}

// Nothing for an offset past the end or inside a surrogate pair.
std::optional<int> characterOffset(std::u16string_view units, std::int64_t offset)
{
    if (offset < 0 || offset > std::int64_t(units.size())) {
        return std::nullopt;
    }
    int characters = 0;
    std::int64_t at = 0;
    while (at < offset) {
        at += (units[std::size_t(at)] >= 0xD800 && units[std::size_t(at)] <= 0xDBFF) ? 2 : 1;
        ++characters;
    }
    return at == offset ? std::optional(characters) : std::nullopt;
}

// The text of an element and its selection, as AT-SPI gives them.
struct AtspiTextState {
    std::u16string units;
    int selectionStart = 0; // characters
    int selectionEnd = 0;
    bool hasSelection = false;
};

std::optional<AtspiTextState> readTextState(AtspiText* text)
{
    CallError error;
    AtspiTextState state;
    state.units = toUtf16(takeString(atspi_text_get_text(text, 0, -1, error.out())));
    if (error.failed()) {
        return std::nullopt;
    }
    if (atspi_text_get_n_selections(text, nullptr) > 0) {
        AtspiRange* range = atspi_text_get_selection(text, 0, nullptr);
        if (range && range->end_offset > range->start_offset) {
            state.selectionStart = range->start_offset;
            state.selectionEnd = range->end_offset;
            state.hasSelection = true;
        }
        g_free(range);
    }
    if (!state.hasSelection) {
        state.selectionStart = state.selectionEnd = std::max(atspi_text_get_caret_offset(text, nullptr), 0);
    }
    return state;
}

Range utf16Range(AtspiTextState const& state)
{
    std::int64_t const start = utf16Offset(state.units, state.selectionStart);
    return { start, utf16Offset(state.units, state.selectionEnd) - start };
}

std::string utf16Slice(std::u16string_view units, Range range)
{
    return toUtf8(units.substr(std::size_t(range.location), std::size_t(range.length)));
}

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    bool const found = states && atspi_state_set_contains(states, state);
    if (states) {
        g_object_unref(states);
    }
    return found;
}

// The bus name of the application that owns `object`.
std::string busName(AtspiAccessible* object)
{
    auto const* app = object->parent.app;
    return app && app->bus_name ? app->bus_name : "";
}

// The context that receives the library's messages; ours alone, so no other main loop reads them.
GMainContext*& atspiMainContext()
{
    static GMainContext* context = nullptr;
    return context;
}

void initializeAtspiOnce(bool& connected)
{
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        int const status = atspi_init();
        ready = status == 0 || status == 1;
        if (ready) {
            atspiMainContext() = g_main_context_new();
            atspi_set_main_context(atspiMainContext());
        }
    });
    connected = ready;
}

// Reads the library's pending messages, which keep its view of the desktop current and deliver events.
void dispatchPendingMessages()
{
    while (g_main_context_iteration(atspiMainContext(), FALSE)) { }
}

} // namespace

// The elements handed out so far, each with its reference, so that equal handles name the same element.
class AtspiAccessibility::Objects {
public:
    ~Objects()
    {
        for (auto& [identity, object] : objects_) {
            g_object_unref(object);
        }
    }

    // Takes the reference of `object`.
    Element remember(AtspiAccessible* object)
    {
        if (!object) {
            return {};
        }
        std::string key = address(object);
        if (auto found = identities_.find(key); found != identities_.end()) {
            g_object_unref(object);
            return { found->second };
        }
        std::uint64_t const identity = nextIdentity_++;
        identities_.emplace(std::move(key), identity);
        objects_.emplace(identity, object);
        return { identity };
    }

    AtspiAccessible* find(Element element) const
    {
        auto found = objects_.find(element.identity);
        return found == objects_.end() ? nullptr : found->second;
    }

private:
    static std::string address(AtspiAccessible* object)
    {
        return busName(object) + " " + (object->parent.path ? object->parent.path : "");
    }

    std::map<std::uint64_t, AtspiAccessible*> objects_;
    std::map<std::string, std::uint64_t> identities_;
    std::uint64_t nextIdentity_ = 1;
};

// The element of each application that last gained the keyboard focus, from the applications' focus reports and the
// searches. A keyboard grab, as a held hot key makes, takes the focus from every window of the application: until it
// ends, no element's state says focused.
class AtspiAccessibility::FocusHistory {
public:
    // Every live history receives the applications' focus reports. The registry keeps one registration per process
    // and event, so the process registers once, for good; when the registry refuses, the histories know only what
    // the searches found.
    static std::unique_ptr<FocusHistory> listen()
    {
        [[maybe_unused]] static bool const registered
            = atspi_event_listener_register_from_callback(received, nullptr, nullptr, focusEvent, nullptr);
        return std::unique_ptr<FocusHistory>(new FocusHistory);
    }

    ~FocusHistory() { std::erase(live(), this); }
    FocusHistory(FocusHistory const&) = delete;
    FocusHistory& operator=(FocusHistory const&) = delete;

    // Reads the pending messages and the end of a search, then forgets the applications that have left when one has
    // joined since.
    void update()
    {
        dispatchPendingMessages();
        takeSearchOutcome();
        if (std::exchange(joined_, false)) {
            forgetDeparted();
        }
    }

    // The element of `root`'s subtree that has the keyboard focus: the one the application last reported, checked
    // with a request or two. A tree of thousands of elements takes seconds to search, so only where no report names
    // an element that has the focus is the tree searched, off this thread. A call waits for that search when
    // nothing else is known (for the window's answer, then a moment for a walk); otherwise, for an application, it
    // answers with the element that last gained the focus while the search goes on. A new reference, or nullptr.
    AtspiAccessible* focusedElement(AtspiAccessible* root, bool isApplication)
    {
        auto const name = busName(root);
        GRef<AtspiAccessible> known(lastFocused(name));
        // Reports the application sent before its answers arrived with them.
        update();
        if (auto const* now = current(name); now != known.get()) {
            known = GRef<AtspiAccessible>(lastFocused(name));
        }
        if (known && hasState(known.get(), ATSPI_STATE_FOCUSED)) {
            return newReference(known.get());
        }
        auto* const search = startSearch(root, name);
        if (known && isApplication) {
            return newReference(known.get());
        }
        // One call waits for a search: the calls after it answer at once until it ends.
        if (!search || std::exchange(search->awaited, true) || !searcher_.await(search->number, focusWalkWaitMs)) {
            return nullptr;
        }
        update();
        GRef<AtspiAccessible> found(lastFocused(name));
        return found && hasState(found.get(), ATSPI_STATE_FOCUSED) ? newReference(found.get()) : nullptr;
    }

    std::uint64_t searchCount() const { return searcher_.requestCount(); }

private:
    static constexpr char const* focusEvent = "object:state-changed:focused";

    // The search under way, and what the application's history was when it began.
    struct Search {
        std::uint64_t number = 0;
        std::string busName;
        GRef<AtspiAccessible> root;
        std::uint64_t reportsAtStart = 0;
        bool awaited = false; // a call has waited for it
    };

    FocusHistory() { live().push_back(this); }

    static std::vector<FocusHistory*>& live()
    {
        static std::vector<FocusHistory*> histories;
        return histories;
    }

    // Runs whenever the library reads its messages, which may be while it waits for an answer to a call of ours. No
    // call to an application here: one made while the library delivers an event never returns.
    static void received(AtspiEvent* event, void*)
    {
        if (event->source) {
            for (auto* history : live()) {
                history->reported(event->source, event->detail1 == 1);
            }
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // A loss names the application's element only when nothing else does: that element had the focus until then,
    // as one focused before the history began has when a grab takes the focus from it.
    void reported(AtspiAccessible* element, bool gainedFocus)
    {
        auto const name = busName(element);
        ++reports_[name];
        auto const [entry, added] = byApplication_.try_emplace(name);
        if (added || gainedFocus) {
            entry->second = GRef<AtspiAccessible>(newReference(element));
        }
        joined_ = joined_ || added;
    }

    AtspiAccessible* current(std::string const& name) const
    {
        auto found = byApplication_.find(name);
        return found == byApplication_.end() ? nullptr : found->second.get();
    }

    // A search for an application whose last one found nothing waits for a report from it: until then a grab holds
    // the focus, or nothing in it has any.
    Search* startSearch(AtspiAccessible* root, std::string const& name)
    {
        if (underWay_ && underWay_->busName == name) {
            return &*underWay_;
        }
        auto const fruitless = fruitlessAt_.find(name);
        if (fruitless != fruitlessAt_.end() && fruitless->second == reports_[name]) {
            return nullptr;
        }
        auto const number = searcher_.request(name, root->parent.path ? root->parent.path : "");
        underWay_ = Search { number, name, GRef<AtspiAccessible>(newReference(root)), reports_[name], false };
        return &*underWay_;
    }

    // A report that came during the search is newer than what the search found.
    void takeSearchOutcome()
    {
        auto outcome = searcher_.takeOutcome();
        if (!outcome || !underWay_ || outcome->number != underWay_->number) {
            return;
        }
        auto const search = std::move(*underWay_);
        underWay_.reset();
        if (!outcome->found) {
            fruitlessAt_[search.busName] = search.reportsAtStart;
            return;
        }
        if (reports_[search.busName] != search.reportsAtStart) {
            return;
        }
        if (auto* element = reach(search.root.get(), *outcome->found)) {
            byApplication_[search.busName] = GRef<AtspiAccessible>(element);
        }
    }

    // Walks the search's way down on this thread's connection; nothing when the tree has changed on the way.
    static AtspiAccessible* reach(AtspiAccessible* root, detail::FocusSearchResult const& found)
    {
        GRef<AtspiAccessible> at(newReference(root));
        for (int index : found.childIndices) {
            GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(at.get(), index, nullptr));
            if (!child) {
                return nullptr;
            }
            at = std::move(child);
        }
        auto const* path = at.get()->parent.path;
        return busName(at.get()) == found.busName && path && found.objectPath == path ? newReference(at.get())
                                                                                      : nullptr;
    }

    // Elements are held on their own while their application answers: reports that come in meanwhile may replace
    // them in the history.
    AtspiAccessible* lastFocused(std::string const& name)
    {
        auto* last = current(name);
        if (!last) {
            return nullptr;
        }
        GRef<AtspiAccessible> element(newReference(last));
        if (isGone(element.get())) {
            forget(name, element.get());
            return nullptr;
        }
        return hasState(element.get(), ATSPI_STATE_SHOWING) ? newReference(element.get()) : nullptr;
    }

    void forgetDeparted()
    {
        std::vector<std::pair<std::string, GRef<AtspiAccessible>>> entries;
        for (auto const& [name, element] : byApplication_) {
            entries.emplace_back(name, newReference(element.get()));
        }
        for (auto const& [name, element] : entries) {
            if (isGone(element.get())) {
                forget(name, element.get());
            }
        }
    }

    // Unless a report has replaced the element meanwhile.
    void forget(std::string const& name, AtspiAccessible* element)
    {
        auto found = byApplication_.find(name);
        if (found != byApplication_.end() && found->second.get() == element) {
            byApplication_.erase(found);
        }
    }

    // An application that has quit answers nothing; one that has destroyed the element calls it defunct.
    static bool isGone(AtspiAccessible* element)
    {
        atspi_accessible_clear_cache(element);
        CallError error;
        atspi_accessible_get_role(element, error.out());
        return error.failed() || hasState(element, ATSPI_STATE_DEFUNCT);
    }

    static AtspiAccessible* newReference(AtspiAccessible* element)
    {
        return static_cast<AtspiAccessible*>(g_object_ref(element));
    }

    std::map<std::string, GRef<AtspiAccessible>> byApplication_; // by bus name
    std::map<std::string, std::uint64_t> reports_; // focus reports received, by bus name
    std::map<std::string, std::uint64_t> fruitlessAt_; // reports_ when the last search found nothing
    bool joined_ = false; // an application has joined since the last forgetDeparted()
    std::optional<Search> underWay_;
    detail::FocusSearch searcher_; // last: its thread ends first
};

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::connect(MainExecutor& main)
{
    bool connected = false;
    initializeAtspiOnce(connected);
    if (!connected) {
        return nullptr;
    }
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    CallError error;
    if (!desktop || atspi_accessible_get_child_count(desktop.get(), error.out()) < 0 || error.failed()) {
        return nullptr;
    }
    return std::unique_ptr<AtspiAccessibility>(
        new AtspiAccessibility(main, std::make_unique<Objects>(), FocusHistory::listen()));
}

AtspiAccessibility::AtspiAccessibility(
    MainExecutor& main, std::unique_ptr<Objects> objects, std::unique_ptr<FocusHistory> focusHistory)
    : objects_(std::move(objects))
    , focusHistory_(std::move(focusHistory))
    , turn_(std::make_unique<RepeatingTimer>(main, messageTurnPeriod, [this] { focusHistory_->update(); }))
{
}

AtspiAccessibility::~AtspiAccessibility() = default;

std::uint64_t AtspiAccessibility::focusSearchesForTesting() const { return focusHistory_->searchCount(); }

Element AtspiAccessibility::applicationElement(appkit::ProcessIdentifier pid)
{
    focusHistory_->update();
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) {
        return {};
    }
    // The library's cache of states and children may lag behind the applications; a cleared cache is read anew. (A
    // cache switched off instead makes the library call out while it handles an event, which never returns.)
    atspi_accessible_clear_cache(desktop.get());
    int const count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int index = 0; index < count; ++index) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop.get(), index, nullptr);
        if (!application) {
            continue;
        }
        CallError error;
        auto const owner = atspi_accessible_get_process_id(application, error.out());
        if (!error.failed() && appkit::ProcessIdentifier(owner) == pid) {
            return objects_->remember(application);
        }
        g_object_unref(application);
    }
    return {};
}

Answer<Value> AtspiAccessibility::copyAttributeValue(Element element, std::string_view attribute)
{
    focusHistory_->update();
    AtspiAccessible* object = objects_->find(element);
    if (!object) {
        return { AXError::invalidElement };
    }
    CallError error;
    AtspiRole const role = atspi_accessible_get_role(object, error.out());
    if (error.failed()) {
        return { AXError::invalidElement };
    }
    auto const name = atspiRoleName(role);
    if (attribute == attribute::role) {
        return { AXError::success, std::string(name.role) };
    }
    if (attribute == attribute::subrole) {
        return name.subrole ? Answer<Value> { AXError::success, std::string(name.subrole) }
                            : Answer<Value> { AXError::noValue };
    }
    if (attribute == attribute::parent) {
        auto* parent = atspi_accessible_get_parent(object, nullptr);
        return parent ? Answer<Value> { AXError::success, objects_->remember(parent) }
                      : Answer<Value> { AXError::noValue };
    }
    if (attribute == attribute::focusedUIElement) {
        auto* focused = focusHistory_->focusedElement(object, role == ATSPI_ROLE_APPLICATION);
        return focused ? Answer<Value> { AXError::success, objects_->remember(focused) }
                       : Answer<Value> { AXError::noValue };
    }
    if (attribute == attribute::url || attribute == attribute::document) {
        GRef<AtspiDocument> document(atspi_accessible_get_document_iface(object));
        if (!document) {
            return { AXError::noValue };
        }
        auto address = takeString(
            atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>("DocURL"), nullptr));
        return address.empty() ? Answer<Value> { AXError::noValue } : Answer<Value> { AXError::success, address };
    }
    if (attribute != attribute::value && attribute != attribute::selectedText
        && attribute != attribute::selectedTextRange && attribute != attribute::numberOfCharacters) {
        return { AXError::attributeUnsupported };
    }
    if (role == ATSPI_ROLE_PASSWORD_TEXT) {
        return { AXError::noValue };
    }
    GRef<AtspiText> text(atspi_accessible_get_text_iface(object));
    auto const state = text ? readTextState(text.get()) : std::nullopt;
    if (!state) {
        return { text ? AXError::cannotComplete : AXError::noValue };
    }
    if (attribute == attribute::value) {
        return { AXError::success, toUtf8(state->units) };
    }
    if (attribute == attribute::numberOfCharacters) {
        return { AXError::success, std::int64_t(state->units.size()) };
    }
    if (attribute == attribute::selectedTextRange) {
        return { AXError::success, utf16Range(*state) };
    }
    return { AXError::success, utf16Slice(state->units, utf16Range(*state)) };
}

Answer<Value> AtspiAccessibility::copyParameterizedAttributeValue(
    Element element, std::string_view attribute, Value const& parameter)
{
    focusHistory_->update();
    AtspiAccessible* object = objects_->find(element);
    if (!object) {
        return { AXError::invalidElement };
    }
    if (attribute != attribute::stringForRange) {
        return { AXError::attributeUnsupported };
    }
    auto const* range = std::get_if<Range>(&parameter);
    if (!range) {
        return { AXError::illegalArgument };
    }
    GRef<AtspiText> text(atspi_accessible_get_text_iface(object));
    if (!text || atspi_accessible_get_role(object, nullptr) == ATSPI_ROLE_PASSWORD_TEXT) {
        return { AXError::noValue };
    }
    auto const state = readTextState(text.get());
    if (!state) {
        return { AXError::cannotComplete };
    }
    if (range->location < 0 || range->length < 0
        || range->location + range->length > std::int64_t(state->units.size())) {
        return { AXError::illegalArgument };
    }
    return { AXError::success, utf16Slice(state->units, *range) };
}

Answer<bool> AtspiAccessibility::isAttributeSettable(Element element, std::string_view attribute)
{
    focusHistory_->update();
    AtspiAccessible* object = objects_->find(element);
    if (!object) {
        return { AXError::invalidElement };
    }
    if (attribute != attribute::value && attribute != attribute::selectedText
        && attribute != attribute::selectedTextRange) {
        return { AXError::success, false };
    }
    CallError error;
    AtspiRole const role = atspi_accessible_get_role(object, error.out());
    if (error.failed()) {
        return { AXError::invalidElement };
    }
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    atspi_accessible_clear_cache(object);
    bool const settable = role != ATSPI_ROLE_PASSWORD_TEXT && editable && hasState(object, ATSPI_STATE_EDITABLE);
    return { AXError::success, settable };
}

AXError AtspiAccessibility::setAttributeValue(Element element, std::string_view attribute, Value const& value)
{
    auto const settable = isAttributeSettable(element, attribute);
    if (!settable.ok()) {
        return settable.error;
    }
    if (!settable.value) {
        return AXError::attributeUnsupported;
    }
    AtspiAccessible* object = objects_->find(element);
    GRef<AtspiText> text(atspi_accessible_get_text_iface(object));
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(object));
    auto const state = text ? readTextState(text.get()) : std::nullopt;
    if (!state) {
        return AXError::cannotComplete;
    }
    CallError error;
    if (attribute == attribute::selectedTextRange) {
        auto const* range = std::get_if<Range>(&value);
        auto const start = range ? characterOffset(state->units, range->location) : std::nullopt;
        auto const end = range && range->length >= 0 ? characterOffset(state->units, range->location + range->length)
                                                     : std::nullopt;
        if (!start || !end) {
            return AXError::illegalArgument;
        }
        if (*start == *end) {
            if (state->hasSelection) {
                atspi_text_remove_selection(text.get(), 0, nullptr);
            }
            atspi_text_set_caret_offset(text.get(), *start, error.out());
        } else if (state->hasSelection) {
            atspi_text_set_selection(text.get(), 0, *start, *end, error.out());
        } else {
            atspi_text_add_selection(text.get(), *start, *end, error.out());
        }
        return error.failed() ? AXError::cannotComplete : AXError::success;
    }
    auto const* written = std::get_if<std::string>(&value);
    if (!written) {
        return AXError::illegalArgument;
    }
    if (attribute == attribute::value) {
        atspi_editable_text_set_text_contents(editable.get(), written->c_str(), error.out());
        return error.failed() ? AXError::cannotComplete : AXError::success;
    }
    // The selected text: the selection goes, the text comes in its place, and the caret follows it.
    if (state->hasSelection) {
        atspi_editable_text_delete_text(editable.get(), state->selectionStart, state->selectionEnd, error.out());
    }
    if (!error.failed()) {
        atspi_editable_text_insert_text(
            editable.get(), state->selectionStart, written->c_str(), gint(written->size()), error.out());
    }
    if (error.failed()) {
        return AXError::cannotComplete;
    }
    auto const insertedCharacters = characterOffset(toUtf16(*written), utf16Length(*written)).value_or(0);
    atspi_text_set_caret_offset(text.get(), state->selectionStart + insertedCharacters, nullptr);
    return AXError::success;
}

} // namespace lumora::accessibility
