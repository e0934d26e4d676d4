#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace lumora::events {

// Carbon-style modifier masks of a hot key.
inline constexpr std::uint32_t hotKeyCommandMask = 256;
inline constexpr std::uint32_t hotKeyShiftMask = 512;
inline constexpr std::uint32_t hotKeyOptionMask = 2048;
inline constexpr std::uint32_t hotKeyControlMask = 4096;

// Statuses of the hot-key calls.
inline constexpr std::int32_t hotKeyNoError = 0;
inline constexpr std::int32_t hotKeyExistsError = -9878; // another application holds the combination
inline constexpr std::int32_t eventNotHandledError = -9874;

// Four characters packed big-endian, as hot-key signatures are written ('LMRA').
constexpr std::uint32_t fourCharCode(char const (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

struct HotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t number = 0;
    friend bool operator==(HotKeyID const&, HotKeyID const&) = default;
};

using HotKeyRef = std::uint64_t;

struct HotKeyRegistration {
    std::int32_t status = hotKeyNoError;
    std::optional<HotKeyRef> ref; // set when the status is 0
};

enum class HotKeyEventKind { pressed = 5, released = 6 };

// System-wide hot keys: a combination registered here reaches this application's handler whichever application
// is in front, and no other application sees the key. Main thread only; the handler runs on the main thread.
class HotKeyCenter {
public:
    using Handler = std::function<void(HotKeyID id, HotKeyEventKind kind)>;
    using HandlerToken = std::uint64_t;

    struct Installation {
        std::int32_t status = hotKeyNoError;
        std::optional<HandlerToken> token; // set when the status is 0
    };

    virtual ~HotKeyCenter() = default;

    // The handler receives the press and the release of every hot key this application registered.
    virtual Installation installHandler(Handler handler) = 0;
    virtual void removeHandler(HandlerToken token) = 0;

    // `modifierMask` is a union of the masks above; the status is hotKeyExistsError when the combination is taken.
    virtual HotKeyRegistration registerHotKey(std::uint32_t keyCode, std::uint32_t modifierMask, HotKeyID id) = 0;
    // An unknown or already unregistered reference is ignored.
    virtual void unregisterHotKey(HotKeyRef ref) = 0;
};

} // namespace lumora::events
