/*
 * Inserts text into the frontmost application by placing it on the pasteboard and sending
 * Command-V, then puts the user's earlier pasteboard content back. `insert` saves that content,
 * pastes and schedules the restore; a reported fetch brings the restore forward, and termination
 * or the next insertion forces it. The pasteboard's change count links these steps: it identifies
 * the paste and shows whether something newer has been written since. If the paste cannot go to
 * the intended application, the text may be left on the pasteboard instead.
 */
#include "insertion/UniversalTextInserter.hpp"

#include "insertion/InsertionDiagnostic.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/appkit/ApplicationLifecycle.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/Workspace.hpp"
#include "platform/events/SyntheticKeyboard.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/KeyboardLayout.hpp"
#include "text/SnippetMarkup.hpp"

namespace lumora {

appkit::PasteboardItem PasteboardItemSnapshot::makePasteboardItem() const
{
    appkit::PasteboardItem item;
    for (auto const& [type, data] : values) {
        item.setData(data, type);
    }
    return item;
}

std::shared_ptr<UniversalTextInserter> UniversalTextInserter::create(Desktop desktop)
{
    std::shared_ptr<UniversalTextInserter> inserter(new UniversalTextInserter(desktop));
    // The observers hold weak references, so they do not keep the inserter alive. They are set up
    // here and not in the constructor, where no shared pointer exists yet.
    std::weak_ptr<UniversalTextInserter> weak = inserter;
    MainExecutor& main = desktop.main;
    inserter->terminationObserver_ = desktop.notifications.addObserver(
        appkit::applicationWillTerminateNotification, [weak, &main](Notification const&) {
            auto flush = [weak] {
                if (auto self = weak.lock()) {
                    self->flushPendingRestore();
                }
            };
            // On the main thread the restore runs at once, because a posted block would wait for a
            // later turn that a terminating process may not reach.
            if (main.isCurrent()) {
                flush();
            } else {
                main.post(flush);
            }
        });
    inserter->fetchObserver_ = desktop.pasteboard.fetched().connect(
        [weak](std::int64_t changeCount, std::optional<appkit::ProcessIdentifier> reader) {
            if (auto self = weak.lock()) {
                self->pasteFetched(changeCount, reader);
            }
        });
    return inserter;
}

UniversalTextInserter::UniversalTextInserter(Desktop desktop)
    : desktop_(desktop)
{
}

UniversalTextInserter::~UniversalTextInserter()
{
    // Cancels the timer without restoring: a pending snapshot is dropped.
    if (restoreWorkItem_) {
        desktop_.main.cancel(*restoreWorkItem_);
    }
}

std::string UniversalTextInserter::ownBundleIdentifier() const
{
    auto const own = desktop_.workspace.currentApplication();
    auto identifier = own ? own->bundleIdentifier() : std::nullopt;
    return identifier.value_or(builtInBundleIdentifier);
}

TextInsertionResult UniversalTextInserter::insert(std::string_view text, bool restoreClipboard,
    std::optional<std::string> const& targetBundleIdentifier, std::optional<std::string> const& markup)
{
    desktop_.main.assertCurrent();
    if (text.empty()) {
        return TextInsertionResult::failed;
    }
    // Must come before the snapshot below. Otherwise a second insertion soon after the first would
    // save the first one's text as if it were the user's content.
    flushPendingRestore();
    auto& pasteboard = desktop_.pasteboard;
    // Without this permission no keystroke is sent. The text stays on the pasteboard for the user
    // to paste, so nothing is saved or restored.
    if (!desktop_.accessibility.isProcessTrusted()) {
        pasteboard.clearContents();
        writeText(text, markup);
        return TextInsertionResult::copiedNeedsAccessibility;
    }

    auto const front = desktop_.workspace.frontmostApplication();
    auto const own = desktop_.workspace.currentApplication();
    bool const frontIsOwnProcess = front && own && front->processIdentifier() == own->processIdentifier();
    auto const frontIdentifier = front ? front->bundleIdentifier() : std::nullopt;
    switch (targetApplicationCheck(frontIdentifier, targetBundleIdentifier, ownBundleIdentifier(), frontIsOwnProcess)) {
    // Returns before the pasteboard is touched, unlike the next case, which leaves the text there.
    case TargetApplicationCheck::needsReactivation:
        return TextInsertionResult::failed;
    case TargetApplicationCheck::otherApplicationFrontmost:
        pasteboard.clearContents();
        writeText(text, markup);
        return TextInsertionResult::copiedStaleTarget;
    case TargetApplicationCheck::ready:
        break;
    }

    // Known before the write: a fetch may be reported as soon as the text is offered.
    pasteTarget_ = front ? std::optional(front->processIdentifier()) : std::nullopt;
    auto saved = snapshot();
    pasteboard.clearContents();
    if (!writeText(text, markup)) {
        restore(saved);
        return TextInsertionResult::failed;
    }
    // Taken after the write, so it stands for our own content; a different count later means that
    // someone else has written.
    auto const changeCount = pasteboard.changeCount();
    if (!postPasteKeystroke()) {
        restore(saved);
        return TextInsertionResult::failed;
    }
    // Without this request the inserted text stays on the pasteboard and the snapshot is
    // discarded.
    if (restoreClipboard) {
        scheduleRestore(std::move(saved), changeCount);
    }
    return TextInsertionResult::pasted;
}

bool UniversalTextInserter::copy(std::string_view text)
{
    desktop_.main.assertCurrent();
    if (text.empty()) {
        return false;
    }
    desktop_.pasteboard.clearContents();
    return desktop_.pasteboard.setString(std::string(text), appkit::plainTextType);
}

void UniversalTextInserter::flushPendingRestore()
{
    desktop_.main.assertCurrent();
    if (restoreWorkItem_) {
        desktop_.main.cancel(*restoreWorkItem_);
        restoreWorkItem_.reset();
    }
    if (!pendingRestore_) {
        return;
    }
    // Taken out and cleared before the pasteboard is touched, so a nested call finds nothing
    // pending and cannot restore twice.
    auto const pending = std::move(*pendingRestore_);
    pendingRestore_.reset();
    // Anything written since the paste is the user's newer content and stays.
    if (desktop_.pasteboard.changeCount() == pending.changeCount) {
        restore(pending.items);
    }
    // Also reached when newer content was kept: the signal depends only on whether a fetch of this
    // paste was recorded.
    if (desktop_.pasteboard.reportsFetches() && lastFetchedChangeCount_ != pending.changeCount) {
        restoredBeforeTargetRead_.emit();
    }
}

std::vector<PasteboardItemSnapshot> UniversalTextInserter::snapshot() const
{
    std::vector<PasteboardItemSnapshot> items;
    for (auto const& item : desktop_.pasteboard.pasteboardItems()) {
        PasteboardItemSnapshot saved;
        for (auto const& type : item.types()) {
            // A type whose data cannot be read is left out, but its item is still saved.
            if (auto data = item.data(type)) {
                saved.values.emplace_back(type, std::move(*data));
            }
        }
        items.push_back(std::move(saved));
    }
    return items;
}

bool UniversalTextInserter::writeText(std::string_view text, std::optional<std::string> const& markup)
{
    auto& pasteboard = desktop_.pasteboard;
    bool const accepted = pasteboard.setString(std::string(text), appkit::plainTextType);
    // Rich formats are added only when the markup reads as the same plain text, so a target gets
    // the same words whichever format it picks. The return value reports the plain text alone.
    if (accepted && markup && SnippetMarkup::plainText(*markup) == text) {
        if (auto const rich = SnippetMarkup::richTextData(*markup)) {
            pasteboard.setData(rich->rtf, appkit::rtfType);
            pasteboard.setData(rich->html, appkit::htmlType);
        }
    }
    return accepted;
}

void UniversalTextInserter::restore(std::vector<PasteboardItemSnapshot> const& items)
{
    // Clears even for an empty snapshot, which returns the pasteboard to being empty.
    desktop_.pasteboard.clearContents();
    if (items.empty()) {
        return;
    }
    std::vector<appkit::PasteboardItem> made;
    made.reserve(items.size());
    for (auto const& item : items) {
        made.push_back(item.makePasteboardItem());
    }
    desktop_.pasteboard.writeObjects(std::move(made));
}

bool UniversalTextInserter::postPasteKeystroke()
{
    // The key that types "v" depends on the keyboard layout, so it is looked up, with the ANSI
    // position as the fallback.
    auto const keyCode = keyCodeForCharacter("v", desktop_.layout).value_or(events::ansiVKeyCode);
    auto down = desktop_.keyboard.createKeyboardEvent(keyCode, true);
    auto up = desktop_.keyboard.createKeyboardEvent(keyCode, false);
    // Both events must exist before either is posted, or a key press could go out without its
    // release.
    if (!down || !up) {
        return false;
    }
    down->flags = events::commandFlag;
    up->flags = events::commandFlag;
    desktop_.keyboard.post(*down, events::SyntheticKeyboard::Tap::hid);
    desktop_.keyboard.post(*up, events::SyntheticKeyboard::Tap::hid);
    return true;
}

void UniversalTextInserter::scheduleRestore(std::vector<PasteboardItemSnapshot> items, std::int64_t changeCount)
{
    pendingRestore_ = PendingRestore { std::move(items), changeCount };
    // Without fetch reports a fixed delay has to do. With them, the long limit is only a fallback
    // for a target that never reads.
    if (!desktop_.pasteboard.reportsFetches()) {
        restoreAfter(restoreDelay);
    } else if (lastFetchedChangeCount_ == changeCount) {
        restoreAfter(std::chrono::milliseconds(0)); // a target that reads at once has already fetched it
    } else {
        restoreAfter(unfetchedRestoreLimit);
    }
}

void UniversalTextInserter::pasteFetched(std::int64_t changeCount, std::optional<appkit::ProcessIdentifier> reader)
{
    // If the reader or the target is unknown, the fetch counts as the target's.
    if (reader && pasteTarget_ && *reader != *pasteTarget_) {
        return; // read by someone else: the target may not have it yet
    }
    // Recorded even with nothing pending, since a fetch may arrive before `scheduleRestore` has
    // run; that method then compares this count.
    lastFetchedChangeCount_ = changeCount;
    if (pendingRestore_ && pendingRestore_->changeCount == changeCount) {
        restoreAfter(std::chrono::milliseconds(0));
    }
}

// On the next turn of the main loop at the earliest: a fetch may be reported from inside the paste itself.
void UniversalTextInserter::restoreAfter(std::chrono::milliseconds delay)
{
    // At most one restore is scheduled, and the latest delay replaces the earlier one.
    if (restoreWorkItem_) {
        desktop_.main.cancel(*restoreWorkItem_);
    }
    std::weak_ptr<UniversalTextInserter> weak = weak_from_this();
    restoreWorkItem_ = desktop_.main.postAfter(delay, [weak] {
        if (auto self = weak.lock()) {
            // Forgotten first, so that the flush does not try to cancel the item that is now
            // running.
            self->restoreWorkItem_.reset();
            self->flushPendingRestore();
        }
    });
}

} // namespace lumora
