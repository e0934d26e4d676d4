#include "sync/PersonalSyncFingerprint.hpp"

#include "platform/crypto/Sha256.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace lumora {
namespace {

bool isASCIIKey(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void appendEntry(std::string& joined, std::string const& key, std::string const& value)
{
    joined += key;
    joined += '=';
    joined += value;
}

std::size_t joinedSize(PersonalSyncPayload const& payload)
{
    std::size_t size = payload.empty() ? 0 : payload.size() - 1;
    for (auto const& [key, value] : payload) {
        size += key.size() + 1 + value.size();
    }
    return size;
}

} // namespace

std::string personalSyncFingerprint(PersonalSyncPayload const& payload)
{
    // One digest over the joined text: hashing piece by piece costs more than the copy on payloads this small.
    std::string joined;
    joined.reserve(joinedSize(payload));
    // Every entry adds at least "=", so only the first finds the text empty.
    auto const separate = [&] {
        if (!joined.empty()) {
            joined += '\x1f';
        }
    };
    if (std::all_of(payload.begin(), payload.end(), [](auto const& entry) { return isASCIIKey(entry.first); })) {
        // The map's byte order is code-point order, and an ASCII key is its own canonical form.
        for (auto const& [key, value] : payload) {
            separate();
            appendEntry(joined, key, value);
        }
        return crypto::Sha256::hexDigest(joined);
    }
    std::vector<std::pair<std::string, PersonalSyncPayload::value_type const*>> ordered;
    ordered.reserve(payload.size());
    for (auto const& entry : payload) {
        ordered.emplace_back(isASCIIKey(entry.first) ? entry.first : text::nfc(entry.first), &entry);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto const& [canonical, entry] : ordered) {
        separate();
        appendEntry(joined, entry->first, entry->second);
    }
    return crypto::Sha256::hexDigest(joined);
}

} // namespace lumora
