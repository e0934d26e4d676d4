/*
 * Mirrors the application's pasteboard to the X CLIPBOARD selection and back. A pasteboard change
 * goes to the X thread as a numbered offer, from which other clients' requests are answered, whole
 * or in pieces. A new owner elsewhere is reported to the main executor, which has the same thread
 * read that owner's targets. The selection's state belongs to the X thread, so the outer methods
 * post commands and wait on futures. At quit the contents go to a clipboard manager or, failing
 * that, to a keeper process that runs keepContents and serves them until somebody else copies.
 */
#include "platform/x11/X11Clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <future>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "platform/appkit/Pasteboard.hpp"
#include "platform/x11/detail/DisplayThread.hpp"
#include "runtime/Executor.hpp"

namespace lumora::x11 {
namespace {

using ClipboardData = std::vector<std::pair<std::string, std::string>>; // pasteboard type, data

// An owner that never answers must not hold a reading open for ever; nor a reader that stops taking pieces.
constexpr int importTimeoutMs = 2000;
// A whole reading, every target included, for a caller that waits for it.
constexpr auto readLimit = std::chrono::seconds(4);
// Time a reader has to take one piece, renewed with each piece served, so a slow but steady reader
// of large data is not cut off.
constexpr auto transferTimeout = std::chrono::seconds(5);
// A clipboard manager reads every target before it answers; one that never answers must not hold the quit.
constexpr auto handOverLimit = std::chrono::seconds(3);
// Larger data goes in pieces of this size (incremental transfer), as toolkits do, or of the request limit if lower.
constexpr std::size_t largestPieceBytes = 256 * 1024;
// A keeper that has not taken the clipboard by then is not waited for: the quit goes on.
constexpr int keeperReadyMs = 3000;

// The keeper's input: for each type, its name then its data, each as its length in decimal, a line feed, the bytes.
std::string encodeContents(std::map<std::string, std::string> const& data)
{
    // Nothing separates the bytes from the next length: type `ab` with data `xyz` gives `2`, a
    // line feed, `ab3`, a line feed, `xyz`. Counting the bytes lets data hold line feeds and zero
    // bytes.
    std::string out;
    for (auto const& [type, bytes] : data) {
        for (auto const* field : { &type, &bytes }) {
            out += std::to_string(field->size());
            out += '\n';
            out += *field;
        }
    }
    return out;
}

// Reads pairs until the stream ends. A bad length, cut bytes or a type without data gives nothing
// rather than part of the contents; an empty stream gives an empty map; of a repeated type the
// first is kept.
std::optional<std::map<std::string, std::string>> decodeContents(std::istream& in)
{
    auto field = [&in]() -> std::optional<std::string> {
        std::size_t size = 0;
        // The number stops at the line feed, which get() consumes so that the data starts right
        // after it. The size is checked before the string is allocated, so no field can claim more
        // than 2^31 bytes.
        if (!(in >> size) || in.get() != '\n' || size > std::size_t(1) << 31) {
            return std::nullopt;
        }
        std::string bytes(size, '\0');
        if (!in.read(bytes.data(), std::streamsize(size))) {
            return std::nullopt;
        }
        return bytes;
    };
    std::map<std::string, std::string> data;
    while (in.peek() != std::istream::traits_type::eof()) {
        auto type = field();
        auto bytes = type ? field() : std::nullopt;
        if (!bytes) {
            return std::nullopt;
        }
        data.emplace(std::move(*type), std::move(*bytes));
    }
    return data;
}

// A write may take only part of the bytes, so the rest is offered again from where it stopped. An
// interrupted call is repeated; any other failure gives false, possibly after some bytes have gone
// out.
bool writeAll(int fd, std::string const& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto const n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += std::size_t(n);
    }
    return true;
}

// Collects the keeper's output up to its first line feed. The deadline covers the whole wait, not
// each read, so an answer that comes in bits cannot prolong it. A keeper that exits without
// answering closes the pipe, which gives false at once.
bool readsReady(int fd)
{
    std::string answer;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(keeperReadyMs);
    while (answer.find('\n') == std::string::npos) {
        auto const left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd polled { fd, POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&polled, 1, int(left.count())) <= 0) {
            return false;
        }
        char chunk[64];
        auto const n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        answer.append(chunk, std::size_t(n));
    }
    return answer.starts_with("ready\n");
}

