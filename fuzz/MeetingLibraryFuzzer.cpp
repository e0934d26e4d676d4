// The meeting library reader: any bytes give a library or the store's error, never another exception, a crash or a
// hang; a library that reads is written and read back to the same library.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "meetings/MeetingLibraryPayload.hpp"
#include "meetings/MeetingStoreError.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    lumora::LoadedMeetingLibrary library;
    try {
        library = lumora::decodeMeetingLibrary(bytes);
    } catch (lumora::MeetingStoreError const&) {
        return 0;
    }
    auto const written = lumora::encodeMeetingLibrary({ 1, library.meetings, library.retentionPolicy });
    auto const reread = lumora::decodeMeetingLibrary(written);
    if (reread.meetings != library.meetings || reread.retentionPolicy != library.retentionPolicy) {
        __builtin_trap();
    }
    return 0;
}
