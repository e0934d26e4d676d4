#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::library {

// The text rules every library operation shares.

// White space and line breaks removed at both ends.
std::string trimmed(std::string_view text);
// Number of user-perceived characters.
std::size_t characterCount(std::string_view text);
// The plain case-insensitive equality: letter case ignored, accents and other marks significant.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Whether `a` sorts before `b` by the current locale's collation ignoring case.
bool lessIgnoringCase(std::string_view a, std::string_view b, std::string_view localeId);
// The locale the library sorts and searches with: the user's current one.
std::string sortLocale();

// Stable ascending sort by the localized comparison that ignores case.
template <class T, class Key>
void sortIgnoringCase(std::vector<T>& values, Key key)
{
    auto const locale = sortLocale();
    std::stable_sort(
        values.begin(), values.end(), [&](T const& a, T const& b) { return lessIgnoringCase(key(a), key(b), locale); });
}

inline void sortIgnoringCase(std::vector<std::string>& words)
{
    sortIgnoringCase(words, [](std::string const& word) -> std::string_view { return word; });
}

// Replaces every "{name}" in `text` by `value`.
std::string replacingPlaceholder(std::string text, std::string_view name, std::string_view value);

} // namespace lumora::library
