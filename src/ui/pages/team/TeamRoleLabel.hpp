#pragma once

#include <string>
#include <string_view>

namespace lumora {

// What the Team page shows for a workspace role code: the catalog text of "owner", "admin", "it_admin" and
// "member" (exact codes) in the interface language; any other code with its underscores as spaces, each word
// capitalised.
std::string teamRoleLabel(std::string_view role);

} // namespace lumora
