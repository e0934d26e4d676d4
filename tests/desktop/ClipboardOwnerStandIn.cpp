/*
 * Serves a set of clipboard targets to other clients and reads targets back from whichever client
 * owns the CLIPBOARD. Serving happens on one thread, which alone uses display_, offered_ and
 * owned_ once it runs; public calls that need these queue a command through runOnThread() and wait
 * for it. paste() instead uses the second connection, reader_, so the caller can wait for an
 * answer while the thread goes on serving. A SAVE_TARGETS request joins the two: the serving
 * thread itself pastes each listed target, then becomes the owner with the result.
 */
#include "desktop/ClipboardOwnerStandIn.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <vector>

namespace lumora::test {

ClipboardOwnerStandIn::ClipboardOwnerStandIn(std::string const& display)
    : display_(XOpenDisplay(display.c_str()))
    , reader_(XOpenDisplay(display.c_str()))
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The two connections and the descriptor are checked together, so the cleanup has to skip a
    // connection that did not open.
    if (display_ == nullptr || reader_ == nullptr || wakeFd_ < 0) {
        for (auto* opened : { display_, reader_ }) {
            if (opened) {
                XCloseDisplay(opened);
            }
        }
        throw std::runtime_error("the clipboard owner stand-in cannot open display " + display);
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    readerWindow_ = XCreateSimpleWindow(reader_, DefaultRootWindow(reader_), 0, 0, 1, 1, 0, 0, 0);
    // Atoms are numbered by the server, not by connection, so clipboard_ interned here also serves
    // paste() on reader_.
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targetsAtom_ = XInternAtom(display_, "TARGETS", False);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    saveTargets_ = XInternAtom(display_, "SAVE_TARGETS", False);
    XSync(display_, False);
    XSync(reader_, False);
    thread_ = std::jthread([this](std::stop_token const& stop) { run(stop); });
}

ClipboardOwnerStandIn::~ClipboardOwnerStandIn()
{
    // The thread is joined before anything is closed, since its loop still polls wakeFd_ and may
    // be using either connection.
    thread_.request_stop();
    std::uint64_t const one = 1;
    [[maybe_unused]] auto const written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    XDestroyWindow(reader_, readerWindow_);
    XCloseDisplay(reader_);
    ::close(wakeFd_);
}

void ClipboardOwnerStandIn::runOnThread(std::function<void()> command)
{
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(mutex_);
        // Capturing by reference works because this call does not return before set_value(). It
        // must not be called on the serving thread, which would then wait for itself.
        commands_.push_back([&] {
            command();
            done.set_value();
        });
    }
    std::uint64_t const one = 1;
    [[maybe_unused]] auto const written = ::write(wakeFd_, &one, sizeof one);
    finished.wait();
}

void ClipboardOwnerStandIn::copy(Targets targets)
{
    {
        // Cleared before the new offer is announced, so a client that reads at once on the change
        // of owner is counted.
        std::lock_guard lock(mutex_);
        reads_.clear();
    }
    runOnThread([this, targets = std::move(targets)]() mutable {
        offered_ = std::move(targets);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XSync(display_, False);
        // XSetSelectionOwner reports no refusal, so the server is asked who the owner is now.
        owned_ = XGetSelectionOwner(display_, clipboard_) == window_;
    });
}

int ClipboardOwnerStandIn::reads(std::string const& target)
{
    runOnThread([this] { XSync(display_, False); }); // every request sent so far has been served
    std::lock_guard lock(mutex_);
    auto const found = reads_.find(target);
    // A target nobody asked for gives 0, and find() adds no entry for it.
    return found == reads_.end() ? 0 : found->second;
}

void ClipboardOwnerStandIn::actAsClipboardManager()
{
    runOnThread([this] {
        XSetSelectionOwner(display_, manager_, window_, CurrentTime);
        XSync(display_, False);
    });
}

bool ClipboardOwnerStandIn::ownsClipboard()
{
    bool owns = false;
    runOnThread([this, &owns] {
        XSync(display_, False);
        // Asks the server rather than owned_, which changes only when the thread gets to handle
        // the SelectionClear event.
        owns = XGetSelectionOwner(display_, clipboard_) == window_;
    });
    return owns;
}

std::optional<std::string> ClipboardOwnerStandIn::paste(std::string const& target)
{
    Atom const property = XInternAtom(reader_, "OWNER_STAND_IN_PASTE", False);
    Atom const wanted = XInternAtom(reader_, target.c_str(), False);
    XConvertSelection(reader_, clipboard_, wanted, property, readerWindow_, CurrentTime);
    XFlush(reader_);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    XEvent event;
    while (true) {
        if (XCheckTypedWindowEvent(reader_, readerWindow_, SelectionNotify, &event)) {
            // An answer for another target can be left over from an earlier paste that timed out;
            // it is dropped and the wait goes on.
            if (event.xselection.target == wanted) {
                break;
            }
            continue;
        }
        auto const left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is worked out anew each round, so unrelated events do not extend the
        // 5 s. It is cut to whole milliseconds: 0.6 ms left counts as 0 and ends the wait.
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd readable { ConnectionNumber(reader_), POLLIN, 0 };
        ::poll(&readable, 1, int(left.count()));
    }
    if (event.xselection.property == None) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    std::optional<std::string> pasted;
    // Any type is accepted but only 8-bit data. An atom list such as the TARGETS answer in
    // handle() has format 32 and so gives nothing, while an empty 8-bit property gives an empty
    // string.
    if (XGetWindowProperty(reader_, readerWindow_, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
            &count, &after, &bytes)
            == Success
        && format == 8) {
        pasted = std::string(reinterpret_cast<char const*>(bytes), count);
    }
    if (bytes) {
        XFree(bytes);
    }
    return pasted;
}

