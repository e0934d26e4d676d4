// Reading a custom vocabulary from its JSON or its simple text form.
#include "engine/foundation/AppLogger.hpp"
#include "engine/vocabulary/CustomVocabularyContext.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/TextFolding.hpp"

namespace velquor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// The bytes are copied without any check of their encoding. Callers keep the returned string in a
// local because the views they take point into it.
std::string readText(fs::path const& file)
{
    auto const bytes = lumora::files::readFile(file);
    return std::string(reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

// Returns a view into the caller's text, so that text must outlive it. At most one mark is
// removed.
std::string_view withoutByteOrderMark(std::string_view text)
{
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    return text;
}

std::string joinedWarnings(std::vector<std::string> const& parts, std::string_view separator)
{
    std::string text;
    for (auto const& part : parts) {
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

// The sanitised aliases that keep some text; none when nothing is left.
std::optional<std::vector<std::string>> cleanAliases(std::optional<std::vector<std::string>> const& aliases)
{
    if (!aliases) {
        return std::nullopt;
    }
    std::vector<std::string> kept;
    for (auto const& alias : *aliases) {
        auto cleaned = CustomVocabularyContext::sanitizeTermText(alias).text;
        if (!cleaned.empty()) {
            kept.push_back(std::move(cleaned));
        }
    }
    // An emptied list becomes nullopt, so a loaded term has either no aliases or at least one with
    // text.
    if (kept.empty()) {
        return std::nullopt;
    }
    return kept;
}

// Lines split at every line break (CR LF counting as one), each trimmed; empty lines and comments dropped.
std::vector<std::string> significantLines(std::string_view text)
{
    std::vector<std::string> lines;
    auto const scalars = lumora::text::unicodeScalars(text);
    std::string current;
    // Ends the current line. Trimming comes before the "#" test, so an indented comment is dropped
    // too, while a "#" later in a line stays part of it.
    auto const flush = [&] {
        auto line = lumora::text::trimmingWhitespaceAndNewlines(current);
        current.clear();
        if (!line.empty() && !line.starts_with('#')) {
            lines.push_back(std::move(line));
        }
    };
    std::size_t at = 0;
    for (auto const scalar : scalars) {
        // The byte length is worked out from the scalar so that `at` keeps step with the source
        // text: U+00E9 takes 2 bytes, U+20AC takes 3. This holds only for valid UTF-8, which the
        // caller checks before splitting.
        auto const length = scalar < 0x80 ? 1u : scalar < 0x800 ? 2u : scalar < 0x10000 ? 3u : 4u;
        bool const lineBreak
            = (scalar >= U'\n' && scalar <= U'\r') || scalar == U'\u0085' || scalar == U'\u2028' || scalar == U'\u2029';
        // In CR LF each half flushes; the second flush finds an empty line and drops it, so the
        // pair acts as one break.
        if (lineBreak) {
            flush();
        } else {
            current.append(text.substr(at, length));
        }
        at += length;
    }
    // The last line may have no break after it and would be lost without this flush.
    flush();
    return lines;
}

// Splits at the first colon only, so later colons belong to the aliases. "Foo: bar, , baz" gives
// the term "Foo" with the aliases "bar" and "baz"; ": bar" has no term text and gives nothing.
std::optional<CustomVocabularyTerm> simpleEntry(std::string const& line)
{
    auto const colon = line.find(':');
    auto const written = colon == std::string::npos ? line : line.substr(0, colon);
    auto text = CustomVocabularyContext::sanitizeTermText(lumora::text::trimmingWhitespaceAndNewlines(written)).text;
    if (text.empty()) {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> aliases;
    if (colon != std::string::npos) {
        std::vector<std::string> pieces;
        std::string_view rest = std::string_view(line).substr(colon + 1);
        while (true) {
            auto const comma = rest.find(',');
            // With no comma left, `substr` takes the whole rest, so the last piece is handled
            // before the loop ends.
            auto piece = lumora::text::trimmingWhitespaceAndNewlines(rest.substr(0, comma));
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        // "Foo:" has a colon but no pieces, and `cleanAliases` turns that into no aliases at all.
        aliases = cleanAliases(pieces);
    }
    // The simple form has no place for a weight, so each of its terms gets 10; the JSON form
    // passes on what the document gives, even when that is nothing.
    return CustomVocabularyTerm(std::move(text), 10.0f, std::move(aliases));
}

} // namespace

CustomVocabularyContext CustomVocabularyContext::load(fs::path const& file)
{
    AppLogger const logger("CustomVocabulary");
    auto const config = lumora::json::decodeValue<CustomVocabularyConfig>(lumora::json::parseJson(readText(file)));
    CustomVocabularyContext context;
    // A value missing from the document falls back to the default that the context's own member
    // initialiser uses, so both file forms start from the same thresholds.
    context.alpha = config.alpha.value_or(ContextBiasingConstants::defaultAlpha);
    context.minCtcScore = config.minCtcScore.value_or(ContextBiasingConstants::defaultMinVocabCtcScore);
    context.minSimilarity = config.minSimilarity.value_or(ContextBiasingConstants::defaultMinSimilarity);
    context.minCombinedConfidence
        = config.minCombinedConfidence.value_or(ContextBiasingConstants::defaultMinCombinedConfidence);
    context.minTermLength = config.minTermLength.value_or(3);
    for (auto const& term : config.terms) {
        auto sanitized = sanitizeTermText(term.text());
        // Warnings alone do not drop a term. They are logged with the text as written, since the
        // cleaned text may no longer show the cause.
        if (!sanitized.warnings.empty()) {
            logger.warning("Term '" + term.text() + "': " + joinedWarnings(sanitized.warnings, ", "));
        }
        if (sanitized.text.empty()) {
            logger.warning("Term '" + term.text() + "' is empty after sanitization, skipping");
            continue;
        }
        // Token ids are taken over as the document gave them, even if cleaning has changed the
        // text.
        context.terms.emplace_back(std::move(sanitized.text), term.weight(), cleanAliases(term.aliases()),
            term.tokenIds(), term.ctcTokenIds(), term.minSimilarity());
    }
    return context;
}

CustomVocabularyContext CustomVocabularyContext::loadFromSimpleFormat(fs::path const& file)
{
    auto const bytes = readText(file);
    auto const text = withoutByteOrderMark(bytes);
    // This must come before the split, which derives byte lengths from decoded scalars. The
    // reported offset counts from after a removed byte-order mark.
    if (auto const bad = lumora::text::invalidUtf8Offset(text)) {
        throw lumora::text::TextError(lumora::text::TextError::Kind::invalidUtf8, file.string(), std::to_string(*bad));
    }
    CustomVocabularyContext context;
    for (auto const& line : significantLines(text)) {
        if (auto term = simpleEntry(line)) {
            context.terms.push_back(std::move(*term));
        }
    }
    return context;
}

// The content is read here only to choose the form; the chosen loader then reads the file again.
// An empty or blank file goes to the simple form and gives no terms, and so does text beginning
// with "[", which is read as term lines.
CustomVocabularyContext CustomVocabularyContext::loadDetectingFormat(fs::path const& file)
{
    auto const bytes = readText(file);
    auto const text = withoutByteOrderMark(bytes);
    auto const first = text.find_first_not_of(" \t\n\r");
    if (first != std::string_view::npos && text[first] == '{') {
        return load(file);
    }
    return loadFromSimpleFormat(file);
}

} // namespace velquor
