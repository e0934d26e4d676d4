#pragma once

#include "sync/PersonalSyncPayload.hpp"

#include <string>

namespace lumora {

// The SHA-256 (64 lower-case hexadecimal digits) of the entries "key=value" in ascending code-point order of the
// keys, joined by U+001F; nothing is escaped. An empty payload hashes zero bytes.
std::string personalSyncFingerprint(PersonalSyncPayload const& payload);

} // namespace lumora
