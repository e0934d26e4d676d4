/*
 * Stores keychain items in the desktop's Secret Service through libsecret's blocking calls.
 * isAvailable() asks the session bus whether the service runs or can be started. The item
 * operations turn a query into an attribute table, call libsecret under the lock and translate a
 * GError into a KeychainStatus. Storing alone cannot tell a new item from an existing one, so
 * update() and add() look the item up first, under the same lock.
 */
#include "platform/keychain/SecretServiceKeychainBackend.hpp"

#include <memory>
#include <optional>
#include <string>

#include <libsecret/secret.h>

namespace lumora::keychain {
namespace {

constexpr char const* secretServiceBusName = "org.freedesktop.secrets";
// Limits one bus call to two seconds; isAvailable() makes up to two of them.
constexpr int busCallTimeoutMs = 2000;

SecretSchema const& itemSchema()
{
    // Built once, on first use, and alive until the program ends, so its address can be handed to
    // libsecret. The empty braces zero the unused attribute slots, and the first slot without a
    // name ends the list. Without SECRET_SCHEMA_DONT_MATCH_NAME, the schema name takes part in
    // matching too.
    static SecretSchema const schema = [] {
        SecretSchema value {};
        value.name = SecretServiceKeychainBackend::schemaName;
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        value.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return value;
    }();
    return schema;
}

// A GError out-parameter freed on scope exit.
struct ErrorSlot {
    // GLib expects the error pointer to be null on entry and sets it only on failure, so use a
    // fresh slot for each call.
    GError* error = nullptr;
    ~ErrorSlot()
    {
        if (error != nullptr) {
            g_error_free(error);
        }
    }
};

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

// The attributes borrow the query's strings: the query must outlive the table.
Attributes attributesOf(GenericPasswordQuery const& query)
{
    // Created without destroy functions, so freeing the table leaves the borrowed keys and values
    // alone.
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
    return table;
}

KeychainStatus statusOf(GError const* error)
{
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return statusInteractionNotAllowed; // locked, or the unlock prompt was dismissed
    }
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_PROTOCOL)) {
        return statusDecodeError;
    }
    // Everything else, such as a lost bus connection, counts as a store that could not be reached.
    return statusIOError;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A call to the bus itself; null when it fails.
Variant callBus(GDBusConnection* bus, char const* method, GVariant* parameters, char const* replyType)
{
    ErrorSlot slot;
    // The call takes over a floating parameters value, so callers must not unref what
    // g_variant_new gave them. A reply whose type differs from replyType counts as a failure.
    return Variant(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, busCallTimeoutMs,
        nullptr, &slot.error));
}

bool serviceIsRunning(GDBusConnection* bus)
{
    auto reply = callBus(bus, "NameHasOwner", g_variant_new("(s)", secretServiceBusName), "(b)");
    // Stays FALSE when the call fails, so an unanswered question means not running.
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply.get(), "(b)", &owned);
    }
    return owned != FALSE;
}

bool serviceIsActivatable(GDBusConnection* bus)
{
    // Lists the services the bus can start on demand: a Secret Service that has not started yet
    // still counts as available, as its first use launches it.
    auto reply = callBus(bus, "ListActivatableNames", nullptr, "(as)");
    if (!reply) {
        return false;
    }
    // The child comes with its own reference, which Variant releases.
    Variant names(g_variant_get_child_value(reply.get(), 0));
    gsize count = 0;
    gchar const** list = g_variant_get_strv(names.get(), &count);
    bool found = false;
    for (gsize index = 0; index < count && !found; ++index) {
        found = std::string_view(list[index]) == secretServiceBusName;
    }
    // Only the array was allocated; its strings belong to names, which must therefore outlive the
    // loop.
    g_free(static_cast<gpointer>(list));
    return found;
}

} // namespace

