#include "platform/accessibility/detail/FocusSearch.hpp"

#include <atspi/atspi-constants.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

namespace lumora::accessibility::detail {
namespace {

constexpr char const* accessibleInterface = "org.a11y.atspi.Accessible";

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// A private connection: closed by its owner, and never ending the process when the bus goes.
struct ConnectionClose {
    void operator()(DBusConnection* connection) const
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

// Nothing when the call failed or was not answered within the limit.
Message send(DBusConnection* connection, DBusMessage* request, int timeoutMs = FocusSearch::requestTimeoutMs)
{
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(connection, request, timeoutMs, &error));
    dbus_error_free(&error);
    return reply;
}

Message call(
    DBusConnection* connection, char const* busName, char const* path, char const* interface, char const* method)
{
    Message request(dbus_message_new_method_call(busName, path, interface, method));
    return request ? send(connection, request.get()) : nullptr;
}

// The session bus tells where the accessibility bus is, unless the environment does.
std::optional<std::string> accessibilityBusAddress()
{
    if (char const* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
        return address;
    }
    DBusError error;
    dbus_error_init(&error);
    Connection session(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
    dbus_error_free(&error);
    if (!session) {
        return std::nullopt;
    }
    dbus_connection_set_exit_on_disconnect(session.get(), FALSE);
    auto reply = call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    char const* address = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    return std::string(address);
}

Connection openAccessibilityBus()
{
    auto const address = accessibilityBusAddress();
    if (!address) {
        return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    Connection bus(dbus_connection_open_private(address->c_str(), &error));
    if (bus) {
        dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
        if (!dbus_bus_register(bus.get(), &error)) {
            bus.reset();
        }
    }
    dbus_error_free(&error);
    return bus;
}

struct Reference {
    std::string busName;
    std::string path;

    friend bool operator==(Reference const&, Reference const&) = default;
};

// An (so) structure of a reply: an element's bus name and path.
std::optional<Reference> readReference(DBusMessageIter* at)
{
    if (dbus_message_iter_get_arg_type(at) != DBUS_TYPE_STRUCT) {
        return std::nullopt;
    }
    DBusMessageIter fields;
    dbus_message_iter_recurse(at, &fields);
    char const* name = nullptr;
    char const* path = nullptr;
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_STRING) {
        return std::nullopt;
    }
    dbus_message_iter_get_basic(&fields, &name);
    dbus_message_iter_next(&fields);
    if (dbus_message_iter_get_arg_type(&fields) != DBUS_TYPE_OBJECT_PATH) {
        return std::nullopt;
    }
    dbus_message_iter_get_basic(&fields, &path);
    return Reference { name ? name : "", path ? path : "" };
}

// The application answers in one request which element of a window has the focus, however big the window: it
// walks its own tree, where a walk over the bus would ask for every element.
std::optional<Reference> focusedWithin(DBusConnection* bus, Reference const& window)
{
    Message request(dbus_message_new_method_call(
        window.busName.c_str(), window.path.c_str(), "org.a11y.atspi.Collection", "GetMatches"));
    if (!request) {
        return std::nullopt;
    }
    DBusMessageIter args;
    dbus_message_iter_init_append(request.get(), &args);
    DBusMessageIter rule;
    dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &rule);
    auto const appendWords = [&rule](std::vector<dbus_int32_t> const& words) {
        DBusMessageIter array;
        dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array);
        for (dbus_int32_t word : words) {
            dbus_message_iter_append_basic(&array, DBUS_TYPE_INT32, &word);
        }
        dbus_message_iter_close_container(&rule, &array);
    };
    auto const appendInt
        = [&rule](dbus_int32_t value) { dbus_message_iter_append_basic(&rule, DBUS_TYPE_INT32, &value); };
    dbus_int32_t const all = ATSPI_Collection_MATCH_ALL;
    appendWords({ dbus_int32_t(1U << unsigned(ATSPI_STATE_FOCUSED)), 0 }); // focused, in the first word of states
    appendInt(all);
    DBusMessageIter attributes;
    dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, "{ss}", &attributes);
    dbus_message_iter_close_container(&rule, &attributes);
    appendInt(all);
    appendWords({ 0, 0, 0, 0 }); // any role
    appendInt(all);
    DBusMessageIter interfaces;
    dbus_message_iter_open_container(&rule, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &interfaces);
    dbus_message_iter_close_container(&rule, &interfaces);
    appendInt(all);
    dbus_bool_t const invert = FALSE;
    dbus_message_iter_append_basic(&rule, DBUS_TYPE_BOOLEAN, &invert);
    dbus_message_iter_close_container(&args, &rule);
    dbus_uint32_t const order = ATSPI_Collection_SORT_ORDER_CANONICAL;
    dbus_int32_t const count = 1;
    dbus_bool_t const traverse = TRUE;
    dbus_message_append_args(request.get(), DBUS_TYPE_UINT32, &order, DBUS_TYPE_INT32, &count, DBUS_TYPE_BOOLEAN,
        &traverse, DBUS_TYPE_INVALID);

