#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// One event of the realtime service as the cloud recogniser reads it: its type and the fields it may use, each read
// only as a string (absent, or of another type, counts as absent). Outside input: pure, any thread.
struct RealtimeServerEvent {
    std::string type;
    std::optional<std::string> itemID;
    std::optional<std::string> eventID;
    std::optional<std::string> delta;
    std::optional<std::string> transcript;
    // Of an "error" event: its code (its type when it has none, else empty) and the client event it names.
    std::string errorCode;
    std::optional<std::string> errorEventID;

    // None for text that is not a JSON object with a string "type".
    static std::optional<RealtimeServerEvent> parse(std::string_view text);
};

} // namespace lumora
