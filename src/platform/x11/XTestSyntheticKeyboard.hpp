#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/events/SyntheticKeyboard.hpp"

struct _XDisplay;

namespace lumora::x11 {

class ConnectionLoss;

// Synthetic keys on an X11 display through the XTest extension.
//
// A key code is pressed as the physical key it names, with the modifiers of its flags held around it; the Command flag
// is held as Control, which carries the desktop's shortcuts. An event's Unicode string is typed when the key goes down,
// one character after the other: with the layout's own key (and Shift) when the layout has the character, otherwise
// with a spare key code (one without symbols) bound to it. A target reads the binding when it handles the key, possibly
// long after the press, so a spare key is bound anew (least recently used first) or unbound (when the object goes
// away) only after the focused window has answered a ping (_NET_WM_PING) sent after the key: it has then handled
// every key before it. A window that does not answer pings within a short time is not waited for.
//
// Holds its own connection to the display. Main thread only; each post returns once the server has the events. Once
// the display has gone, posts do nothing.
class XTestSyntheticKeyboard final : public events::SyntheticKeyboard {
public:
    // Nothing when the display cannot be opened or has no XTest extension. `displayName` empty: $DISPLAY.
    static std::unique_ptr<XTestSyntheticKeyboard> open(std::string const& displayName = {});
    ~XTestSyntheticKeyboard() override;
    XTestSyntheticKeyboard(XTestSyntheticKeyboard const&) = delete;
    XTestSyntheticKeyboard& operator=(XTestSyntheticKeyboard const&) = delete;

    std::optional<events::KeyboardEvent> createKeyboardEvent(events::KeyCode keyCode, bool keyDown) override;
    void post(events::KeyboardEvent const& event, Tap tap) override;

private:
    struct SpareKey {
        unsigned keyCode = 0;
        unsigned long keySym = 0; // 0: unbound
        std::uint64_t lastUse = 0;
    };

    XTestSyntheticKeyboard(_XDisplay* display, std::unique_ptr<ConnectionLoss> loss, std::vector<SpareKey> spares);
    void typeCharacter(char32_t character);
    void tap(unsigned keyCode, bool shifted);
    // The keys that hold an event's modifier flags.
    std::vector<unsigned> modifierKeyCodes(std::uint64_t flags) const;
    unsigned bindSpare(unsigned long keySym);
    // Returns once the focused window has handled every key typed so far, or could not tell.
    void awaitTarget();
    unsigned long pingTarget() const; // the window answering pings; 0: none

    _XDisplay* display_;
    std::unique_ptr<ConnectionLoss> loss_;
    std::vector<SpareKey> spares_;
    std::uint64_t uses_ = 0;
    std::uint64_t handledUses_ = 0; // the target has handled the spare keys used up to here
    long pings_ = 0;
};

} // namespace lumora::x11
