#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Pasteboard.hpp"
#include "platform/ui/Signal.hpp"

namespace lumora {
class Executor;
}

namespace lumora::x11 {

// The application's pasteboard as the X11 CLIPBOARD selection, both ways.
//
// Whatever is written on the pasteboard is offered to other applications: this process owns the selection and serves
// the first item's plain text (as UTF8_STRING, text/plain;charset=utf-8, TEXT and, when Latin-1 can hold it,
// STRING), its HTML (text/html), its RTF (text/rtf) and every other type under its own name as a target; an emptied
// pasteboard gives the selection up. When another application takes the selection, the pasteboard changes (its change
// count grows) but nothing is read until the pasteboard is asked for its contents, as a snapshot before a paste does:
// then every target the owner offers is read, at most once per change and within 4 s, into one item (its text, HTML
// and RTF under the pasteboard's types, every other target of bytes under its own name). Nothing another application
// copied is read when nobody needs it. A change of owner that a write of this process overtook is dropped. Large data
// goes both ways in pieces (incremental transfers); a paste of it is fetched once the reader has taken the last piece.
//
// Each time another application has read data this process offered (the last piece of it, for data in pieces), the
// pasteboard reports the fetch with the change count of that data and the reader's process, which the server tells
// through its X-Resource extension (unknown without it, or for a remote reader).
//
// One thread owned by the object reads the display and makes every X request; a write on the pasteboard returns once
// the server has this process as the owner, and a reading of the contents once they are read. The pasteboard is touched
// on `main` only, as it requires, and reports fetches there.
class X11Clipboard {
public:
    // Nothing when the display cannot be opened or has no XFixes extension. `displayName` empty: $DISPLAY.
    static std::unique_ptr<X11Clipboard> open(
        Executor& main, appkit::Pasteboard& pasteboard, std::string const& displayName = {});
    ~X11Clipboard();
    X11Clipboard(X11Clipboard const&) = delete;
    X11Clipboard& operator=(X11Clipboard const&) = delete;

    enum class HandOver { nothingOffered, savedByManager, managerDidNotAnswer, noManager, keptByHelper };
    // At quit, so that what this process offers on the clipboard outlives it: the desktop's clipboard manager (the
    // owner of CLIPBOARD_MANAGER) is asked to save every target (SAVE_TARGETS), and this returns once it has answered,
    // or after 3 s; this process serves its reads meanwhile. Where no manager saved them, the keeper (when one is
    // set) takes the clipboard with the same contents and serves them until another application takes it; without
    // one the clipboard is given up rather than left to a dead owner. Not on the X thread; needs no main loop.
    HandOver handOver();

    // The program and arguments of the keeper, which is started with `displayName` added (empty: $DISPLAY) and
    // runs keepContents().
    void keepContentsWith(std::vector<std::string> command, std::string displayName);
    // The keeper's whole work: reads the contents from `in`, takes the clipboard with them, writes "ready" on `ready`,
    // and serves them until another application takes the clipboard or the display goes. Returns the exit status.
    static int keepContents(std::istream& in, std::ostream& ready, std::string const& displayName);

    // Test seam: returns once every event the server sent before this call has been handled, including a change of
    // owner, and its results have been posted to `main`.
    void syncForTesting();

private:
    class Connection;

    X11Clipboard(Executor& main, appkit::Pasteboard& pasteboard, std::unique_ptr<Connection> connection);
    void offerPasteboard();
    HandOver askManager();
    // Main thread: what another application holds now.
    std::vector<appkit::PasteboardItem> readElsewhere();

    Executor& main_;
    appkit::Pasteboard& pasteboard_;
    std::unique_ptr<Connection> connection_;
    // Lets results still queued on `main` after destruction do nothing.
    std::shared_ptr<X11Clipboard*> self_;

    // Main thread only.
    ui::Connection watch_;
    bool importing_ = false;
    std::uint64_t offers_ = 0; // writes of this process offered so far
    appkit::Pasteboard::FetchReporter fetches_;
    std::vector<std::string> keeper_; // with the display's name last; empty: none
};

} // namespace lumora::x11
