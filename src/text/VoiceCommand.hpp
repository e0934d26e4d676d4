#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/LanguageMode.hpp"
#include "text/DictationCommandResult.hpp"

namespace lumora {

// One spoken command that acts on the dictated text instead of being inserted. Recognition is pure and may run on
// any thread; its phrase tables and patterns are built once, on first use.
struct VoiceCommand {
    enum class Kind {
        changeLanguage,
        replace,
        write,
        camelCase,
        snakeCase,
        kebabCase,
        literalCode,
        undoLastCorrection,
        newParagraph,
        numberedList,
        bulletList,
        backtrack,
        removeFillers,
        stop,
        pressReturn,
    };

    Kind kind = Kind::stop;
    // `changeLanguage` only: french or english.
    std::optional<LanguageMode> language;
    // The spoken argument, case kept: the source of `replace`, the text of `write` and of the identifier and
    // literal commands; empty for the others.
    std::string argument;
    // `replace` only.
    std::string replacement;

    static VoiceCommand changeLanguage(LanguageMode mode) { return { Kind::changeLanguage, mode, {}, {} }; }
    static VoiceCommand replace(std::string source, std::string replacement)
    {
        return { Kind::replace, std::nullopt, std::move(source), std::move(replacement) };
    }
    static VoiceCommand withArgument(Kind kind, std::string argument)
    {
        return { kind, std::nullopt, std::move(argument), {} };
    }
    static VoiceCommand plain(Kind kind) { return { kind, std::nullopt, {}, {} }; }

    // The command the whole transcript asks for, or nothing. The language mode chooses the French and English
    // tables; the argument commands need `commandScopeActive`, the identifier and literal ones `developerMode` too.
    static std::optional<VoiceCommand> parse(std::string_view transcript, LanguageMode languageMode, bool developerMode,
        bool commandScopeActive, bool pressReturnDetection);

    // The text before a final "press enter" phrase (French or English, case and accents ignored), or nothing when
    // the text does not end with one.
    static std::optional<std::string> removingPressReturnPhrase(std::string_view text);

    // Carries the command out on `text` (src/text/DictationCommand.cpp). `languageIdentifier` ("fr-FR") serves
    // only the clean-up of `removeFillers`.
    DictationCommandResult apply(std::string_view text, std::string_view languageIdentifier) const;

    friend bool operator==(VoiceCommand const&, VoiceCommand const&) = default;
};

} // namespace lumora
