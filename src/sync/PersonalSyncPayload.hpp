#pragma once

#include <map>
#include <string>

namespace lumora {

// The content fields of a personal resource, every value a text. Their order carries no meaning.
using PersonalSyncPayload = std::map<std::string, std::string>;

} // namespace lumora
