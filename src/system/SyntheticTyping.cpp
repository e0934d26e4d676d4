/*
 * Turns a text change into synthetic key presses. A caller can take the edit between two texts
 * from textEditDelta, send its deleteCount to postBackspaces, then its insertText to
 * typeUnicodeText, which splits it with unicodeChunks. Both senders go through pressKey and stop
 * at its first failure, leaving what was already posted in place.
 */
#include "system/SyntheticTyping.hpp"

#include "platform/accessibility/Utf16.hpp"
#include "platform/events/SyntheticKeyboard.hpp"
#include "platform/text/Characters.hpp"

namespace lumora {
namespace {

using events::SyntheticKeyboard;

// Both events are made before either is posted, so a failure never leaves a key down without its
// release.
bool pressKey(SyntheticKeyboard& keyboard, events::KeyCode keyCode, std::u16string const& text)
{
    auto down = keyboard.createKeyboardEvent(keyCode, true);
    auto up = keyboard.createKeyboardEvent(keyCode, false);
    if (!down || !up) {
        return false;
    }
    down->unicodeString = text;
    up->unicodeString = text;
    keyboard.post(*down, SyntheticKeyboard::Tap::hid);
    keyboard.post(*up, SyntheticKeyboard::Tap::hid);
    return true;
}

} // namespace

TextEditDelta textEditDelta(std::string_view from, std::string_view to)
{
    text::CharacterView const before(from);
    text::CharacterView const after(to);
    std::size_t common = 0;
    // Counts the shared leading characters: "abcd" to "abxy" stops at 2, giving 2 deletions and
    // "xy" to insert.
    while (common < before.count() && common < after.count() && before[common] == after[common]) {
        ++common;
    }
    return { before.count() - common, std::string(to.substr(after.offset(common))) };
}

std::vector<std::string> unicodeChunks(std::string_view text, std::size_t maxUTF16)
{
    std::vector<std::string> chunks;
    std::string current;
    std::size_t currentUnits = 0;
    text::CharacterView const characters(text);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        auto const units = std::size_t(accessibility::utf16Length(character));
        // With a limit of 20, 19 units plus a 2-unit emoji makes 21, so the piece closes at 19.
        // The empty test lets an oversized character through alone and avoids empty pieces.
        if (!current.empty() && currentUnits + units > maxUTF16) {
            chunks.push_back(std::move(current));
            current.clear();
            currentUnits = 0;
        }
        current += character;
        currentUnits += units;
    }
    if (!current.empty()) {
        chunks.push_back(std::move(current));
    }
    return chunks;
}

bool typeUnicodeText(SyntheticKeyboard& keyboard, std::string_view text, std::size_t* typedBytes)
{
    std::size_t posted = 0;
    bool complete = true;
    for (auto const& chunk : unicodeChunks(text, typingChunkLimit)) {
        if (!pressKey(keyboard, 0, accessibility::toUtf16(chunk))) {
            complete = false;
            break;
        }
        // Counts UTF-8 bytes, not UTF-16 units, so the caller can cut the original text there.
        posted += chunk.size();
    }
    if (typedBytes) {
        *typedBytes = posted;
    }
    return complete;
}

bool postBackspaces(SyntheticKeyboard& keyboard, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i) {
        if (!pressKey(keyboard, events::backspaceKeyCode, {})) {
            return false;
        }
    }
    return true;
}

} // namespace lumora