bool SecretServiceKeychainBackend::isAvailable()
{
    ErrorSlot slot;
    // The session connection is shared within the process; the unref gives back just the reference
    // obtained here.
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &slot.error));
    if (!bus) {
        return false;
    }
    // The activatable names are fetched only when no running service was found.
    return serviceIsRunning(bus.get()) || serviceIsActivatable(bus.get());
}

CopyResult SecretServiceKeychainBackend::copyMatching(GenericPasswordQuery const& query)
{
    std::lock_guard lock(mutex_);
    return lookup(query);
}

// Does not lock: copyMatching(), update() and add() call it with mutex_ already held.
CopyResult SecretServiceKeychainBackend::lookup(GenericPasswordQuery const& query)
{
    auto const attributes = attributesOf(query);
    ErrorSlot slot;
    SecretValue* value = secret_password_lookupv_binary_sync(&itemSchema(), attributes.get(), nullptr, &slot.error);
    // Must come before the null check: libsecret returns null both on failure and when nothing
    // matches, and only the error tells them apart. Otherwise a locked keychain would look like a
    // missing item.
    if (slot.error != nullptr) {
        return { statusOf(slot.error), std::nullopt };
    }
    if (value == nullptr) {
        return { statusItemNotFound, std::nullopt };
    }
    gsize length = 0;
    gchar const* bytes = secret_value_get(value, &length);
    // The bytes belong to value, so they are copied before the unref; the explicit length keeps
    // zero bytes inside the data.
    std::string data(bytes, length);
    secret_value_unref(value);
    return { statusSuccess, std::move(data) };
}

KeychainStatus SecretServiceKeychainBackend::update(GenericPasswordQuery const& query, std::string_view data)
{
    std::lock_guard lock(mutex_);
    auto const existing = lookup(query);
    // Stops here for an absent item, since store() would create it.
    if (existing.status != statusSuccess) {
        return existing.status;
    }
    return store(query, data);
}

KeychainStatus SecretServiceKeychainBackend::add(
    GenericPasswordQuery const& query, std::string_view data, ItemAccessibility)
{
    // Items of the Secret Service are readable only while their collection is unlocked, which is the one
    // accessibility class there is; nothing more to record.
    std::lock_guard lock(mutex_);
    auto const existing = lookup(query);
    if (existing.status == statusSuccess) {
        return statusDuplicateItem;
    }
    // Only a clear "not found" allows storing. After any other failure, such as a locked
    // collection, an item may exist and store() could replace it.
    if (existing.status != statusItemNotFound) {
        return existing.status;
    }
    return store(query, data);
}

KeychainStatus SecretServiceKeychainBackend::remove(GenericPasswordQuery const& query)
{
    std::lock_guard lock(mutex_);
    auto const attributes = attributesOf(query);
    ErrorSlot slot;
    gboolean const removed = secret_password_clearv_sync(&itemSchema(), attributes.get(), nullptr, &slot.error);
    // FALSE from the clear call can mean a failure or no match, so the error is checked first.
    if (slot.error != nullptr) {
        return statusOf(slot.error);
    }
    return removed ? statusSuccess : statusItemNotFound;
}

// Creates or replaces the item without checking which; call with mutex_ held, after a lookup has
// settled that.
KeychainStatus SecretServiceKeychainBackend::store(GenericPasswordQuery const& query, std::string_view data)
{
    auto const attributes = attributesOf(query);
    // A readable name for password manager windows, such as "service (account)"; lookups match the
    // attributes, not this label.
    auto const label = query.service + " (" + query.account + ")";
    // Copies the data, with its length given because a string_view need not end in a zero byte.
    SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream");
    ErrorSlot slot;
    // Storing replaces an item with the same attributes, which is what update needs.
    secret_password_storev_binary_sync(
        &itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &slot.error);
    // Releases this function's reference on success and failure alike; the store call is
    // synchronous, so it no longer needs the value.
    secret_value_unref(value);
    return slot.error != nullptr ? statusOf(slot.error) : statusSuccess;
}

} // namespace lumora::keychain
