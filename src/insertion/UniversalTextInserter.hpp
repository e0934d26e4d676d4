#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "insertion/TextInsertionResult.hpp"
#include "platform/appkit/RunningApplication.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/ui/Signal.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

namespace appkit {
class Pasteboard;
class PasteboardItem;
class Workspace;
} // namespace appkit
namespace accessibility {
class Accessibility;
}
namespace events {
class SyntheticKeyboard;
class KeyboardLayoutSource;
} // namespace events

// One saved pasteboard item: each type whose data could be read, in the item's order (an item with none is kept,
// empty).
struct PasteboardItemSnapshot {
    std::vector<std::pair<std::string, std::string>> values;

    appkit::PasteboardItem makePasteboardItem() const;
    friend bool operator==(PasteboardItemSnapshot const&, PasteboardItemSnapshot const&) = default;
};

// The last step of every insertion: puts the text on the general pasteboard, pastes it with a synthetic Command-V
// into the frontmost application when that is the target, and then puts the user's earlier pasteboard back (unless
// someone wrote to it meanwhile): once the target has fetched the pasted text, on a pasteboard that reports fetches,
// else 0.8 s after the paste. A fetch by another known process (a clipboard manager reads every new content at once)
// is not the target's. When it may not paste it only copies and says so. One per process, made by the application;
// main actor only: its timer, its fetch and termination observers run there and hold it weakly.
class UniversalTextInserter : public std::enable_shared_from_this<UniversalTextInserter> {
public:
    // A pasteboard that cannot tell when the target fetched the text is restored this long after the paste.
    static constexpr std::chrono::milliseconds restoreDelay { 800 };
    // One that can tell, and sees no fetch (the target ignored the keystroke), is restored after this, so that the
    // user's content still comes back; a slow target that fetches before it still receives the pasted text.
    static constexpr std::chrono::milliseconds unfetchedRestoreLimit { 5000 };

    // What it reaches; everything must outlive it.
    struct Desktop {
        appkit::Pasteboard& pasteboard;
        appkit::Workspace& workspace;
        accessibility::Accessibility& accessibility;
        events::SyntheticKeyboard& keyboard;
        events::KeyboardLayoutSource const& layout;
        MainExecutor& main;
        NotificationCenter& notifications;
    };

    // Observes the application's termination, which performs a pending restore.
    static std::shared_ptr<UniversalTextInserter> create(Desktop desktop);
    ~UniversalTextInserter();
    UniversalTextInserter(UniversalTextInserter const&) = delete;
    UniversalTextInserter& operator=(UniversalTextInserter const&) = delete;

    // `targetBundleIdentifier`: the application the dictation was aimed at (none: whatever is in front). `markup`:
    // the snippet markup the text came from; its rich forms go with the text when its plain text is the text.
    // Never `insertedViaAccessibility`.
    TextInsertionResult insert(std::string_view text, bool restoreClipboard,
        std::optional<std::string> const& targetBundleIdentifier, std::optional<std::string> const& markup);
    // Replaces the pasteboard with the text; false for an empty text (nothing changes) or a refused string. A
    // pending restore stays pending (and then finds the pasteboard changed).
    bool copy(std::string_view text);
    // Performs the pending restore when the pasteboard is still as the paste left it, else drops it.
    void flushPendingRestore();
    // When a pending restore ends (performed or dropped) before the target has read the pasted text, on a pasteboard
    // that reports fetches: the limit passed, or the next insertion or the quit came first. A target that reads it
    // later gets other contents, so that paste did not put the text in.
    ui::Signal<>& restoredBeforeTargetRead() { return restoredBeforeTargetRead_; }

    // The application's own bundle identifier: the running one's, else the built-in one.
    std::string ownBundleIdentifier() const;

private:
    struct PendingRestore {
        std::vector<PasteboardItemSnapshot> items;
        std::int64_t changeCount = 0;
    };

    explicit UniversalTextInserter(Desktop desktop);

    std::vector<PasteboardItemSnapshot> snapshot() const;
    bool writeText(std::string_view text, std::optional<std::string> const& markup);
    void restore(std::vector<PasteboardItemSnapshot> const& items);
    bool postPasteKeystroke();
    void scheduleRestore(std::vector<PasteboardItemSnapshot> items, std::int64_t changeCount);

    void pasteFetched(std::int64_t changeCount, std::optional<appkit::ProcessIdentifier> reader);
    void restoreAfter(std::chrono::milliseconds delay);

    Desktop desktop_;
    std::optional<PendingRestore> pendingRestore_;
    std::optional<TimerId> restoreWorkItem_;
    NotificationCenter::Token terminationObserver_;
    ui::Connection fetchObserver_;
    std::optional<appkit::ProcessIdentifier> pasteTarget_; // the process the last paste went to, when known
    std::optional<std::int64_t> lastFetchedChangeCount_;
    ui::Signal<> restoredBeforeTargetRead_;
};

} // namespace lumora