// Starts the keeper in a session of its own, with nothing of this process but the two pipes, and hands it the
// contents; true once it says it owns the clipboard.
bool startKeeper(std::vector<std::string> const& command, std::map<std::string, std::string> const& data)
{
    // The first pipe carries the contents to the keeper's standard input, the second brings back
    // its standard output. Both close on exec; the copies that dup2 makes as descriptors 0 and 1
    // do not, so they stay open in the keeper.
    int input[2];
    int answer[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, answer[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added, so the pipes must be in place as 0 and 1
    // before everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited through exec. Without the empty mask and the
    // default actions, a SIGTERM that this process blocks or ignores would also leave the keeper
    // running when it is told to end below.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE }) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Out of the terminal's process group: a Ctrl-C meant for a later program must not end it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (auto const& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // The command's first word must be a path, since posix_spawn does not search PATH. The
    // argument pointers refer into `command`, which outlives the call.
    int const spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(answer[1]);
    // This process's copies of the child's ends are closed by now, so a keeper that dies shows as
    // the end of the answer pipe. Closing the input after the write gives the keeper the end of
    // stream that decodeContents reads up to.
    bool const written = spawned == 0 && writeAll(input[1], encodeContents(data));
    ::close(input[1]);
    bool const ready = written && readsReady(answer[0]);
    ::close(answer[0]);
    // A keeper that is late or failed is ended, so that it does not take the clipboard after the
    // caller has gone on without it.
    if (spawned == 0 && !ready) {
        ::kill(child, SIGTERM);
    }
    return ready;
}

// Latin-1 covers the code points up to U+00FF: ASCII, or two UTF-8 bytes led by C2 or C3. For é,
// C3 A9, the lead gives 03 << 6 = C0 and the second byte 29, together E9. Text with any other
// character, such as €, gives nothing, so STRING is not offered for it.
std::optional<std::string> latin1FromUtf8(std::string const& text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        auto const byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            out.push_back(char(byte));
        } else if ((byte == 0xC2 || byte == 0xC3) && at + 1 < text.size()) {
            out.push_back(char(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[++at]) & 0x3F)));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The way back: E9 gives C0 | 3 = C3 and 80 | 29 = A9. Every byte is a valid Latin-1 character, so
// this cannot fail.
std::string utf8FromLatin1(std::string const& text)
{
    std::string out;
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(char(0xC0 | (byte >> 6)));
            out.push_back(char(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

} // namespace

// The display and the thread that reads it.
class X11Clipboard::Connection {
public:
    // One write of the pasteboard. `number` counts this process's writes, so that a report of a
    // new owner can be compared with them; `changeCount` is the pasteboard's own count and goes
    // back with each report of a fetch.
    struct Offer {
        std::uint64_t number = 0;
        std::int64_t changeCount = 0;
        std::map<std::string, std::string> data; // by pasteboard type; empty: give the selection up
    };
    struct Callbacks {
        // On the X thread: the change count read, and the reader's process when the server can tell.
        std::function<void(std::int64_t, std::optional<appkit::ProcessIdentifier>)> fetched;
        // On the X thread: another application took the clipboard after offer number N.
        std::function<void(std::uint64_t)> ownerChanged;
        // On the X thread, once: the display is gone.
        std::function<void()> lost = nullptr;
    };

    // Gives null when the display cannot be opened, has no XFixes, without which a new owner would
    // go unnoticed, or gets no thread. Until the Connection exists the display belongs to this
    // function, which must close it on failure.
    static std::unique_ptr<Connection> open(std::string const& name)
    {
        installXErrorHandler(); // a reader's window may go in the middle of a transfer
        Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (display == nullptr) {
            return nullptr;
        }
        int eventBase = 0;
        int errorBase = 0;
        auto thread = XFixesQueryExtension(display, &eventBase, &errorBase) ? DisplayThread::create(display) : nullptr;
        if (!thread) {
            XCloseDisplay(display);
            return nullptr;
        }
        return std::unique_ptr<Connection>(
            new Connection(display, std::move(thread), eventBase, hasClientIds(display)));
    }

    // Client identifiers came with version 1.2 of the X-Resource extension.
    static bool hasClientIds(Display* display)
    {
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        return XResQueryExtension(display, &eventBase, &errorBase) && XResQueryVersion(display, &major, &minor) != 0
            && (major > 1 || (major == 1 && minor >= 2));
    }

    // The thread is stopped before the window and the display it works with go. Once the
    // connection is dead, no further Xlib call is made on it.
    ~Connection()
    {
        thread_->stop();
        if (!dead()) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }

    // The callbacks are stored before the thread starts, so the X thread can use them without a
    // lock.
    void start(Callbacks callbacks)
    {
        callbacks_ = std::move(callbacks);
        if (callbacks_.lost) {
            thread_->onLost(callbacks_.lost);
        }
        // Deadlines are checked in step(), so the wait is limited while a reading, a transfer or a
        // hand-over is pending and unlimited (-1) otherwise. The last function completes the
        // pending reading and hand-over, so that those waiting for their results get one.
        thread_->start({
            [this] { step(); },
            [this] { return import_ || !transfers_.empty() || handOver_ ? importTimeoutMs : -1; },
            [this] {
                finishImport();
                endHandOver(HandOver::managerDidNotAnswer);
            },
        });
        // What was copied before this process started.
        thread_->post([this] {
            // XFixes announces changes of owner, not the owner already there, so that one is
            // looked up and reported as if it had just taken the clipboard.
            if (Window const owner = XGetSelectionOwner(display_, clipboard_); owner != None && owner != window_) {
                callbacks_.ownerChanged(lastOffer_);
            }
        });
    }

    void post(std::function<void()> command) { thread_->post(std::move(command)); }

    // --- X thread
    void offer(Offer offer)
    {
        // Recorded for an empty offer and a dead display too: from here on a new owner is reported
        // as having come after this write, the number the main executor compares with its own
        // count.
        lastOffer_ = offer.number;
        finishImport(); // whatever it read is older than this write
        if (dead()) {
            return;
        }
        if (offer.data.empty()) {
            // Only this process's own ownership is given up; an emptied pasteboard must not clear
            // what another application has copied.
            if (XGetSelectionOwner(display_, clipboard_) == window_) {
                XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
            }
            offered_.reset();
        } else {
            offered_ = std::move(offer);
            nameOfferedTargets();
            XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        }
        // Waits until the server has handled the change of owner. offerPasteboard relies on this:
        // when it returns, a paste elsewhere already gets the new contents.
        XSync(display_, False);
    }

    // Asks the clipboard manager to save what this process offers, and calls `done` with what happened.
    void handOver(std::function<void(HandOver)> done)
    {
        // `done` is called exactly once: here when there is nothing to save or nobody to save it,
        // otherwise later from endHandOver.
        if (dead() || !offered_ || XGetSelectionOwner(display_, clipboard_) != window_) {
            done(HandOver::nothingOffered);
            return;
        }
        Atom const manager = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
        if (XGetSelectionOwner(display_, manager) == None) {
            done(HandOver::noManager);
            return;
        }
        // Only targets that have data are listed, so STRING is missing when the text does not fit
        // Latin-1.
        std::vector<Atom> targets;
        for (Atom target : { utf8_, plainMime_, text_, XA_STRING, html_, rtf_ }) {
            if (dataFor(target)) {
                targets.push_back(target);
            }
        }
        for (auto const& [target, type] : offeredTargets_) {
            targets.push_back(target);
        }
        Atom const property = XInternAtom(display_, "LUMORA_SAVE_TARGETS", False);
        // The property tells the manager which targets to save. It fetches them with ordinary
        // requests, which serve() must answer in the meantime, so this function cannot wait here
        // for the outcome. Format 32 data is passed to Xlib as longs, the size of an Atom.
        XChangeProperty(display_, window_, property, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char const*>(targets.data()), int(targets.size()));
        handOver_ = PendingHandOver { std::move(done), std::chrono::steady_clock::now() + handOverLimit };
        XConvertSelection(
            display_, manager, XInternAtom(display_, "SAVE_TARGETS", False), property, window_, CurrentTime);
        XFlush(display_);
    }

    // What this process offers while it still owns the clipboard.
    std::optional<std::map<std::string, std::string>> ownedOffer() const
    {
        // offered_ stays set after another application takes the selection, so the server is asked
        // who owns it.
        if (dead() || !offered_ || XGetSelectionOwner(display_, clipboard_) != window_) {
            return std::nullopt;
        }
        return offered_->data;
    }

    // Rather than leave a dead owner behind.
    void giveUp()
    {
        if (!dead() && XGetSelectionOwner(display_, clipboard_) == window_) {
            XSetSelectionOwner(display_, clipboard_, None, CurrentTime);
            XSync(display_, False);
        }
        offered_.reset();
    }

    // Reads every target of what another application holds now and gives it to `done` (empty when this process or
    // nobody owns the clipboard); a reading under way ends first.
    void read(std::function<void(ClipboardData)> done)
    {
        finishImport();
        Window const owner = dead() ? None : XGetSelectionOwner(display_, clipboard_);
        if (owner == None || owner == window_) {
            done({});
            return;
        }
        import_ = Import {};
        import_->done = std::move(done);
        // `deadline` is renewed for each answer and piece, `readDeadline` is not. Three answers
        // that take 1.5 s each all meet the first limit of 2 s, but the reading is over after 4 s.
        import_->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(importTimeoutMs);
        import_->readDeadline = std::chrono::steady_clock::now() + readLimit;
        // The owner's list of targets is asked for first. Its answer chooses the data targets, and
        // accept and askNext then go through them one by one.
        import_->asked = { targets_, {} };
        XConvertSelection(display_, clipboard_, targets_, property_, window_, CurrentTime);
        XFlush(display_);
    }

    // Calls `done` once the events sent so far are handled and no reading is under way.
    void whenSettled(std::function<void()> done)
    {
        // XSync brings in the events the server has sent so far, and handling them may move a
        // running reading on or end it. If one is still running, finishImport releases the waiter
        // later.
        if (!dead()) {
            XSync(display_, False);
            readEvents();
        }
        settledWaiters_.push_back(std::move(done));
        if (!import_) {
            releaseWaiters();
        }
    }

private:
    // A target still to be asked for, with the type its data gets on the pasteboard.
    struct Wanted {
        Atom target = None;
        std::string type; // the pasteboard type it is kept as
    };
    // A reading in progress: the target list first, then each entry of `wanted`. Only one answer
    // is awaited at a time, the one for `asked`.
    struct Import {
        std::function<void(ClipboardData)> done; // with what was read, also when it ends early
        bool targetsKnown = false;
        std::deque<Wanted> wanted;
        Wanted asked;
        ClipboardData data;
        std::chrono::steady_clock::time_point deadline; // of the answer awaited
        std::chrono::steady_clock::time_point readDeadline; // of the whole reading
        std::optional<std::string> pieces; // an incremental answer being read
    };
    // An incremental answer being served to one reader's property.
    struct Transfer {
        // The transfer has its own copy of the data, the change count and the reader, because a
        // new offer may replace offered_ while this reader is still taking the old contents.
        std::string data;
        Atom type = None;
        std::size_t sent = 0;
        bool ended = false; // the closing empty piece is written
        std::int64_t changeCount = 0;
        std::optional<appkit::ProcessIdentifier> reader;
        std::chrono::steady_clock::time_point deadline;
    };

    // Runs before the thread is started, so it may use the display directly.
    Connection(Display* display, std::unique_ptr<DisplayThread> thread, int fixesEventBase, bool hasClientIds)
        : display_(display)
        , thread_(std::move(thread))
        , fixesEventBase_(fixesEventBase)
        , hasClientIds_(hasClientIds)
    {
        // The window is never shown. It owns the selection and receives the answers to readings in
        // its property.
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        plainMime_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
        text_ = XInternAtom(display_, "TEXT", False);
        html_ = XInternAtom(display_, "text/html", False);
        rtf_ = XInternAtom(display_, "text/rtf", False);
        incr_ = XInternAtom(display_, "INCR", False);
        property_ = XInternAtom(display_, "LUMORA_CLIPBOARD", False);
        // Targets that are no data of their own: the selection protocol's, and the other names of plain text.
        for (char const* name : { "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
                 "INSERT_PROPERTY", "TEXT", "STRING", "COMPOUND_TEXT", "UTF8_STRING", "text/plain" }) {
            notData_.push_back(XInternAtom(display_, name, False));
        }
        // Only a newly set owner is announced, not an owner whose window or connection goes away,
        // so the pasteboard keeps what it read from an application that has since quit.
        XFixesSelectSelectionInput(display_, window_, clipboard_, XFixesSetSelectionOwnerNotifyMask);
        XSelectInput(display_, window_, PropertyChangeMask); // the pieces of an incremental answer
        // The extended size is 0 when the server does not support large requests. Both sizes count
        // units of four bytes: 65535 units give 65535 * 4 - 1024 = 261116 bytes, a little under
        // the 262144 of largestPieceBytes.
        long const maximum
            = XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
        // Room for the request's own header.
        pieceBytes_ = std::min(largestPieceBytes, std::size_t(maximum) * 4 - 1024);
        XSync(display_, False);
    }

    bool dead() const { return thread_->isDead(); }

    // Events come before deadlines, so an answer that has already arrived is used even when its
    // time has just run out.
    void step()
    {
        readEvents();
        auto const now = std::chrono::steady_clock::now();
        if (handOver_ && now > handOver_->deadline) {
            endHandOver(HandOver::managerDidNotAnswer);
        }
        if (import_ && (now > import_->deadline || now > import_->readDeadline)) {
            finishImport();
        }
        // A reader that stopped taking pieces is dropped without a report of a fetch, since the
        // data did not reach it whole.
        std::erase_if(transfers_, [now](auto const& entry) { return now > entry.second.deadline; });
    }

    void readEvents()
    {
        while (!dead() && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // The server assigns an extension's event numbers at run time, so this type is known
            // only relative to the base found in open().
            if (event.type == fixesEventBase_ + XFixesSelectionNotify) {
                auto const& notify = reinterpret_cast<XFixesSelectionNotifyEvent const&>(event);
                // This process's own offers are announced too; reading them back would be
                // pointless. An owner of None leaves nothing to read.
                if (notify.owner != None && notify.owner != window_) {
                    callbacks_.ownerChanged(lastOffer_);
                }
            } else if (event.type == SelectionRequest) {
                serve(event.xselectionrequest);
            } else if (event.type == SelectionNotify && handOver_
                && event.xselection.target == XInternAtom(display_, "SAVE_TARGETS", False)) {
                // A reading may be under way at the same time, so the target tells the manager's
                // answer from the reading's. A property of None means that the manager refused.
                endHandOver(
                    event.xselection.property == None ? HandOver::managerDidNotAnswer : HandOver::savedByManager);
            } else if (event.type == SelectionNotify && import_) {
                receive(event.xselection);
            } else if (event.type == PropertyNotify) {
                propertyChanged(event.xproperty);
            }
        }
    }

    // --- offering
    std::optional<std::string> dataFor(Atom target) const
    {
        // offered_ must hold an offer here; handOver and serve check that before they call.
        auto data = [this](char const* type) -> std::optional<std::string> {
            auto found = offered_->data.find(type);
            return found == offered_->data.end() ? std::nullopt : std::optional(found->second);
        };
        if (target == utf8_ || target == plainMime_ || target == text_) {
            return data(appkit::plainTextType);
        }
        if (target == XA_STRING) {
            auto const text = data(appkit::plainTextType);
            return text ? latin1FromUtf8(*text) : std::nullopt;
        }
        if (target == html_) {
            return data(appkit::htmlType);
        }
        if (target == rtf_) {
            return data(appkit::rtfType);
        }
        if (auto found = offeredTargets_.find(target); found != offeredTargets_.end()) {
            return data(found->second.c_str());
        }
        return std::nullopt;
    }

    // Whatever else the offer holds goes under its own name, as it came (an image, a list of files).
    void nameOfferedTargets()
    {
        offeredTargets_.clear();
        for (auto const& [type, bytes] : offered_->data) {
            if (type == appkit::plainTextType || type == appkit::htmlType || type == appkit::rtfType) {
                continue;
            }
            Atom const target = XInternAtom(display_, type.c_str(), False);
            // A type that shares its name with a protocol target, such as `TARGETS`, would hide
            // that target's meaning, and other names of plain text are already served from the
            // text itself.
            if (!isTextOrProtocol(target, type)) {
                offeredTargets_.emplace(target, type);
            }
        }
    }

    // Used in both directions, for what is offered and for what is read. The prefix also catches
    // names with parameters, such as `text/plain;charset=utf-8`, which are not in notData_.
    bool isTextOrProtocol(Atom target, std::string const& name) const
    {
        return std::find(notData_.begin(), notData_.end(), target) != notData_.end() || name.starts_with("text/plain");
    }

    // Each request is answered, with a property of None as the refusal when there is no offer, the
    // selection is another one or the target has no data. Without an answer the reader would wait
    // until it gives up.
    void serve(XSelectionRequestEvent const& request)
    {
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.display = display_;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.property = None;
        reply.time = request.time;
        // Old clients may name no property; the convention is then to use the target's atom as the
        // property.
        Atom const property = request.property == None ? request.target : request.property;
        if (offered_ && request.selection == clipboard_) {
            if (request.target == targets_) {
                // Listing the targets is not reported as a fetch, for the reader has not taken any
                // contents yet.
                std::vector<Atom> offered { targets_ };
                for (Atom target : { utf8_, plainMime_, text_, XA_STRING, html_, rtf_ }) {
                    if (dataFor(target)) {
                        offered.push_back(target);
                    }
                }
                for (auto const& [target, type] : offeredTargets_) {
                    offered.push_back(target);
                }
                XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(offered.data()), int(offered.size()));
                reply.property = property;
            } else if (auto const data = dataFor(request.target); data && data->size() > pieceBytes_) {
                // TEXT leaves the encoding to the owner, so the answer's type says UTF8_STRING.
                // The fetch is reported when the reader has taken the last piece, not here.
                beginTransfer(request.requestor, property, request.target == text_ ? utf8_ : request.target, *data);
                reply.property = property;
            } else if (data) {
                Atom const type = request.target == text_ ? utf8_ : request.target;
                XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(data->data()), int(data->size()));
                reply.property = property;
                // Before the answer leaves: whoever waits for the paste sees the fetch first.
                callbacks_.fetched(offered_->changeCount, processOf(request.requestor));
            }
        }
        // Sent after the property is written, so the reader finds the data there when the event
        // reaches it.
        XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
    }

    // The reader learns the size, then takes each piece by deleting the property, which asks for the next one.
    void beginTransfer(Window requestor, Atom property, Atom type, std::string data)
    {
        // Selected before the announcement is written, so that the deletion by which the reader
        // asks for the first piece is not missed.
        XSelectInput(display_, requestor, PropertyChangeMask);
        long const size = long(data.size());
        XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
            reinterpret_cast<unsigned char const*>(&size), 1);
        // The key is the reader's window and property, so a new request for the same pair replaces
        // a transfer still under way there.
        transfers_[{ requestor, property }] = Transfer { std::move(data), type, 0, false, offered_->changeCount,
            processOf(requestor), std::chrono::steady_clock::now() + transferTimeout };
    }

    // The process of the client that made `window`: nothing without the extension, or for a remote client, whose
    // process the server cannot know.
    std::optional<appkit::ProcessIdentifier> processOf(Window window)
    {
        if (!hasClientIds_) {
            return std::nullopt;
        }
        XResClientIdSpec spec { window, XRES_CLIENT_ID_PID_MASK };
        long count = 0;
        XResClientIdValue* ids = nullptr;
        if (XResQueryClientIds(display_, 1, &spec, &count, &ids) != Success) {
            return std::nullopt;
        }
        std::optional<appkit::ProcessIdentifier> found;
        // An entry without a process identifier gives -1, so the first positive one is taken.
        for (long at = 0; at < count && !found; ++at) {
            if (pid_t const pid = XResGetClientPid(&ids[at]); pid > 0) {
                found = appkit::ProcessIdentifier(pid);
            }
        }
        XResClientIdsDestroy(count, ids);
        return found;
    }

    // Drives both directions of incremental transfer: a new value on this process's window is a
    // piece to read, and a deletion on a reader's window asks for the next piece to serve.
    void propertyChanged(XPropertyEvent const& change)
    {
        if (change.window == window_) {
            // `pieces` is set only once an incremental answer has been announced. Before that, a
            // new value belongs to a whole answer, which receive() takes when its SelectionNotify
            // comes.
            if (change.atom == property_ && change.state == PropertyNewValue && import_ && import_->pieces) {
                receivePiece();
            }
            return;
        }
        auto found = transfers_.find({ change.window, change.atom });
        if (found == transfers_.end() || change.state != PropertyDelete) {
            return;
        }
        auto& transfer = found->second;
        if (transfer.ended) {
            // The reader has taken everything: the paste has reached it.
            callbacks_.fetched(transfer.changeCount, transfer.reader);
            transfers_.erase(found);
            // One window may have several transfers under way on different properties, so its
            // events are given up only after the last of them.
            auto const sameReader = [&change](auto const& entry) { return entry.first.first == change.window; };
            if (std::none_of(transfers_.begin(), transfers_.end(), sameReader)) {
                XSelectInput(display_, change.window, NoEventMask);
            }
            return;
        }
        // With pieces of 262144 bytes, 600000 bytes go as 262144, 262144 and 75712. The next
        // deletion gives size 0, and that empty piece tells the reader that the data is complete;
        // its deletion ends the transfer above.
        std::size_t const size = std::min(pieceBytes_, transfer.data.size() - transfer.sent);
        XChangeProperty(display_, change.window, change.atom, transfer.type, 8, PropModeReplace,
            reinterpret_cast<unsigned char const*>(transfer.data.data() + transfer.sent), int(size));
        transfer.sent += size;
        transfer.ended = size == 0;
        transfer.deadline = std::chrono::steady_clock::now() + transferTimeout;
        XFlush(display_);
    }

    // --- reading what another application copied
    void receive(XSelectionEvent const& answer)
    {
        // An answer for another target than the one awaited, such as one that comes late, would be
        // stored under the wrong type.
        if (answer.selection != clipboard_ || answer.target != import_->asked.target) {
            return;
        }
        if (answer.property != None && import_->targetsKnown && propertyType() == incr_) {
            // Deleting the announcement asks for the first piece.
            XDeleteProperty(display_, window_, property_);
            XFlush(display_);
            import_->pieces.emplace();
            return;
        }
        // A refused target gives nothing, and the reading goes on with the next. The target list
        // alone is taken in any format, because it holds atoms rather than bytes.
        auto const value = answer.property == None ? std::nullopt : takeProperty(!import_->targetsKnown);
        accept(value);
    }

    void receivePiece()
    {
        auto piece = takeProperty();
        if (!piece) {
            return;
        }
        // Each piece renews the limit for the answer, while the limit for the whole reading runs
        // on. Taking the piece has deleted the property, which asks the owner for the next one; an
        // empty piece ends the data.
        import_->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(importTimeoutMs);
        if (!piece->empty()) {
            import_->pieces->append(*piece);
            return;
        }
        auto whole = std::move(*import_->pieces);
        import_->pieces.reset();
        accept(std::move(whole));
    }

    // Asks for no bytes and does not delete, so the property is still there to be taken or, for an
    // incremental answer, deleted.
    Atom propertyType()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* bytes = nullptr;
        XGetWindowProperty(
            display_, window_, property_, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &bytes);
        if (bytes) {
            XFree(bytes);
        }
        return type;
    }

    // The answer for the target asked, or nothing when the owner had none; then the next target.
    void accept(std::optional<std::string> const& value)
    {
        // The first answer is the target list, and a missing one counts as empty. Each later
        // answer is data for `asked`; a target without a usable value is left out of the result.
        if (!import_->targetsKnown) {
            import_->targetsKnown = true;
            chooseTargets(value ? *value : std::string());
        } else if (value) {
            auto const& asked = import_->asked;
            import_->data.emplace_back(asked.type, asked.target == XA_STRING ? utf8FromLatin1(*value) : *value);
        }
        askNext();
    }

    // The property's bytes, deleting it; nothing when it is missing, announces an incremental transfer, or (unless
    // `anyFormat`) holds anything but bytes. Xlib gives 32-bit items as longs.
    std::optional<std::string> takeProperty(bool anyFormat = false)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* bytes = nullptr;
        // The length counts units of four bytes, so this asks for everything. The property is
        // deleted with the same call once it has been read to its end.
        if (XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                &count, &after, &bytes)
                != Success
            || type == incr_ || type == None || (format != 8 && !anyFormat)) {
            if (bytes) {
                XFree(bytes);
            }
            return std::nullopt;
        }
        // On a system with 8-byte longs, three atoms arrive as 3 * 8 = 24 bytes, not 12; counting
        // four bytes each would cut the list short.
        std::size_t const itemBytes = format == 32 ? sizeof(long) : std::size_t(format / 8);
        std::string value(reinterpret_cast<char const*>(bytes), count * itemBytes);
        if (bytes) {
            XFree(bytes);
        }
        return value;
    }

    void chooseTargets(std::string const& targetList)
    {
        // Undoes what takeProperty did with the list: its bytes are an array of longs, the size of
        // an Atom. A rest too short for an atom is dropped.
        std::vector<Atom> offered(targetList.size() / sizeof(Atom));
        std::memcpy(offered.data(), targetList.data(), offered.size() * sizeof(Atom));
        // Text is asked for once, in the best form the owner has: UTF8_STRING, then
        // `text/plain;charset=utf-8`, then STRING, which can hold only Latin-1.
        auto has = [&](Atom atom) { return std::find(offered.begin(), offered.end(), atom) != offered.end(); };
        // An owner without a target list may still give text.
        if (offered.empty() || has(utf8_)) {
            import_->wanted.push_back({ utf8_, appkit::plainTextType });
        } else if (has(plainMime_)) {
            import_->wanted.push_back({ plainMime_, appkit::plainTextType });
        } else if (has(XA_STRING)) {
            import_->wanted.push_back({ XA_STRING, appkit::plainTextType });
        }
        // Every other target is kept, so that writing the contents back gives the owner's image, files or data.
        std::vector<char*> names(offered.size(), nullptr);
        // When the names cannot be had, the reading goes on with the text chosen above alone.
        if (!offered.empty() && XGetAtomNames(display_, offered.data(), int(offered.size()), names.data()) == 0) {
            return;
        }
        std::set<Atom> seen;
        for (std::size_t at = 0; at < offered.size(); ++at) {
            std::string const name = names[at] ? names[at] : "";
            Atom const atom = offered[at];
            // A repeated atom would be fetched twice, the text has been chosen above, and protocol
            // targets such as MULTIPLE hold no contents.
            if (!seen.insert(atom).second || atom == plainMime_ || isTextOrProtocol(atom, name)) {
                continue;
            }
            // HTML and RTF get the pasteboard's own type names; any other target keeps its X name,
            // the same name under which nameOfferedTargets would offer it again.
            char const* type = atom == html_ ? appkit::htmlType : atom == rtf_ ? appkit::rtfType : name.c_str();
            import_->wanted.push_back({ atom, type });
        }
        for (char* name : names) {
            if (name) {
                XFree(name);
            }
        }
    }

    void askNext()
    {
        // All answers arrive in the same property, so the next target is asked for only when the
        // previous one is done with.
        if (import_->wanted.empty()) {
            finishImport();
            return;
        }
        import_->asked = import_->wanted.front();
        import_->wanted.pop_front();
        import_->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(importTimeoutMs);
        XConvertSelection(display_, clipboard_, import_->asked.target, property_, window_, CurrentTime);
        XFlush(display_);
    }

    void finishImport()
    {
        // import_ is emptied before `done` runs, so each reading reports once. Callers must not
        // use import_ after this returns.
        if (auto ended = std::exchange(import_, std::nullopt)) {
            ended->done(std::move(ended->data));
        }
        releaseWaiters();
    }

    void endHandOver(HandOver outcome)
    {
        // The manager's answer, the deadline and the loss of the display can each end the
        // hand-over. The first empties handOver_, so that the promise behind `done` is not set
        // twice.
        if (auto pending = std::exchange(handOver_, std::nullopt)) {
            pending->done(outcome);
        }
    }

    void releaseWaiters()
    {
        // The list is taken out first, so a waiter that adds another one does not change the list
        // being walked.
        auto waiters = std::exchange(settledWaiters_, {});
        for (auto& done : waiters) {
            done();
        }
    }

    Display* display_;
    std::unique_ptr<DisplayThread> thread_;
    int fixesEventBase_;
    bool hasClientIds_;

    // X thread only.
    Callbacks callbacks_;
    Window window_ = None;
    Atom clipboard_ = None, targets_ = None, utf8_ = None, plainMime_ = None, text_ = None, html_ = None, rtf_ = None,
         incr_ = None, property_ = None;
    // The size of one piece, and also the limit above which data is sent in pieces at all.
    std::size_t pieceBytes_ = 0;
    std::optional<Offer> offered_;
    std::map<Atom, std::string> offeredTargets_; // the offer's other types, by target
    std::vector<Atom> notData_;
    // Stays 0 until the first offer, which keepContents uses to tell an earlier owner from a later
    // one.
    std::uint64_t lastOffer_ = 0;
    std::optional<Import> import_;
    std::map<std::pair<Window, Atom>, Transfer> transfers_; // by reader window and property
    std::vector<std::function<void()>> settledWaiters_;
    struct PendingHandOver {
        std::function<void(HandOver)> done;
        std::chrono::steady_clock::time_point deadline;
    };
    std::optional<PendingHandOver> handOver_;
};