    auto reply = send(bus, request.get(), FocusSearch::focusQueryTimeoutMs);
    DBusMessageIter top;
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN
        || !dbus_message_iter_init(reply.get(), &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY) {
        return std::nullopt;
    }
    DBusMessageIter items;
    dbus_message_iter_recurse(&top, &items);
    return readReference(&items);
}

std::optional<Reference> parentOf(DBusConnection* bus, Reference const& element)
{
    Message request(dbus_message_new_method_call(
        element.busName.c_str(), element.path.c_str(), "org.freedesktop.DBus.Properties", "Get"));
    char const* interface = accessibleInterface;
    char const* property = "Parent";
    if (!request
        || !dbus_message_append_args(
            request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    auto reply = send(bus, request.get());
    DBusMessageIter top;
    if (!reply || !dbus_message_iter_init(reply.get(), &top)
        || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
        return std::nullopt;
    }
    DBusMessageIter value;
    dbus_message_iter_recurse(&top, &value);
    return readReference(&value);
}

std::optional<int> indexInParent(DBusConnection* bus, Reference const& element)
{
    auto reply = call(bus, element.busName.c_str(), element.path.c_str(), accessibleInterface, "GetIndexInParent");
    dbus_int32_t index = -1;
    if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID)
        || index < 0) {
        return std::nullopt;
    }
    return int(index);
}

// The child indices from `root` down to `element`, read upwards from the element.
std::optional<std::vector<int>> indicesBelow(DBusConnection* bus, Reference const& root, Reference element)
{
    constexpr int depthLimit = 100;
    std::vector<int> indices;
    while (!(element == root)) {
        auto index = indexInParent(bus, element);
        auto parent = parentOf(bus, element);
        if (!index || !parent || indices.size() >= depthLimit || parent->busName != root.busName) {
            return std::nullopt;
        }
        indices.push_back(*index);
        element = std::move(*parent);
    }
    std::reverse(indices.begin(), indices.end());
    return indices;
}

// One walk of a tree; it stops for good at the first request that fails.
class Walk {
public:
    Walk(DBusConnection* bus, std::stop_token stop)
        : bus_(bus)
        , stop_(std::move(stop))
    {
    }

    // The active windows are asked for their focused element first; `answered` runs once they have, and the walk of
    // the tree is the last resort.
    template <typename Answered>
    std::optional<FocusSearchResult> from(Reference const& root, Answered answered)
    {
        auto found = askActiveWindows(root);
        answered();
        if (found || failed_) {
            return found;
        }
        auto const states = statesOf(root);
        std::vector<int> indices;
        if (!states || !visit(root, *states, indices)) {
            return std::nullopt;
        }
        return FocusSearchResult { std::move(indices), found_.busName, found_.path };
    }

private:
    struct Child {
        int index = 0;
        Reference reference;
        std::uint64_t states = 0;
    };

    static bool has(std::uint64_t states, AtspiStateType state) { return (states >> unsigned(state)) & 1U; }

    std::optional<FocusSearchResult> askActiveWindows(Reference const& root)
    {
        for (auto const& window : showingChildren(root)) {
            if (stop_.stop_requested()) {
                return std::nullopt;
            }
            if (!has(window.states, ATSPI_STATE_ACTIVE)) {
                continue;
            }
            if (auto element = focusedWithin(bus_, window.reference)) {
                if (auto indices = indicesBelow(bus_, root, *element)) {
                    return FocusSearchResult { std::move(*indices), element->busName, element->path };
                }
            }
        }
        return std::nullopt;
    }