void ClipboardOwnerStandIn::run(std::stop_token const& stop)
{
    while (!stop.stop_requested()) {
        std::deque<std::function<void()>> commands;
        {
            std::lock_guard lock(mutex_);
            // Swapped out so that the commands run without mutex_, which callers need in order to
            // queue more.
            commands.swap(commands_);
        }
        for (auto& command : commands) {
            command();
        }
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
        // A command queued after the swap has also written to wakeFd_, so this poll returns at
        // once and the next round runs it.
        pollfd ready[] = { { ConnectionNumber(display_), POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
        ::poll(ready, 2, -1);
        std::uint64_t drained = 0;
        // One read resets the counter however many writes came: three writes of 1 are read as 3.
        // The descriptor does not block, so the read also returns when only the X connection woke
        // the loop.
        [[maybe_unused]] auto const read = ::read(wakeFd_, &drained, sizeof drained);
    }
}

void ClipboardOwnerStandIn::handle(XEvent& event)
{
    if (event.type == SelectionClear) {
        owned_ = false;
        return;
    }
    if (event.type != SelectionRequest) {
        return;
    }
    // Saves are answered in saveTargets() and do not enter the read counts.
    if (event.xselectionrequest.selection == manager_ && event.xselectionrequest.target == saveTargets_) {
        saveTargets(event);
        return;
    }
    auto const& request = event.xselectionrequest;
    XSelectionEvent reply {};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    // None tells the requestor it was refused; only the two branches that store data replace it.
    reply.property = None;
    reply.time = request.time;
    // Older clients may name no property; by the X selection convention the target's atom then
    // serves as its name.
    Atom const property = request.property == None ? request.target : request.property;
    char* name = XGetAtomName(display_, request.target);
    std::string const target = name ? name : "";
    if (name) {
        XFree(name);
    }
    {
        std::lock_guard lock(mutex_);
        // Counted before the offer is looked at, so a request that ends in a refusal counts too.
        ++reads_[target];
    }
    if (owned_ && request.target == targetsAtom_) {
        // TARGETS lists itself first: an offer of two targets gives three atoms. Xlib takes format
        // 32 data as an array of longs, which is what Atom is, even where a long has 64 bits.
        std::vector<Atom> targets { targetsAtom_ };
        for (auto const& [offered, data] : offered_) {
            targets.push_back(XInternAtom(display_, offered.c_str(), False));
        }
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char const*>(targets.data()), int(targets.size()));
        reply.property = property;
    } else if (auto const found = offered_.find(target); owned_ && found != offered_.end()) {
        XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
            reinterpret_cast<unsigned char const*>(found->second.data()), int(found->second.size()));
        reply.property = property;
    }
    // Sent after the property is written, because the requestor reads it as soon as it is
    // notified.
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

// Reads the targets the requestor lists (each whole, on the reading client), then owns the CLIPBOARD with them and
// answers.
void ClipboardOwnerStandIn::saveTargets(XEvent& event)
{
    auto const& request = event.xselectionrequest;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    Targets saved;
    // The list of targets lies in a property on the requestor's own window; False leaves it there.
    if (request.property != None
        && XGetWindowProperty(reader_, request.requestor, request.property, 0, LONG_MAX / 4, False, XA_ATOM, &type,
               &format, &count, &after, &bytes)
            == Success
        && format == 32) {
        auto const* atoms = reinterpret_cast<Atom const*>(bytes);
        for (unsigned long at = 0; at < count; ++at) {
            char* name = XGetAtomName(reader_, atoms[at]);
            if (name) {
                // Blocks the serving thread for up to 5 s per target; one that is refused or
                // unanswered is left out of the save.
                if (auto data = paste(name)) {
                    saved.emplace(name, std::move(*data));
                }
                XFree(name);
            }
        }
    }
    if (bytes) {
        XFree(bytes);
    }
    offered_ = std::move(saved);
    // Ownership is taken only after the last paste, which needs the previous owner to answer.
    // Earlier, the requests would come to this very thread while it waits.
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    owned_ = true;
    XSelectionEvent reply {};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = request.property;
    reply.time = request.time;
    // Goes out after the ownership request on the same connection, so the server handles that
    // first and a requestor that quits on this answer leaves the new owner in place.
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
}

} // namespace lumora::test
