#pragma once

#include <string>
#include <string_view>

namespace lumora::ui::detail {

// The text a field holds once a page's edit is applied to it: `edited` is what the page made of `base`, the text it
// last saw, and `current` what the field holds now, which another page may have changed since. The page's edit (the
// span between what `base` and `edited` share at their start and end) lands where that span now stands in `current`,
// after text the other page put at the same place; where both changed the same characters, the page's edit replaces
// both changes. Spans never split a UTF-8 sequence.
std::string mergeTypedText(std::string_view base, std::string_view edited, std::string_view current);

} // namespace lumora::ui::detail
