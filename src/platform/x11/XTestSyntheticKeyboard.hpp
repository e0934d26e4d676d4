#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/events/SyntheticKeyboard.hpp"

struct _XDisplay;

namespace lumora::x11 {

class ConnectionLoss;
class XkbKeymap;

// Synthetic keys on an X11 display through the XTest extension.
//
// A key code is pressed as the physical key it names, with the modifiers of its flags held around it; the Command flag
// is held as Control, which carries the desktop's shortcuts. An event's Unicode string is typed when the key goes down,
// one character after the other: with the key (and Shift, or not, as Caps Lock stands) that types it in the layout
// group active now when there is one, otherwise with a spare key code (one without symbols) bound to it. A target reads
// the binding when it handles the key, possibly long after the press, so a spare key is bound anew (least recently used
// first) or unbound (when the object goes away) only after the focused window has answered a ping (_NET_WM_PING) sent
// after the key: it has then handled every key before it. A busy window is waited for up to 10 s; one that has not
// answered by then gets no more of the event's text (a spare key is never rebound under a key it has not read). A
// window that does not take pings is not waited for.
//
// Keys the person still holds (Shift, Control, Alt, Super, AltGr) would change every key typed, so an event is made
// only once they are up: createKeyboardEvent() waits for their release, and gives nothing when they are still down
// after 2 s.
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

    // Test seam: called when an event waits for held modifiers to be released, once the watch for it is in place.
    void onModifierWaitForTesting(std::function<void()> waiting);

private:
    struct SpareKey {
        unsigned keyCode = 0;
        unsigned long keySym = 0; // 0: unbound
        std::uint64_t lastUse = 0;
    };

    XTestSyntheticKeyboard(_XDisplay* display, std::unique_ptr<ConnectionLoss> loss, std::vector<SpareKey> spares);
    // False when the character could not be typed without rebinding a key the target has not read.
    bool typeCharacter(char32_t character, XkbKeymap const* keymap);
    void tap(unsigned keyCode, bool shifted);
    // The keys that hold an event's modifier flags.
    std::vector<unsigned> modifierKeyCodes(std::uint64_t flags) const;
    // The spare key bound to the symbol; 0 when the key to rebind has not been read.
    unsigned bindSpare(unsigned long keySym, unsigned long shiftedKeySym);
    // Whether the focused window has handled every key typed so far (or takes no pings), waiting for its answer.
    bool awaitTarget();
    unsigned long pingTarget() const; // the window answering pings; 0: none
    // Whether no modifier key is held, waiting for their release within the limit.
    bool awaitModifiersReleased();

    _XDisplay* display_;
    std::unique_ptr<ConnectionLoss> loss_;
    std::vector<SpareKey> spares_;
    std::uint64_t uses_ = 0;
    std::uint64_t handledUses_ = 0; // the target has handled the spare keys used up to here
    long pings_ = 0;
    std::function<void()> modifierWaitStarted_;
};

} // namespace lumora::x11
