/*
 * Reads dictionary entries from CSV bytes and writes words and aliases back out in the same
 * two-column shape. On the way in, records() checks the encoding, has csvRows split the text,
 * finds the columns by header name, then passes each later row to fromRow. Rows without a term are
 * skipped, while malformed quoting or an overlong value throws and ends the whole import. On the
 * way out, csvData writes a row per word and alias pair, quoting cells so that their separators
 * are not taken for structure.
 */
#include "library/DictionaryImportRecord.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <algorithm>
#include <utility>

#include "library/LibraryImportError.hpp"
#include "library/LibraryText.hpp"
#include "platform/defaults/DefaultsValue.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

// Compared with characterCount, not the byte size; exactly 200 is accepted and 201 throws.
constexpr std::size_t maximumLength = 200;

bool onlySpacesAndTabs(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Outside quotes csvRows would split the cell at a comma or line feed and drop a carriage return.
bool needsQuotes(std::string_view cell) { return cell.find_first_of(",\"\n\r") != std::string_view::npos; }

// Doubles inner quotes, so say "hi" becomes "say ""hi""", which csvRows turns back into the
// original.
std::string csvCell(std::string_view cell)
{
    if (!needsQuotes(cell)) {
        return std::string(cell);
    }
    std::string quoted = "\"";
    for (char c : cell) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace

// Scans byte by byte, which suits UTF-8: the separators are ASCII and never occur inside a
// multi-byte character.
std::vector<DictionaryImportRecord::Row> DictionaryImportRecord::csvRows(std::string_view text)
{
    std::vector<Row> rows;
    Row row;
    std::string cell;
    bool inQuotes = false;
    bool quotedCellOpen = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (inQuotes) {
            // Two quotes in a row stand for one literal quote, and the extra increment skips the
            // second so it is not read as the closing one. The bound is tested before looking
            // ahead.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
                quotedCellOpen = false;
            } else {
                cell += c;
            }
            continue;
        }
        switch (c) {
        case '"':
            // A quote may open a cell only after blanks, which are then dropped: the second cell
            // of a, "b" is b, while a"b throws.
            if (!onlySpacesAndTabs(cell)) {
                throw LibraryImportError::malformedCSV();
            }
            cell.clear();
            inQuotes = true;
            quotedCellOpen = true;
            break;
        case ',':
            // std::exchange leaves the cell known to be empty for the next one, which a plain move
            // would not guarantee.
            row.push_back(std::exchange(cell, {}));
            break;
        case '\n':
            row.push_back(std::exchange(cell, {}));
            rows.push_back(std::exchange(row, {}));
            break;
        // Dropping it makes CRLF lines end like LF lines; inside quotes it is kept.
        case '\r':
            break;
        default:
            cell += c;
        }
    }
    if (quotedCellOpen) {
        throw LibraryImportError::malformedCSV();
    }
    // Adds a last row that has no final line feed. After a line feed both are empty, so no extra
    // row appears, while a text ending in a comma still gets its empty last cell.
    if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    // Removes empty lines and rows such as ",,", so the first row left is the one records() takes
    // as the header.
    std::erase_if(rows, [](Row const& candidate) {
        return std::all_of(
            candidate.begin(), candidate.end(), [](auto const& value) { return library::trimmed(value).empty(); });
    });
    return rows;
}

std::optional<DictionaryImportRecord> DictionaryImportRecord::fromRow(
    Row const& row, std::size_t termColumn, std::optional<std::size_t> pronunciationColumn)
{
    // A row may be shorter than the header: a missing term cell counts as empty and the row is
    // skipped.
    auto term = termColumn < row.size() ? library::trimmed(row[termColumn]) : std::string();
    if (term.empty()) {
        return std::nullopt;
    }
    if (library::characterCount(term) > maximumLength) {
        throw LibraryImportError::invalidRecord(localizedText("library.import.termTooLong", uiLanguageCode()));
    }
    DictionaryImportRecord record { std::move(term), std::nullopt };
    if (pronunciationColumn && *pronunciationColumn < row.size()) {
        auto pronunciation = library::trimmed(row[*pronunciationColumn]);
        if (library::characterCount(pronunciation) > maximumLength) {
            throw LibraryImportError::invalidRecord(
                localizedText("library.import.pronunciationTooLong", uiLanguageCode()));
        }
        if (!pronunciation.empty()) {
            record.pronunciation = std::move(pronunciation);
        }
    }
    return record;
}

std::vector<DictionaryImportRecord> DictionaryImportRecord::records(std::string_view bytes)
{
    if (!isValidUtf8(bytes)) {
        throw LibraryImportError::invalidEncoding();
    }
    // The byte order mark would otherwise become part of the first cell, ahead of its header name.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    }
    auto const rows = csvRows(bytes);
    if (rows.empty()) {
        throw LibraryImportError::missingTermHeader();
    }
    std::optional<std::size_t> termColumn;
    std::optional<std::size_t> pronunciationColumn;
    for (std::size_t column = 0; column < rows.front().size(); ++column) {
        auto const name = text::lowercased(library::trimmed(rows.front()[column]));
        // Columns may come in any order, the first of each name is used, and others are ignored.
        if (name == "term" && !termColumn) {
            termColumn = column;
        } else if (name == "pronunciation" && !pronunciationColumn) {
            pronunciationColumn = column;
        }
    }
    if (!termColumn) {
        throw LibraryImportError::missingTermHeader();
    }
    std::vector<DictionaryImportRecord> result;
    for (std::size_t index = 1; index < rows.size(); ++index) {
        if (auto record = fromRow(rows[index], *termColumn, pronunciationColumn)) {
            result.push_back(std::move(*record));
        }
    }
    return result;
}

std::string DictionaryImportRecord::csvData(
    std::vector<std::string> const& words, std::map<std::string, std::string> const& aliases)
{
    using Alias = std::pair<std::string, std::string>; // spoken form, term
    std::vector<Alias> remaining(aliases.begin(), aliases.end());
    // Sorted once, before the loop, because the partition and erase below both preserve this
    // order.
    library::sortIgnoringCase(remaining, [](Alias const& alias) -> std::string_view { return alias.first; });
    auto sortedWords = words;
    library::sortIgnoringCase(sortedWords);

    std::string out = "term,pronunciation";
    for (auto const& word : sortedWords) {
        // `remaining` stays sorted by spoken form, so the matches come out in that order.
        auto const firstMatch = std::stable_partition(remaining.begin(), remaining.end(),
            [&](Alias const& alias) { return !library::equalsIgnoringCase(alias.second, word); });
        if (firstMatch == remaining.end()) {
            // A word without aliases still gets its comma, so the row keeps two cells.
            out.append("\n").append(csvCell(word)).append(",");
            continue;
        }
        for (auto alias = firstMatch; alias != remaining.end(); ++alias) {
            // The word's own spelling is written, not the alias's: the word "Kubernetes" with
            // "k8s" pointing to "kubernetes" gives "Kubernetes,k8s".
            out.append("\n").append(csvCell(word)).append(",").append(csvCell(alias->first));
        }
        // Each alias is written once: a repeat of the word finds none left and gets an empty
        // second cell.
        remaining.erase(firstMatch, remaining.end());
    }
    // What is left are aliases whose term is not among the words; writing them here keeps them in
    // the export.
    for (auto const& [spoken, term] : remaining) {
        out.append("\n").append(csvCell(term)).append(",").append(csvCell(spoken));
    }
    return out;
}

} // namespace lumora
