// The dictionary CSV reader: any bytes give records or our import error, never another exception,
// a crash or a hang; the file written from what was read reads again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "library/DictionaryImportRecord.hpp"
#include "library/LibraryImportError.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::vector<lumora::DictionaryImportRecord> records;
    try {
        records = lumora::DictionaryImportRecord::records(std::string_view(reinterpret_cast<char const*>(data), size));
    } catch (lumora::LibraryImportError const&) {
        return 0;
    }
    std::vector<std::string> words;
    std::map<std::string, std::string> aliases;
    for (auto const& record : records) {
        words.push_back(record.term);
        if (record.pronunciation) {
            aliases[*record.pronunciation] = record.term;
        }
    }
    // Every term and spoken form already passed the reader's checks, so its own file must read.
    (void)lumora::DictionaryImportRecord::records(lumora::DictionaryImportRecord::csvData(words, aliases));
    return 0;
}
