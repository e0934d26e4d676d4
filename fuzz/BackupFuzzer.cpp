// The backup import's reading: the envelope, then the library document it carries. Any bytes give
// a library, a BackupError or our decode error, never another exception, a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "library/BackupError.hpp"
#include "library/BackupPayload.hpp"
#include "library/LibraryPayload.hpp"
#include "platform/json/JsonDecodeError.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    try {
        auto const envelope = lumora::decodeBackupPayload(bytes);
        if (envelope.version > lumora::BackupPayload::currentVersion) {
            __builtin_trap(); // a newer format must have been refused
        }
        if (lumora::decodeBackupPayload(lumora::encodeBackupPayload(envelope)) != envelope) {
            __builtin_trap();
        }
        (void)lumora::decodeLibraryPayload(envelope.library);
    } catch (lumora::BackupError const&) {
    } catch (lumora::json::JsonDecodeError const&) {
    }
    return 0;
}
