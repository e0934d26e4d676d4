#include "sync/PersonalSyncFingerprint.hpp"

#include "platform/crypto/Sha256.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <vector>

namespace lumora {
namespace {

bool isASCIIKey(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keys in the order their canonical forms compare; the map's byte order already is that order for ASCII keys.
std::vector<PersonalSyncPayload::value_type const*> orderedEntries(PersonalSyncPayload const& payload)
{
    std::vector<PersonalSyncPayload::value_type const*> entries;
    entries.reserve(payload.size());
    bool allASCII = true;
    for (auto const& entry : payload) {
        entries.push_back(&entry);
        allASCII = allASCII && isASCIIKey(entry.first);
    }
    if (!allASCII) {
        std::stable_sort(entries.begin(), entries.end(),
            [](auto const* a, auto const* b) { return text::nfc(a->first) < text::nfc(b->first); });
    }
    return entries;
}

} // namespace

std::string personalSyncFingerprint(PersonalSyncPayload const& payload)
{
    auto const entries = orderedEntries(payload);
    std::size_t size = entries.size();
    for (auto const* entry : entries) {
        size += entry->first.size() + entry->second.size();
    }
    // One digest over the joined text: hashing piece by piece costs more than the copy on payloads this small.
    std::string joined;
    joined.reserve(size);
    for (auto const* entry : entries) {
        if (entry != entries.front()) {
            joined += '\x1f';
        }
        joined += entry->first;
        joined += '=';
        joined += entry->second;
    }
    return crypto::Sha256::hexDigest(joined);
}

} // namespace lumora
