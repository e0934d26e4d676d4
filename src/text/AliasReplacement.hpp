#pragma once

// Dictionary aliases written over a dictated text: every whole-word occurrence of a spoken form (case and
// diacritics ignored, with the language's rules) becomes its term, longer spoken forms first. The text is folded
// once and read once for all aliases, whatever their number. Pure functions, callable from any thread.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The text with the aliases written, and how many replacements that took.
struct AliasReplacement {
    std::string text;
    int count = 0;
};

// The aliases apply as if one after the other (longer spoken forms first, then in the language's
// case-insensitive order): a term that a later alias's spoken form matches is replaced again («new york» ->
// «New York», then «york» -> «York»), and `count` adds up every alias's replacements. A word counts as whole
// after a French elision («l'api»).
AliasReplacement replacingAliases(
    std::string_view text, std::map<std::string, std::string> const& aliases, std::string_view languageIdentifier);

} // namespace lumora