// Gives null when there is no usable display; the clipboard then does not exist and the pasteboard
// works alone.
std::unique_ptr<X11Clipboard> X11Clipboard::open(
    Executor& main, appkit::Pasteboard& pasteboard, std::string const& displayName)
{
    auto connection = Connection::open(displayName);
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(main, pasteboard, std::move(connection)));
}

X11Clipboard::X11Clipboard(Executor& main, appkit::Pasteboard& pasteboard, std::unique_ptr<Connection> connection)
    : main_(main)
    , pasteboard_(pasteboard)
    , connection_(std::move(connection))
    , self_(std::make_shared<X11Clipboard*>(this))
    , fetches_(pasteboard.reportFetches())
{
    // Tasks on the main executor may run after this object is gone, so they hold a weak pointer
    // and do nothing once self_ is reset. The executor is captured apart, so the X thread can post
    // without touching this object.
    std::weak_ptr<X11Clipboard*> weak = self_;
    Executor* main_executor = &main_;
    connection_->start({
        [weak, main_executor](std::int64_t changeCount, std::optional<appkit::ProcessIdentifier> reader) {
            main_executor->post([weak, changeCount, reader] {
                if (auto self = weak.lock()) {
                    (*self)->fetches_.report(changeCount, reader);
                }
            });
        },
        [weak, main_executor](std::uint64_t afterOffer) {
            main_executor->post([weak, afterOffer] {
                auto self = weak.lock();
                // The report was queued, so it may be out of date: if it came after offer 3 and
                // offers_ is now 4, the selection has been taken back in between.
                if (!self || (*self)->offers_ != afterOffer) {
                    return; // this process wrote since: its write wins
                }
                auto& clipboard = **self;
                // Taking the contents changes the pasteboard. Without this flag the handler below
                // would offer them straight back and take the selection from the application that
                // owns it.
                clipboard.importing_ = true;
                clipboard.pasteboard_.takeContentsFrom([weak] {
                    auto self = weak.lock();
                    return self ? (*self)->readElsewhere() : std::vector<appkit::PasteboardItem> {};
                });
                clipboard.importing_ = false;
            });
        },
    });
    watch_ = pasteboard_.changed().connect([this] {
        if (!importing_) {
            offerPasteboard();
        }
    });
}

