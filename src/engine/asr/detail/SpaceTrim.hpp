#pragma once

#include <string_view>

namespace velquor::detail {

// `text` without the space separators (Unicode Zs) and tabs at either end; line breaks and malformed bytes stay. A
// view into `text`. Pure.
std::string_view trimmedOfSpacesAndTabs(std::string_view text);
// The same at one end only.
std::string_view withoutLeadingSpacesAndTabs(std::string_view text);
std::string_view withoutTrailingSpacesAndTabs(std::string_view text);

} // namespace velquor::detail
