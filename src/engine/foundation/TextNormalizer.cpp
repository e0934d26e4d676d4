/*
 * Binds the C entry points of a text-normalising library by name and wraps them in calls that take
 * and return std::string. Construction does the whole lookup; later calls only test the stored
 * pointers, so without the library text comes back as it was given. Sentence calls first pass
 * their text through prepared, and the library's results come back through take, which copies and
 * releases them. No rules are stored here, only passed on, which lets the rule methods be const.
 */
#include "engine/foundation/TextNormalizer.hpp"

#include <array>
#include <dlfcn.h>
#include <vector>

namespace velquor {
namespace {

template <typename Function>
Function entryPoint(TextNormalizer::SymbolLookup const& lookup, char const* name)
{
    return reinterpret_cast<Function>(lookup(name));
}

TextNormalizer::SymbolLookup processLookup()
{
    // Never closed: the entry points stay in use for the life of the instance.
    void* const process = ::dlopen(nullptr, RTLD_NOW);
    // The handle for a null file name makes dlsym search the main program, the libraries it was
    // linked with and those opened with RTLD_GLOBAL; a library opened with RTLD_LOCAL is not
    // found.
    return [process](char const* name) { return process ? ::dlsym(process, name) : nullptr; };
}

// The whole piece must match, ASCII case aside: "Dot" counts, "dots" and "dot," do not.
bool isSpokenPunctuation(std::string_view piece)
{
    static constexpr std::array<std::string_view, 9> words { "period", "dash", "colon", "pipe", "slash", "dot", "plus",
        "hash", "percent" };
    // Seven is the length of "percent", the longest word, so a longer piece cannot match and is
    // spared the copy.
    if (piece.size() > 7) {
        return false;
    }
    std::string lowered(piece);
    for (auto& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (auto const word : words) {
        if (lowered == word) {
            return true;
        }
    }
    return false;
}

// A text that names spoken punctuation gets its runs of spaces collapsed and its ends trimmed; any other stays as is.
std::string prepared(std::string const& text)
{
    // These views point into text, which must outlive them; joining makes the copy.
    std::vector<std::string_view> pieces;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto const space = rest.find(' ');
        auto const piece = rest.substr(0, space);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    bool named = false;
    for (auto const piece : pieces) {
        named = named || isSpokenPunctuation(piece);
    }
    // For example "two  dot   five " splits into three pieces and is rejoined as "two dot five",
    // while "two   five" names no punctuation and keeps its spaces.
    if (!named) {
        return text;
    }
    std::string joined;
    for (auto const piece : pieces) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += piece;
    }
    return joined;
}

} // namespace

TextNormalizer::TextNormalizer()
    : TextNormalizer(processLookup())
{
}

TextNormalizer::TextNormalizer(SymbolLookup const& lookup)
{
    auto const normalize = entryPoint<NormalizeFunction>(lookup, "nemo_normalize");
    auto const freeString = entryPoint<FreeStringFunction>(lookup, "nemo_free_string");
    auto const version = entryPoint<VersionFunction>(lookup, "nemo_version");
    // Members are set only after all three are found, so a partial library leaves the pointers
    // null and the rule calls do nothing.
    if (!normalize || !freeString || !version) {
        return;
    }
    nemoNormalize_ = normalize;
    nemoFreeString_ = freeString;
    nemoVersion_ = version;
    // Any of these may be absent on its own, so their callers test the pointer first.
    nemoNormalizeSentence_ = entryPoint<NormalizeFunction>(lookup, "nemo_normalize_sentence");
    nemoNormalizeSentenceMaxSpan_
        = entryPoint<NormalizeWithSpanFunction>(lookup, "nemo_normalize_sentence_with_max_span");
    nemoAddRule_ = entryPoint<AddRuleFunction>(lookup, "nemo_add_rule");
    nemoRemoveRule_ = entryPoint<RemoveRuleFunction>(lookup, "nemo_remove_rule");
    nemoClearRules_ = entryPoint<ClearRulesFunction>(lookup, "nemo_clear_rules");
    nemoRuleCount_ = entryPoint<RuleCountFunction>(lookup, "nemo_rule_count");
    isNativeAvailable_ = true;
}

TextNormalizer const& TextNormalizer::shared()
{
    // Concurrent first calls still construct it once. The lookup is not repeated, so a library
    // loaded later goes unnoticed.
    static TextNormalizer const instance;
    return instance;
}

std::optional<std::string> TextNormalizer::take(char* result) const
{
    if (result == nullptr) {
        return std::nullopt;
    }
    // The copy must come before the release, which ends the life of the buffer.
    std::string copy(result);
    nemoFreeString_(result);
    return copy;
}

std::string TextNormalizer::normalize(std::string const& text) const
{
    if (!isNativeAvailable_) {
        return text;
    }
    return take(nemoNormalize_(text.c_str())).value_or(text);
}

std::string TextNormalizer::normalizeSentence(std::string const& text) const
{
    if (!isNativeAvailable_) {
        return text;
    }
    auto const sentence = prepared(text);
    auto const call = nemoNormalizeSentence_ ? nemoNormalizeSentence_ : nemoNormalize_;
    // On a null result the caller gets the prepared text, whose spacing may differ from the input.
    return take(call(sentence.c_str())).value_or(sentence);
}

std::string TextNormalizer::normalizeSentence(std::string const& text, std::uint32_t maxSpanTokens) const
{
    if (!isNativeAvailable_) {
        return text;
    }
    // Without this entry point the span limit is dropped and the plain sentence call does the
    // work.
    if (!nemoNormalizeSentenceMaxSpan_) {
        return normalizeSentence(text);
    }
    auto const sentence = prepared(text);
    return take(nemoNormalizeSentenceMaxSpan_(sentence.c_str(), maxSpanTokens)).value_or(sentence);
}

void TextNormalizer::addRule(std::string const& spoken, std::string const& written) const
{
    if (nemoAddRule_) {
        nemoAddRule_(spoken.c_str(), written.c_str());
    }
}

bool TextNormalizer::removeRule(std::string const& spoken) const
{
    return nemoRemoveRule_ && nemoRemoveRule_(spoken.c_str()) != 0;
}

void TextNormalizer::clearRules() const
{
    if (nemoClearRules_) {
        nemoClearRules_();
    }
}

std::uint32_t TextNormalizer::ruleCount() const { return nemoRuleCount_ ? nemoRuleCount_() : 0; }

std::optional<std::string> TextNormalizer::version() const
{
    if (!isNativeAvailable_) {
        return std::nullopt;
    }
    if (char const* text = nemoVersion_()) {
        return std::string(text);
    }
    return std::nullopt;
}

} // namespace velquor
