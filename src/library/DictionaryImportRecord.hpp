#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// One data row of a dictionary CSV file ("term" and "pronunciation" columns): a term and, maybe,
// the spoken form that stands for it. Both trimmed, 1 to 200 characters.
struct DictionaryImportRecord {
    std::string term;
    std::optional<std::string> pronunciation;

    friend bool operator==(DictionaryImportRecord const&, DictionaryImportRecord const&) = default;

    // The records of a whole file in file order. Throws LibraryImportError: invalidEncoding (not
    // UTF-8), missingTermHeader, malformedCSV, invalidRecord (a term or spoken form too long); the
    // first failure refuses the whole file.
    static std::vector<DictionaryImportRecord> records(std::string_view bytes);

    // Comma-separated rows with double-quoted cells; rows whose cells are all blank are dropped.
    // Throws LibraryImportError::malformedCSV.
    using Row = std::vector<std::string>;
    static std::vector<Row> csvRows(std::string_view text);

    // One row read with the column positions; nothing for a row without term.
    static std::optional<DictionaryImportRecord> fromRow(
        Row const& row, std::size_t termColumn, std::optional<std::size_t> pronunciationColumn);

    // The export file: "term,pronunciation", then one line per alias under its term (terms sorted),
    // terms without alias followed by a comma, then aliases whose term is no dictionary term.
    static std::string csvData(
        std::vector<std::string> const& words, std::map<std::string, std::string> const& aliases);
};

} // namespace lumora