X11Clipboard::~X11Clipboard()
{
    // First no pasteboard change can make a new offer, then the queued tasks lose their target,
    // and last the connection ends with its thread.
    watch_.reset();
    self_.reset();
    connection_.reset();
}

void X11Clipboard::offerPasteboard()
{
    // The count is raised first, so the first offer has number 1 and 0 means none. Types without
    // data are left out; if none remains, the empty offer gives the selection up.
    Connection::Offer offer { ++offers_, pasteboard_.changeCount(), {} };
    for (auto const& type : pasteboard_.types()) {
        if (auto data = pasteboard_.string(type)) {
            offer.data.emplace(type, std::move(*data));
        }
    }
    // Waited for, so that what another application pastes next is this write, whatever it does meanwhile.
    std::promise<void> offered;
    auto done = offered.get_future();
    auto* connection = connection_.get();
    // The promise is captured by reference, which holds only because this function does not return
    // before it is set.
    connection_->post([connection, &offered, offer = std::move(offer)]() mutable {
        connection->offer(std::move(offer));
        offered.set_value();
    });
    done.wait();
}

void X11Clipboard::keepContentsWith(std::vector<std::string> command, std::string displayName)
{
    keeper_ = std::move(command);
    // The display's name becomes the last argument. handOver takes a size above 1 as the sign that
    // there is a command besides that name.
    keeper_.push_back(std::move(displayName));
}

