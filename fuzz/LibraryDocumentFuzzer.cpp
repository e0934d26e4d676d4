// The library document reader: any bytes give a document or our decode error, never another
// exception, a crash or a hang; a document that reads is written back to the same document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/LibraryPayload.hpp"
#include "platform/json/JsonDecodeError.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    (void)lumora::peekLibraryVersion(bytes);
    lumora::LibraryPayload payload;
    try {
        payload = lumora::decodeLibraryPayload(bytes);
    } catch (lumora::json::JsonDecodeError const&) {
        return 0;
    }
    if (lumora::decodeLibraryPayload(lumora::encodeLibraryPayload(payload)) != payload) {
        __builtin_trap();
    }
    return 0;
}
