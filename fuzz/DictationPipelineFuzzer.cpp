// The partial-result road of a dictation (script guard, then the correction pipeline with aliases and a snippet)
// over random text with the words and marks its rules look for mixed in: never a crash, a sanitizer report or a
// hang, and the text never grows beyond a fixed multiple of what was dictated.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "text/DictationAliases.hpp"
#include "text/DictationCorrections.hpp"
#include "text/ScriptMismatchGuard.hpp"

namespace {

using namespace lumora;

// Words and marks of the clean-up, the addresses, the lists, the aliases and the guard, and characters that
// are not what they seem (no-break space, combining and vowel marks, a lengthening mark, an emoji).
constexpr std::array<std::string_view, 64> vocabulary { "euh", "Euhhh", "hum", "um", "uh", "hein", "Uh-oh", "non",
    "plutôt", "pardon", "enfin", "je", "veux", "dire", "que", "I", "mean", "no", "wait", "rather", "than", "arobase",
    "at", "chez", "point", "dot", "tiret", "bas", "souligne", "www", "double", "v", "triple", "https", "http://x",
    "com", "fr", "de", "premièrement", "deuxièmement", "first,", "second,", "il faut", "we need", "et", "and", "1,5",
    "1,500", "l'", "qu’", "api", "cloud", "new york", "ma signature", "мир", "مَرْحَبًا", "コーヒー", "ー", "\u00a0",
    "e\u0301", "🎉", ".NET", "Dr.", "…" };
constexpr std::string_view marks = " \t\n,.;:!?'«»()-_@";

std::string textFrom(std::uint8_t const* data, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        auto const byte = data[i];
        if (byte < 128) {
            text += vocabulary[byte % vocabulary.size()];
        } else if (byte < 192) {
            text += marks[byte % marks.size()];
        } else {
            text += static_cast<char>('a' + byte % 26); // plain letters, so that words form
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    static std::map<std::string, std::string> const personal { { "api", "API" }, { "cloud", "Claude" },
        { "new york", "New York" }, { "york", "York" }, { "l'api", "L'API" } };
    static std::vector<TeamDictionaryEntry> const team { { UUID {}, "CloudCorp", "cloud", "fr" },
        { UUID {}, "Kubernetes", "cube", "en" } };
    static std::vector<Snippet> const snippets { { UUID {}, "ma signature", "**Jean** Dupont" } };
    static constexpr std::array<std::string_view, 3> languages { "fr-FR", "en-US", "auto" };
    auto const language = languages[data[0] % languages.size()];
    auto const text = textFrom(data + 1, size - 1);
    if (ScriptMismatchGuard::isForeignScriptTranscript(text, language)) {
        return 0;
    }
    auto const filtered = ScriptMismatchGuard::removingForeignScriptRuns(text, language);
    auto const result
        = applyDictationCorrections(filtered, true, dictationAliases(personal, team), snippets, std::string(language));
    // Lists, paragraphs, French spacing and aliases add a few bytes per word at most.
    if (result.text.size() > 4 * text.size() + 64) {
        __builtin_trap();
    }
    return 0;
}