// Runs in the keeper process: takes the selection with the contents it is given, then serves them
// until another application copies or the display is lost. Returns 2 for unreadable or empty
// contents, 1 when it gets no display or no selection, and 0 once its service is over.
int X11Clipboard::keepContents(std::istream& in, std::ostream& ready, std::string const& displayName)
{
    auto data = decodeContents(in);
    if (!data || data->empty()) {
        return 2;
    }
    auto connection = Connection::open(displayName);
    if (!connection) {
        return 1;
    }
    std::promise<void> ended;
    // A new owner and the loss of the display can both end the service, and owners may change
    // repeatedly, while a promise can be set only once.
    std::once_flag once;
    auto const end = [&] { std::call_once(once, [&] { ended.set_value(); }); };
    connection->start({
        [](std::int64_t, std::optional<appkit::ProcessIdentifier>) {},
        [&end](std::uint64_t afterOffer) {
            if (afterOffer > 0) {
                end(); // the owner before this keeper's own offer is the process that started it
            }
        },
        [&end] { end(); },
    });
    std::promise<bool> taken;
    auto* const kept = connection.get();
    connection->post([&taken, kept, contents = std::move(*data)]() mutable {
        kept->offer(Connection::Offer { 1, 0, std::move(contents) });
        // The server is asked whether the selection was really taken, because the process that
        // waits for `ready` gives its contents up to this one.
        taken.set_value(kept->ownedOffer().has_value());
    });
    if (!taken.get_future().get()) {
        return 1;
    }
    // Flushed at once, since startKeeper is waiting for this line with a time limit.
    ready << "ready\n" << std::flush;
    ended.get_future().wait();
    return 0;
}

