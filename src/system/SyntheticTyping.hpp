#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

namespace events {
class SyntheticKeyboard;
}

// Most UTF-16 units one typing event carries.
inline constexpr std::size_t typingChunkLimit = 20;

// The edit from one version of a text to the next, by user-perceived characters: how many to delete from the end
// of `from`, then what to type.
struct TextEditDelta {
    std::size_t deleteCount = 0;
    std::string insertText;
    friend bool operator==(TextEditDelta const&, TextEditDelta const&) = default;
};
TextEditDelta textEditDelta(std::string_view from, std::string_view to);

// Pieces of at most `maxUTF16` units that never split a character; a longer character is a piece of its own.
std::vector<std::string> unicodeChunks(std::string_view text, std::size_t maxUTF16);

// Types a text into whatever has the keyboard focus, one key-down and key-up pair per chunk. True for an empty text;
// false as soon as an event cannot be made (chunks already posted stay typed; `typedBytes`, when given, receives the
// length of the text they carry). Main thread.
bool typeUnicodeText(events::SyntheticKeyboard& keyboard, std::string_view text, std::size_t* typedBytes = nullptr);
// True for a count of 0 or less; false as soon as an event cannot be made. Main thread.
bool postBackspaces(events::SyntheticKeyboard& keyboard, std::int64_t count);

} // namespace lumora
