#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velquor {

struct ASRResult;

// Turns spoken-form text into written form through an optional native text-normalisation library whose C entry points
// are looked up among the code already loaded into the process. Without them every operation returns its input.
// Immutable after construction; every member may be called from any thread (calls go straight to the library).
class TextNormalizer {
public:
    // Finds an entry point by name, or null.
    using SymbolLookup = std::function<void*(char const* name)>;

    // Looks the entry points up in the running process.
    TextNormalizer();
    // Looks the entry points up through `lookup` instead (a test seam: a library opened on its own).
    explicit TextNormalizer(SymbolLookup const& lookup);

    // The process-wide instance, made on first use.
    static TextNormalizer const& shared();

    // True when the three mandatory entry points were found.
    bool isNativeAvailable() const { return isNativeAvailable_; }

    std::string normalize(std::string const& text) const;
    std::string normalizeSentence(std::string const& text) const;
    std::string normalizeSentence(std::string const& text, std::uint32_t maxSpanTokens) const;
    // The result itself when its text comes back unchanged; otherwise a copy with the new text and no performance
    // metrics (the token timings are kept as they were, not re-aligned).
    ASRResult normalize(ASRResult const& result) const;

    void addRule(std::string const& spoken, std::string const& written) const;
    bool removeRule(std::string const& spoken) const;
    void clearRules() const;
    std::uint32_t ruleCount() const;
    std::optional<std::string> version() const;

private:
    using NormalizeFunction = char* (*)(char const*);
    using NormalizeWithSpanFunction = char* (*)(char const*, std::uint32_t);
    using FreeStringFunction = void (*)(char*);
    using VersionFunction = char const* (*)();
    using AddRuleFunction = void (*)(char const*, char const*);
    using RemoveRuleFunction = std::int32_t (*)(char const*);
    using ClearRulesFunction = void (*)();
    using RuleCountFunction = std::uint32_t (*)();

    // The library's text copied, then released; none for a null result.
    std::optional<std::string> take(char* result) const;

    bool isNativeAvailable_ = false;
    NormalizeFunction nemoNormalize_ = nullptr;
    NormalizeFunction nemoNormalizeSentence_ = nullptr;
    NormalizeWithSpanFunction nemoNormalizeSentenceMaxSpan_ = nullptr;
    FreeStringFunction nemoFreeString_ = nullptr;
    AddRuleFunction nemoAddRule_ = nullptr;
    RemoveRuleFunction nemoRemoveRule_ = nullptr;
    ClearRulesFunction nemoClearRules_ = nullptr;
    RuleCountFunction nemoRuleCount_ = nullptr;
    VersionFunction nemoVersion_ = nullptr;
};

} // namespace velquor