// Tries the manager, then the keeper. If the manager saved the contents or there was nothing to
// save, the keeper is not started. If neither takes them, the manager's outcome is returned, and
// without a manager the selection is given up first.
X11Clipboard::HandOver X11Clipboard::handOver()
{
    auto const handedOver = askManager();
    if (handedOver != HandOver::noManager && handedOver != HandOver::managerDidNotAnswer) {
        return handedOver;
    }
    auto* connection = connection_.get();
    std::promise<std::optional<std::map<std::string, std::string>>> owned;
    connection_->post([connection, &owned] { owned.set_value(connection->ownedOffer()); });
    auto const contents = owned.get_future().get();
    if (contents && keeper_.size() > 1 && startKeeper(keeper_, *contents)) {
        return HandOver::keptByHelper;
    }
    if (handedOver == HandOver::noManager) {
        std::promise<void> given;
        connection_->post([connection, &given] {
            connection->giveUp();
            given.set_value();
        });
        given.get_future().wait();
    }
    return handedOver;
}

X11Clipboard::HandOver X11Clipboard::askManager()
{
    // Shared with the X thread, which may still set the outcome after the wait below has run out
    // and this function has returned.
    auto outcome = std::make_shared<std::promise<HandOver>>();
    auto handedOver = outcome->get_future();
    auto* connection = connection_.get();
    connection_->post(
        [connection, outcome] { connection->handOver([outcome](HandOver result) { outcome->set_value(result); }); });
    // The X thread ends it within its limit; this bound only covers a thread that no longer runs.
    if (handedOver.wait_for(handOverLimit + std::chrono::seconds(1)) != std::future_status::ready) {
        return HandOver::managerDidNotAnswer;
    }
    return handedOver.get();
}

