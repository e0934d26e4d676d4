// The snippet JSON reader: any bytes give records or our import error, never another exception, a
// crash or a hang; the file written from what was read reads back to the same triggers and contents.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/LibraryImportError.hpp"
#include "library/SnippetImportRecord.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::vector<lumora::SnippetImportRecord> records;
    try {
        records = lumora::SnippetImportRecord::records(std::string_view(reinterpret_cast<char const*>(data), size));
    } catch (lumora::LibraryImportError const&) {
        return 0;
    }
    for (auto& record : records) {
        record.id.reset(); // the written file carries no identifiers
    }
    if (lumora::SnippetImportRecord::records(lumora::SnippetImportRecord::jsonData(records)) != records) {
        __builtin_trap();
    }
    return 0;
}
