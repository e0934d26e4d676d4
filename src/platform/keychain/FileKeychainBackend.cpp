/*
 * Implements a keychain on top of one JSON file. Nothing is cached: an operation takes the lock,
 * reads the whole file into a Store, searches it by service and account, and, if it changes
 * something, writes the whole list back. The lock spans reading and writing, because two changes
 * that started from the same list would otherwise lose one of them. A failed read ends the
 * operation before any write, which keeps an unreadable file from being overwritten.
 */
#include "platform/keychain/FileKeychainBackend.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/Base64.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/log/Logger.hpp"

namespace lumora::keychain {
namespace {

using Json = nlohmann::json;

struct Item {
    std::string service;
    std::string account;
    std::string data;
    std::string accessibility;
};

// The items of the store, or the failure status that forbids touching it.
struct Store {
    // The defaults describe an empty, usable store, which is what a missing file counts as.
    KeychainStatus status = statusSuccess;
    std::vector<Item> items;
};

Store readStore(std::filesystem::path const& path)
{
    Store store;
    std::optional<files::Bytes> bytes;
    try {
        bytes = files::readFileIfPresent(path);
    } catch (std::exception const&) {
        store.status = statusIOError;
        return store;
    }
    // No file yet is not a failure: lookups then report statusItemNotFound, and the first add()
    // creates the file.
    if (!bytes) {
        return store;
    }
    try {
        // The view reads the bytes in place; they stay alive until the function returns.
        auto const document
            = json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size()));
        for (auto const& entry : document.at("items")) {
            // A missing field or one that is not a string throws, so a single bad entry makes the
            // whole store a decode error instead of being skipped and then lost at the next write.
            store.items.push_back({ entry.at("service").get<std::string>(), entry.at("account").get<std::string>(),
                crypto::Base64::decode(entry.at("data").get<std::string>()),
                entry.at("accessibility").get<std::string>() });
        }
    } catch (std::exception const&) {
        store.status = statusDecodeError;
        // Drops the entries read before the bad one, so a failed store carries no partial list.
        store.items.clear();
    }
    return store;
}

KeychainStatus writeStore(std::filesystem::path const& folder, std::filesystem::path const& path, Store const& store)
{
    Json items = Json::array();
    for (auto const& item : store.items) {
        // Item data may be arbitrary bytes while JSON strings must be UTF-8, so it is stored as
        // Base64; readStore() decodes it.
        items.push_back({ { "service", item.service }, { "account", item.account },
            { "data", crypto::Base64::encode(item.data) }, { "accessibility", item.accessibility } });
    }
    try {
        // The folder must exist before the file can be written into it.
        files::createDirectories(folder, files::FileProtection::complete);
        // The inner braces form a key and value pair, so this is an object: with no items left the
        // document is {"items":[]}, which readStore() accepts.
        files::atomicWrite(path, json::serializeJson(Json { { "items", items } }), files::FileProtection::complete);
        return statusSuccess;
    } catch (std::exception const&) {
        return statusIOError;
    }
}

// Returns end() when nothing matches. The iterator points into store.items, so use it before that
// vector is changed.
std::vector<Item>::iterator find(Store& store, GenericPasswordQuery const& query)
{
    return std::find_if(store.items.begin(), store.items.end(),
        [&](Item const& item) { return item.service == query.service && item.account == query.account; });
}

} // namespace

// folder_ is declared before fileURL_ and so initialised first, which building the file path
// relies on.
FileKeychainBackend::FileKeychainBackend(std::filesystem::path applicationFolder)
    : folder_(std::move(applicationFolder) / folderName)
    , fileURL_(folder_ / fileName)
{
}

CopyResult FileKeychainBackend::copyMatching(GenericPasswordQuery const& query)
{
    std::lock_guard lock(mutex_);
    auto store = readStore(fileURL_);
    if (store.status != statusSuccess) {
        return { store.status, std::nullopt };
    }
    auto const item = find(store, query);
    if (item == store.items.end()) {
        return { statusItemNotFound, std::nullopt };
    }
    return { statusSuccess, item->data };
}

KeychainStatus FileKeychainBackend::update(GenericPasswordQuery const& query, std::string_view data)
{
    std::lock_guard lock(mutex_);
    auto store = readStore(fileURL_);
    if (store.status != statusSuccess) {
        return store.status;
    }
    auto const item = find(store, query);
    if (item == store.items.end()) {
        return statusItemNotFound;
    }
    // Changes the copy in memory; the file keeps the old data until writeStore() succeeds.
    item->data = data;
    return writeStore(folder_, fileURL_, store);
}

KeychainStatus FileKeychainBackend::add(GenericPasswordQuery const& query, std::string_view data, ItemAccessibility)
{
    // The flag belongs to this object, so the notice comes with its first add(), even one that
    // then fails, and reading alone does not log it.
    std::call_once(announced_, [&] {
        Logger("com.orvalin.desktop", "Keychain")
            .notice("no desktop secret service: secrets are kept in an owner-only file, a weaker store");
    });
    std::lock_guard lock(mutex_);
    auto store = readStore(fileURL_);
    if (store.status != statusSuccess) {
        return store.status;
    }
    if (find(store, query) != store.items.end()) {
        return statusDuplicateItem;
    }
    // The accessibility parameter is unnamed because the enum has a single value, written here as
    // fixed text; later rewrites keep whatever text was read.
    store.items.push_back({ query.service, query.account, std::string(data), "whenUnlockedThisDeviceOnly" });
    return writeStore(folder_, fileURL_, store);
}

KeychainStatus FileKeychainBackend::remove(GenericPasswordQuery const& query)
{
    std::lock_guard lock(mutex_);
    auto store = readStore(fileURL_);
    if (store.status != statusSuccess) {
        return store.status;
    }
    auto const item = find(store, query);
    // Returns before writing, so removing an absent item leaves the file as it was.
    if (item == store.items.end()) {
        return statusItemNotFound;
    }
    store.items.erase(item);
    return writeStore(folder_, fileURL_, store);
}

} // namespace lumora::keychain
