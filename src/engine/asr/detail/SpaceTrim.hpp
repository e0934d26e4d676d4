#pragma once

#include <string_view>

namespace velquor::detail {

// `text` without the space separators (Unicode Zs) and tabs at either end; line breaks and malformed bytes stay. A
// view into `text`. Pure.
std::string_view trimmedOfSpacesAndTabs(std::string_view text);

} // namespace velquor::detail
