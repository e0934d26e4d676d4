/*
 * Reads a runtime's standard error for two things: why a run failed and which language was
 * detected. The bytes are first checked as UTF-8 and split into lines, which are searched from the
 * last to the first so that the newest usable line wins. The helpers pass views into the caller's
 * bytes, and the public functions return strings of their own. Bytes that are not valid UTF-8
 * count as saying nothing, which leaves runtimeFailureMessage() with the exit status alone.
 */
#include "recognizers/local/WhisperRuntimeDiagnostics.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <string_view>
#include <vector>

#include "platform/defaults/DefaultsValue.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

constexpr std::string_view unsupportedArgument = "unsupported argument";
// A runtime's last line becomes the person's error text: a sentence or two, not a page.
constexpr std::size_t messageLimitBytes = 240;

// At most `limit` bytes of `text`, cut between characters, with an ellipsis when cut.
std::string cappedMessage(std::string text, std::size_t limit)
{
    if (text.size() <= limit) {
        return text;
    }
    // Steps back while the first byte to be dropped is a continuation byte (10xxxxxx). With a
    // limit of 240 and an "é" in bytes 239 and 240, `end` moves to 239 and the whole letter goes.
    // The ellipsis comes on top of the limit.
    auto end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text + "…";
}

// The view borrows `bytes`, which must outlive it and the lines cut from it. One invalid sequence
// rejects the whole input.
std::optional<std::string_view> utf8Text(std::span<std::uint8_t const> bytes)
{
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    if (!isValidUtf8(text)) {
        return std::nullopt;
    }
    return text;
}

std::vector<std::string_view> nonEmptyLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto const end = text.find('\n');
        // Without a newline `end` is npos and the rest of the text is the line, so an unfinished
        // last line is kept: "a\n\nb" gives "a" and "b".
        auto const line = text.substr(0, end);
        if (!line.empty()) {
            lines.push_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trimmedSpacesAndTabs(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The prefix must open the line. Its colon keeps language lines out: "lumora-whisper-language: en"
// does not start with "lumora-whisper: ". A prefix with only blanks after it counts as no message,
// so lastMessageOf() goes on to the line before.
std::optional<std::string_view> runtimeMessage(std::string_view line)
{
    for (std::string_view const prefix : { "lumora-whisper: ", "orvalin-whisper: " }) {
        if (line.starts_with(prefix)) {
            auto const message = trimmedSpacesAndTabs(line.substr(prefix.size()));
            return message.empty() ? std::nullopt : std::optional(message);
        }
    }
    return std::nullopt;
}

std::optional<std::string> lastMessageOf(std::string_view text)
{
    auto const lines = nonEmptyLines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (auto const message = runtimeMessage(*line)) {
            return std::string(*message);
        }
    }
    return std::nullopt;
}

bool containsUnsupportedArgument(std::string_view text)
{
    return text::containsInsensitive(text, unsupportedArgument, text::Folding::caseOnly);
}

// Where the language code starts in a line, or nothing for a line that names none.
std::optional<std::string_view> languageStart(std::string_view line)
{
    for (std::string_view const prefix : { "lumora-whisper-language: ", "orvalin-whisper-language: " }) {
        if (line.starts_with(prefix)) {
            return line.substr(prefix.size());
        }
    }
    // Unlike the prefixes above, this marker may stand anywhere in the line, for instance after a
    // log tag.
    std::string_view const marker = "auto-detected language: ";
    if (auto const at = line.find(marker); at != std::string_view::npos) {
        return line.substr(at + marker.size());
    }
    return std::nullopt;
}

std::optional<std::string> languageCode(std::string_view rest)
{
    text::CharacterView const characters(rest);
    std::size_t letters = 0;
    // Counts up to four letters, the fourth only to show that the word is too long: "en (p =
    // 0.97)" stops at 2 and gives "en", while "english" reaches 4 and is refused instead of being
    // cut to "eng".
    while (letters < characters.count() && letters <= 3 && text::isLetter(characters[letters])) {
        ++letters;
    }
    if (letters < 2 || letters > 3) {
        return std::nullopt;
    }
    auto code = text::lowercased(characters.slice(0, letters));
    if (code == "auto") {
        return std::nullopt;
    }
    return code;
}

} // namespace

std::optional<std::string> lastRuntimeMessage(std::span<std::uint8_t const> standardError)
{
    auto const text = utf8Text(standardError);
    return text ? lastMessageOf(*text) : std::nullopt;
}

bool reportsUnsupportedArgument(std::span<std::uint8_t const> standardError)
{
    auto const text = utf8Text(standardError);
    if (!text) {
        return false;
    }
    if (auto const message = lastMessageOf(*text); message && containsUnsupportedArgument(*message)) {
        return true;
    }
    return containsUnsupportedArgument(*text);
}

// Goes from the most specific reason to the least: the runtime's own last message, a mention of an
// unsupported argument anywhere in the text, then the way the process ended.
std::string runtimeFailureMessage(
    int status, process::TerminationReason reason, std::span<std::uint8_t const> standardError)
{
    if (auto message = lastRuntimeMessage(standardError)) {
        return cappedMessage(std::move(*message), messageLimitBytes);
    }
    if (reportsUnsupportedArgument(standardError)) {
        return std::string(unsupportedArgument);
    }
    // Tested before the exit codes because `status` is reported as the signal's number here: 9
    // must not read as exit code 9.
    if (reason == process::TerminationReason::uncaughtSignal) {
        return localizedText("error.whisper.detail.signal", uiLanguageCode(), { std::to_string(status) });
    }
    // A run that exited with 0 still comes here when its output was blank or not UTF-8.
    if (status == 0) {
        return localizedText("error.whisper.detail.noText", uiLanguageCode());
    }
    return localizedText("error.whisper.detail.exitCode", uiLanguageCode(), { std::to_string(status) });
}

std::optional<std::string> detectedLanguage(std::span<std::uint8_t const> standardError)
{
    auto const text = utf8Text(standardError);
    if (!text) {
        return std::nullopt;
    }
    auto const lines = nonEmptyLines(*text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (auto const start = languageStart(*line)) {
            // A line that names no usable code does not end the search: with
            // "lumora-whisper-language: en" followed by "lumora-whisper-language: auto", the last
            // line is refused and "en" is returned.
            if (auto code = languageCode(*start)) {
                return code;
            }
        }
    }
    return std::nullopt;
}

} // namespace lumora