// Called while the pasteboard takes its contents, and blocks until the X thread has finished the
// reading. All types go into one item, as forms of the same contents; no data gives no item.
std::vector<appkit::PasteboardItem> X11Clipboard::readElsewhere()
{
    // Shared, because the reading may still finish after the wait below has been given up.
    auto result = std::make_shared<std::promise<ClipboardData>>();
    auto read = result->get_future();
    auto* connection = connection_.get();
    connection_->post([connection, result] {
        connection->read([result](ClipboardData data) { result->set_value(std::move(data)); });
    });
    // The X thread ends the reading within its limit; this bound only covers a thread that no longer runs.
    if (read.wait_for(readLimit + std::chrono::seconds(1)) != std::future_status::ready) {
        return {};
    }
    auto const data = read.get();
    if (data.empty()) {
        return {};
    }
    appkit::PasteboardItem item;
    for (auto const& [type, bytes] : data) {
        item.setData(bytes, type);
    }
    return { item };
}

void X11Clipboard::syncForTesting()
{
    // Commands posted before this one have run by the time it returns, but tasks they posted to
    // the main executor may still be waiting there.
    std::promise<void> settled;
    auto done = settled.get_future();
    auto* connection = connection_.get();
    connection_->post([connection, &settled] { connection->whenSettled([&settled] { settled.set_value(); }); });
    done.wait();
}

} // namespace lumora::x11
