#pragma once

// Key names between our camelCase members and the backend's snake_case wire keys.

#include <string>
#include <string_view>

namespace lumora::json {

// "createdAt" -> "created_at", "workspaceID" -> "workspace_id", "myURLValue" -> "my_url_value":
// a word starts at a capital that follows a lower-case letter or digit, and at the last
// capital of a run that a lower-case letter follows. Leading and trailing "_" are kept.
std::string snakeCaseKey(std::string_view camelCase);

// "created_at" -> "createdAt", "workspace_id" -> "workspaceId": the first word unchanged,
// each next word with an upper-case first letter and the rest lower-case; repeated "_"
// inside collapse; leading and trailing "_" are kept; a key without "_" is unchanged.
std::string camelCaseKey(std::string_view snakeCase);

} // namespace lumora::json
