/*
 * Translates between the application's key codes and the X server's in both directions, by
 * scanning one table of pairs. The table holds kernel numbers, and both lookups add the server's
 * offset as they go. No number appears twice on either side, so a code that is found translates
 * back to itself, and a new row has to keep it so. Nothing here changes at run time.
 */
#include "platform/x11/X11KeyCodes.hpp"

#include <utility>

namespace lumora::x11 {
namespace {

// Linux input key codes; the X server adds 8.
constexpr std::pair<events::KeyCode, unsigned> evdevCodes[] = {
    { 0, 30 },
    { 1, 31 },
    { 2, 32 },
    { 3, 33 },
    { 4, 35 },
    { 5, 34 },
    { 6, 44 },
    { 7, 45 },
    { 8, 46 },
    { 9, 47 },
    { 10, 86 },
    { 11, 48 },
    { 12, 16 },
    { 13, 17 },
    { 14, 18 },
    { 15, 19 },
    { 16, 21 },
    { 17, 20 },
    { 18, 2 },
    { 19, 3 },
    { 20, 4 },
    { 21, 5 },
    { 22, 7 },
    { 23, 6 },
    { 24, 13 },
    { 25, 10 },
    { 26, 8 },
    { 27, 12 },
    { 28, 9 },
    { 29, 11 },
    { 30, 27 },
    { 31, 24 },
    { 32, 22 },
    { 33, 26 },
    { 34, 23 },
    { 35, 25 },
    { 36, 28 },
    { 37, 38 },
    { 38, 36 },
    { 39, 40 },
    { 40, 37 },
    { 41, 39 },
    { 42, 43 },
    { 43, 51 },
    { 44, 53 },
    { 45, 49 },
    { 46, 50 },
    { 47, 52 },
    { 48, 15 },
    { 49, 57 },
    { 50, 41 },
    { 51, 14 },
    { 53, 1 },
    { 54, 126 }, // right command: right Super
    { 55, 125 }, // command: left Super
    { 56, 42 },
    { 57, 58 },
    { 58, 56 }, // option: left Alt
    { 59, 29 },
    { 60, 54 },
    { 61, 100 }, // right option: right Alt
    { 62, 97 },
    { 64, 187 },
    { 65, 83 },
    { 67, 55 },
    { 69, 78 },
    { 71, 69 },
    { 75, 98 },
    { 76, 96 },
    { 78, 74 },
    { 81, 117 },
    { 82, 82 },
    { 83, 79 },
    { 84, 80 },
    { 85, 81 },
    { 86, 75 },
    { 87, 76 },
    { 88, 77 },
    { 89, 71 },
    { 91, 72 },
    { 92, 73 },
    { 96, 63 },
    { 97, 64 },
    { 98, 65 },
    { 99, 61 },
    { 100, 66 },
    { 101, 67 },
    { 103, 87 },
    { 105, 183 },
    { 107, 184 },
    { 109, 68 },
    { 111, 88 },
    { 113, 185 },
    { 114, 138 },
    { 115, 102 },
    { 116, 104 },
    { 117, 111 },
    { 118, 62 },
    { 119, 107 },
    { 120, 60 },
    { 121, 109 },
    { 122, 59 },
    { 123, 105 },
    { 124, 106 },
    { 125, 108 },
    { 126, 103 },
    { 106, 186 },
    { 79, 188 },
    { 80, 189 },
    { 90, 190 },
};

// Key 0 has evdev code 30, so the server calls it 38. The largest entry, 190, becomes 198, still
// within the server's limit of 255.
constexpr unsigned x11Offset = 8;

} // namespace

// A code without a row, such as 52 or 63, gives nothing.
std::optional<unsigned> x11KeyCode(events::KeyCode keyCode)
{
    for (auto const& [virtualCode, evdev] : evdevCodes) {
        if (virtualCode == keyCode) {
            return evdev + x11Offset;
        }
    }
    return std::nullopt;
}

// Zero is a real key here (38 gives 0), so test whether the result is present, not its value.
std::optional<events::KeyCode> virtualKeyCode(unsigned x11KeyCode)
{
    // The offset is added to the row instead of taken from the argument: an argument below 8 then
    // matches nothing, where an unsigned subtraction would wrap.
    for (auto const& [virtualCode, evdev] : evdevCodes) {
        if (evdev + x11Offset == x11KeyCode) {
            return virtualCode;
        }
    }
    return std::nullopt;
}

} // namespace lumora::x11
