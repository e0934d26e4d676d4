#pragma once

// Removes writing systems foreign to a Latin-script dictation language from recognised text.
// Pure functions, callable from any thread.

#include <string>
#include <string_view>

namespace lumora::ScriptMismatchGuard {

// The lower-cased part of a language tag before its first "-" or "_" ("pt_BR" -> "pt"); empty pieces are skipped.
std::string baseLanguageCode(std::string_view languageTag);

// Whether the text holds foreign-script runs and, apart from them, no letter and no digit.
bool isForeignScriptTranscript(std::string_view text, std::string_view languageTag);

// The text without its short foreign-script runs (up to 3 characters, or 4 to 8 touching a letter or digit),
// spacing then tidied; unchanged when nothing is removed or the language is not a Latin-script one.
std::string removingForeignScriptRuns(std::string_view text, std::string_view languageTag);

} // namespace lumora::ScriptMismatchGuard
