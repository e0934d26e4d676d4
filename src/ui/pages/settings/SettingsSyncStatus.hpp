#pragma once

#include <string>

namespace lumora {

class SyncEngine;

// The synchronisation line of the settings: what the session check is doing, the time of the last synchronisation
// in the locale's short style, or the check's own failure message. Main actor.
std::string settingsSyncStatus(SyncEngine const& engine, std::string const& localeId);

} // namespace lumora