    bool visit(Reference const& element, std::uint64_t states, std::vector<int>& indices)
    {
        if (failed_ || stop_.stop_requested() || --budget_ < 0) {
            return false;
        }
        if (has(states, ATSPI_STATE_FOCUSED)) {
            found_ = element;
            return true;
        }
        auto children = showingChildren(element);
        std::stable_partition(
            children.begin(), children.end(), [](Child const& child) { return has(child.states, ATSPI_STATE_ACTIVE); });
        for (auto const& child : children) {
            indices.push_back(child.index);
            if (visit(child.reference, child.states, indices)) {
                return true;
            }
            indices.pop_back();
        }
        return false;
    }

    std::vector<Child> showingChildren(Reference const& element)
    {
        std::vector<Child> showing;
        auto reply = call(bus_, element.busName.c_str(), element.path.c_str(), accessibleInterface, "GetChildren");
        DBusMessageIter top;
        if (!reply || !dbus_message_iter_init(reply.get(), &top)
            || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY) {
            failed_ = true;
            return showing;
        }
        DBusMessageIter items;
        dbus_message_iter_recurse(&top, &items);
        for (int index = 0; dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRUCT && !failed_;
             ++index, dbus_message_iter_next(&items)) {
            if (stop_.stop_requested() || index >= budget_) {
                break;
            }
            auto reference = readReference(&items);
            if (!reference) {
                failed_ = true;
                break;
            }
            auto const states = statesOf(*reference);
            if (states && has(*states, ATSPI_STATE_SHOWING)) {
                showing.push_back({ index, std::move(*reference), *states });
            }
        }
        return showing;
    }

    // AT-SPI sends the set as words of 32 states, the first word first.
    std::optional<std::uint64_t> statesOf(Reference const& element)
    {
        auto reply = call(bus_, element.busName.c_str(), element.path.c_str(), accessibleInterface, "GetState");
        dbus_uint32_t* words = nullptr;
        int count = 0;
        if (!reply
            || !dbus_message_get_args(
                reply.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &words, &count, DBUS_TYPE_INVALID)) {
            failed_ = true;
            return std::nullopt;
        }
        std::uint64_t states = 0;
        for (int word = 0; word < std::min(count, 2); ++word) {
            states |= std::uint64_t(words[word]) << (32 * word);
        }
        return states;
    }

    DBusConnection* bus_;
    std::stop_token stop_;
    int budget_ = FocusSearch::nodeLimit;
    bool failed_ = false;
    Reference found_;
};

} // namespace

FocusSearch::FocusSearch()
    : thread_([this](std::stop_token stop) { run(stop); })
{
}

FocusSearch::~FocusSearch()
{
    thread_.request_stop();
    thread_.join();
}

std::uint64_t FocusSearch::request(std::string busName, std::string rootPath)
{
    std::uint64_t number = 0;
    {
        std::scoped_lock lock(mutex_);
        number = ++requested_;
        pending_ = Request { number, std::move(busName), std::move(rootPath) };
    }
    changed_.notify_all();
    return number;
}

bool FocusSearch::await(std::uint64_t number, int walkBoundMs)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(
        lock, std::chrono::milliseconds(windowsAnswerBoundMs), [&] { return answered_ >= number || ended_ >= number; });
    return changed_.wait_for(lock, std::chrono::milliseconds(walkBoundMs), [&] { return ended_ >= number; });
}

std::optional<FocusSearch::Outcome> FocusSearch::takeOutcome()
{
    std::scoped_lock lock(mutex_);
    return std::exchange(outcome_, std::nullopt);
}

std::uint64_t FocusSearch::requestCount() const
{
    std::scoped_lock lock(mutex_);
    return requested_;
}

void FocusSearch::run(std::stop_token const& stop)
{
    Connection bus; // opened at the first request
    while (true) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            if (!changed_.wait(lock, stop, [&] { return pending_.has_value(); })) {
                return;
            }
            request = std::move(*pending_);
            pending_.reset();
        }
        if (!bus || !dbus_connection_get_is_connected(bus.get())) {
            bus = openAccessibilityBus();
        }
        auto const answered = [&] {
            {
                std::scoped_lock lock(mutex_);
                answered_ = request.number;
            }
            changed_.notify_all();
        };
        std::optional<FocusSearchResult> found;
        if (bus) {
            found = Walk(bus.get(), stop).from({ request.busName, request.rootPath }, answered);
        } else {
            answered();
        }
        {
            std::scoped_lock lock(mutex_);
            outcome_ = Outcome { request.number, std::move(found) };
            ended_ = request.number;
        }
        changed_.notify_all();
    }
}

} // namespace lumora::accessibility::detail
