/*
 * Follows the applications of an X11 desktop and acts on them. Connection makes the X requests on
 * its own thread and describes windows as WindowFacts; X11Workspace turns these into one shared
 * X11Application per process on the main thread. Queries and requests go from main to the X thread
 * and wait, while activation notices are posted the other way, so the X thread does not wait for
 * main. Applications reach the workspace through a shared cell that is emptied when the workspace
 * goes.
 */
#include "platform/x11/X11Workspace.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <set>
#include <vector>

#include "platform/appkit/ApplicationBundle.hpp"
#include "platform/appkit/RunningApplication.hpp"
#include "platform/x11/detail/DisplayThread.hpp"
#include "runtime/Executor.hpp"

extern char** environ;

namespace lumora::x11 {

using appkit::ApplicationActivationPolicy;
using appkit::ProcessIdentifier;

namespace {

constexpr char const* ownBundleIdentifier = "com.orvalin.desktop";

std::string thisHostName()
{
    // One zeroed byte is kept back, so the name ends in a null even when it fills the buffer. A
    // failure gives an empty name, which isLocal matches with nothing.
    char name[HOST_NAME_MAX + 1] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

// An address has a scheme; anything else (an option among them) never reaches the opener.
bool hasScheme(std::string const& address)
{
    // "mailto:x" passes: the colon is at 6 and the characters before it are letters. ":x" fails on
    // the empty scheme, "-a:x" on its first character and "a b:x" on the space.
    auto const colon = address.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0]))) {
        return false;
    }
    return std::all_of(address.begin(), address.begin() + std::ptrdiff_t(colon),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
}

} // namespace

// What one window said of its application at the time of asking. It is a plain value, so it can be
// copied from the X thread to main.
struct X11Workspace::WindowFacts {
    unsigned long window = 0;
    ProcessIdentifier pid = 0;
    std::string instanceName;
    std::string className;
    ApplicationActivationPolicy policy = ApplicationActivationPolicy::regular;
    bool local = false; // its WM_CLIENT_MACHINE is this host
};

// An application of the X11 desktop; its requests go through the workspace while it exists.
class X11Application final : public appkit::RunningApplication {
public:
    // Set once at construction and not refreshed when the windows change their hints later.
    struct Identity {
        ProcessIdentifier pid = 0;
        std::optional<std::string> bundleIdentifier;
        std::optional<std::string> name;
        ApplicationActivationPolicy policy = ApplicationActivationPolicy::regular;
        bool local = false;
        bool own = false;
    };

    X11Application(std::shared_ptr<X11Workspace*> workspace, Identity identity)
        : workspace_(std::move(workspace))
        , identity_(std::move(identity))
    {
        // A process identifier from another host would name some unrelated process here. This
        // process gets no descriptor either, so its isTerminated and terminate both return false.
        if (identity_.local && !identity_.own) {
            // The descriptor stays with this one process: if the number is reused later, signals
            // and polls do not go to the newcomer.
            pidfd_ = int(::syscall(SYS_pidfd_open, identity_.pid, 0));
            // ESRCH means that the process had already ended. After another failure, such as a
            // kernel without this call, the application counts as running but cannot be
            // terminated.
            endedAtStart_ = pidfd_ < 0 && errno == ESRCH;
        }
    }
    ~X11Application() override
    {
        if (pidfd_ >= 0) {
            ::close(pidfd_);
        }
    }
    // A copy would close the same descriptor a second time.
    X11Application(X11Application const&) = delete;
    X11Application& operator=(X11Application const&) = delete;

    ProcessIdentifier processIdentifier() const override { return identity_.pid; }
    std::optional<std::string> bundleIdentifier() const override { return identity_.bundleIdentifier; }
    std::optional<std::string> localizedName() const override { return identity_.name; }
    // The desktop entry of its window class stands for the bundle.
    std::optional<std::filesystem::path> bundleURL() const override
    {
        if (!identity_.bundleIdentifier) {
            return std::nullopt;
        }
        return appkit::findDesktopEntry(*identity_.bundleIdentifier, appkit::desktopDataFolders());
    }
    ApplicationActivationPolicy activationPolicy() const override { return identity_.policy; }

    bool isTerminated() const override
    {
        if (endedAtStart_) {
            return true;
        }
        // A process descriptor becomes readable when the process ends, reaped or not.
        pollfd ended { pidfd_, POLLIN, 0 };
        // The zero timeout makes this a test, not a wait. Without a descriptor the end cannot be
        // seen, and the answer is false.
        return pidfd_ >= 0 && ::poll(&ended, 1, 0) == 1;
    }

    // True means that the signal was sent, not that the process has ended; it may handle SIGTERM
    // and take its time. Without a descriptor nothing is sent.
    bool terminate() override
    {
        return pidfd_ >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0) == 0;
    }

    // The pointer in the cell is null once the workspace is destroyed, so an application that
    // outlives it returns false here and in activate.
    bool hide() override { return !identity_.own && *workspace_ && (*workspace_)->requestHide(identity_.pid); }
    bool activate() override
    {
        return !identity_.own && !isTerminated() && *workspace_ && (*workspace_)->requestActivation(identity_.pid);
    }

private:
    std::shared_ptr<X11Workspace*> workspace_;
    Identity identity_;
    int pidfd_ = -1;
    bool endedAtStart_ = false;
};

// The display and the thread that reads it.
class X11Workspace::Connection {
public:
    static std::unique_ptr<Connection> open(std::string const& name)
    {
        // Comes before the first request: a window may vanish between two requests, and Xlib's
        // default handler ends the process on such an error.
        installXErrorHandler();
        Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (display == nullptr) {
            return nullptr;
        }
        auto thread = DisplayThread::create(display);
        if (!thread) {
            // No Connection owns the display yet, so it is closed here.
            XCloseDisplay(display);
            return nullptr;
        }
        return std::unique_ptr<Connection>(new Connection(display, std::move(thread)));
    }

    ~Connection()
    {
        // The thread has to stop first, because it uses the display that is closed next. A dead
        // display is left unclosed.
        thread_->stop();
        if (!thread_->isDead()) {
            XCloseDisplay(display_);
        }
    }

    // `activated` is called on the X thread for each change of the active window to another application's.
    void start(std::function<void(WindowFacts const&)> activated)
    {
        // Stored before the thread starts, because events read there call it.
        activated_ = std::move(activated);
        thread_->start({ [this] { readEvents(); }, nullptr, nullptr });
        // Records who is in front now, so that a later event naming the same process gives no
        // notice.
        thread_->run([this] {
            auto const front = frontmost();
            activePid_ = front ? front->pid : 0;
        });
    }

    template <class F>
    auto run(F f) -> decltype(f())
    {
        return thread_->run(std::move(f));
    }

    // --- X thread
    std::optional<WindowFacts> frontmost()
    {
        if (thread_->isDead()) {
            return std::nullopt;
        }
        // A missing property and an empty one differ. Missing means that no window manager keeps
        // it, so the input focus decides; a value of None means that no application is in front.
        auto const active = longs(root_, activeWindow_, XA_WINDOW);
        if (!active) {
            return inputFocusOwner();
        }
        return !active->empty() && active->front() != None ? facts(active->front()) : std::nullopt;
    }

    // Windows without a usable process identifier or class are left out. A process with three
    // windows appears three times, so callers that want processes must drop the repeats.
    std::vector<WindowFacts> clients()
    {
        std::vector<WindowFacts> found;
        if (thread_->isDead()) {
            return found;
        }
        auto windows = longs(root_, clientList_, XA_WINDOW);
        if (!windows) {
            windows = rootChildren();
        }
        for (auto window : *windows) {
            if (auto known = facts(window)) {
                found.push_back(std::move(*known));
            }
        }
        return found;
    }

    bool activate(ProcessIdentifier pid)
    {
        // With several windows, the first in the client list is the one activated.
        auto const window = windowOf(pid);
        if (!window) {
            return false;
        }
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = *window;
        message.xclient.message_type = activeWindow_;
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2; // asked on the person's behalf, as a pager or task bar asks
        message.xclient.data.l[1] = CurrentTime;
        // The message goes to the root window with the masks a window manager listens on. The
        // result tells that it was sent; the window manager may still decline.
        Status const sent
            = XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XSync(display_, False);
        return sent != 0;
    }

    bool hide(ProcessIdentifier pid)
    {
        bool any = false;
        for (auto const& client : clients()) {
            if (client.pid == pid) {
                // The request stands before "|| any" so that it is made for each window. The other
                // way round, the first success would skip the rest and leave the process's other
                // windows showing.
                any = XIconifyWindow(display_, client.window, DefaultScreen(display_)) != 0 || any;
            }
        }
        XSync(display_, False);
        return any;
    }

    void drain()
    {
        if (!thread_->isDead()) {
            // The round trip brings the events the server has already sent into Xlib's queue,
            // where readEvents finds them.
            XSync(display_, False);
            readEvents();
        }
    }

private:
    Connection(Display* display, std::unique_ptr<DisplayThread> thread)
        : display_(display)
        , root_(DefaultRootWindow(display))
        , thread_(std::move(thread))
        , hostName_(thisHostName())
    {
        // False creates an atom that does not exist yet, so the names work even when no window
        // manager has used them.
        activeWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        clientList_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
        state_ = XInternAtom(display_, "_NET_WM_STATE", False);
        skipTaskbar_ = XInternAtom(display_, "_NET_WM_STATE_SKIP_TASKBAR", False);
        windowType_ = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
        dockType_ = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        // Without this mask the server would report no property changes on the root window, and
        // activations would go unnoticed.
        XSelectInput(display_, root_, PropertyChangeMask);
        XSync(display_, False);
    }

    void readEvents()
    {
        // XNextEvent blocks on an empty queue, hence the test each time round. The loop goes on
        // until the queue is empty, as replies to other requests may have brought in events too.
        while (!thread_->isDead() && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == PropertyNotify && event.xproperty.window == root_
                && event.xproperty.atom == activeWindow_) {
                activeWindowChanged();
            }
        }
    }

    // Compares processes, not windows: moving between two windows of process 100 gives no notice,
    // going from 100 to 200 gives one. When nobody is in front the record becomes 0 without a
    // notice, so a return to 200 after that is reported again.
    void activeWindowChanged()
    {
        auto const front = frontmost();
        ProcessIdentifier const pid = front ? front->pid : 0;
        if (pid != activePid_ && front) {
            activated_(*front);
        }
        activePid_ = pid;
    }

    // A window property of 32-bit items; nothing when the window lacks it or has gone.
    std::optional<std::vector<unsigned long>> longs(Window window, Atom property, Atom type)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* bytes = nullptr;
        // Cleared first, so that an error found below belongs to this request and not to an
        // earlier one.
        lastXError() = Success;
        int const status = XGetWindowProperty(
            display_, window, property, 0, LONG_MAX / 4, False, type, &actualType, &format, &count, &after, &bytes);
        std::optional<std::vector<unsigned long>> values;
        // A property that is missing or of another type still returns Success, so the type and
        // format are tested too.
        if (status == Success && lastXError() == Success && actualType == type && format == 32) {
            // Xlib hands 32-bit items over as longs.
            auto const* items = reinterpret_cast<unsigned long const*>(bytes);
            // A property with no items gives an empty vector, which callers tell apart from
            // nothing.
            values.emplace(items, items + count);
        }
        // Xlib may hand over memory even when the values were refused, so it is freed on both
        // paths.
        if (bytes) {
            XFree(bytes);
        }
        return values;
    }

    // Without a window manager nobody keeps the active window: the application in front is the one whose window has
    // the keyboard focus, or the window under the pointer when the focus follows it.
    std::optional<WindowFacts> inputFocusOwner()
    {
        Window focus = None;
        int revertTo = 0;
        XGetInputFocus(display_, &focus, &revertTo);
        // Here the focus follows the pointer. The query replaces it with the root's child under
        // the pointer, or None over the bare root, which ends the search below.
        if (focus == PointerRoot) {
            Window rootReturn = None;
            int x = 0, y = 0, windowX = 0, windowY = 0;
            unsigned buttons = 0;
            XQueryPointer(display_, root_, &rootReturn, &focus, &x, &y, &windowX, &windowY, &buttons);
        }
        // The focus may sit on a window inside the application's top-level window, which carries the hints.
        for (Window at = focus; at != None && at != PointerRoot && at != root_;) {
            // Climbs from the focused window towards the root and takes the first window that
            // names its application.
            if (auto known = facts(at)) {
                return known;
            }
            Window rootReturn = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            lastXError() = Success;
            // A window may go away during the climb; the search then ends with nothing.
            if (!XQueryTree(display_, at, &rootReturn, &parent, &children, &count) || lastXError() != Success) {
                break;
            }
            if (children) {
                XFree(children);
            }
            at = parent;
        }
        return std::nullopt;
    }

    std::optional<std::vector<unsigned long>> rootChildren()
    {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) {
            return std::nullopt;
        }
        std::vector<unsigned long> windows(children, children + count);
        if (children) {
            XFree(children);
        }
        return windows;
    }

    // Needs both a process identifier and a class; a window with just one of them gives nothing.
    std::optional<WindowFacts> facts(Window window)
    {
        auto const pid = longs(window, pidAtom_, XA_CARDINAL);
        XClassHint hint { nullptr, nullptr };
        lastXError() = Success;
        bool const classed = XGetClassHint(display_, window, &hint) != 0 && lastXError() == Success;
        std::optional<WindowFacts> found;
        // The property is whatever the client wrote. Zero and values above INT_MAX are refused
        // before the conversion to a process identifier.
        if (pid && !pid->empty() && pid->front() > 0 && pid->front() <= INT_MAX && classed) {
            found = WindowFacts { window, ProcessIdentifier(pid->front()), hint.res_name ? hint.res_name : "",
                hint.res_class ? hint.res_class : "", policyOf(window), isLocal(window) };
        }
        // The two strings are allocated separately and are freed whether or not the window was
        // accepted.
        if (hint.res_name) {
            XFree(hint.res_name);
        }
        if (hint.res_class) {
            XFree(hint.res_class);
        }
        return found;
    }

    ApplicationActivationPolicy policyOf(Window window)
    {
        auto const has = [](std::optional<std::vector<unsigned long>> const& atoms, Atom atom) {
            return atoms && std::find(atoms->begin(), atoms->end(), atom) != atoms->end();
        };
        // One matching hint is enough for an accessory. A window with neither property is regular,
        // since a missing list contains nothing.
        return has(longs(window, state_, XA_ATOM), skipTaskbar_) || has(longs(window, windowType_, XA_ATOM), dockType_)
            ? ApplicationActivationPolicy::accessory
            : ApplicationActivationPolicy::regular;
    }

    // The names must be equal to the letter: "desk" and "desk.lan" count as different hosts. A
    // window that does not name its host is not local, so its process gets no descriptor and
    // cannot be terminated.
    bool isLocal(Window window)
    {
        XTextProperty machine {};
        lastXError() = Success;
        if (!XGetWMClientMachine(display_, window, &machine) || lastXError() != Success) {
            return false;
        }
        std::string const host(reinterpret_cast<char const*>(machine.value), machine.nitems);
        XFree(machine.value);
        // Without the first test, an empty property would match a host name that could not be
        // read.
        return !hostName_.empty() && host == hostName_;
    }

    std::optional<Window> windowOf(ProcessIdentifier pid)
    {
        for (auto const& client : clients()) {
            if (client.pid == pid) {
                return client.window;
            }
        }
        return std::nullopt;
    }

    Display* display_;
    Window root_;
    std::unique_ptr<DisplayThread> thread_;
    std::string const hostName_;
    Atom activeWindow_ = None, clientList_ = None, pidAtom_ = None, state_ = None, skipTaskbar_ = None,
         windowType_ = None, dockType_ = None;

    // X thread only.
    std::function<void(WindowFacts const&)> activated_;
    // The process last seen in front, or 0 for none.
    ProcessIdentifier activePid_ = 0;
};

std::unique_ptr<X11Workspace> X11Workspace::open(Executor& main, std::string const& displayName)
{
    auto connection = Connection::open(displayName);
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<X11Workspace>(new X11Workspace(main, std::move(connection)));
}

X11Workspace::X11Workspace(Executor& main, std::unique_ptr<Connection> connection)
    : main_(main)
    , connection_(std::move(connection))
    , self_(std::make_shared<X11Workspace*>(this))
{
    // Marked as own, so it opens no descriptor and refuses to hide or activate.
    own_ = std::make_shared<X11Application>(self_,
        X11Application::Identity { ProcessIdentifier(::getpid()), ownBundleIdentifier, "Orvalin",
            ApplicationActivationPolicy::regular, true, true });
    std::weak_ptr<X11Workspace*> weak = self_;
    Executor* mainExecutor = &main_;
    // This runs on the X thread, so it touches no member and just posts. The facts are copied into
    // the task because the reference ends with the call.
    connection_->start([weak, mainExecutor](WindowFacts const& facts) {
        mainExecutor->post([weak, facts] {
            // Both tests are needed. Applications held elsewhere keep the cell alive after the
            // workspace has gone, so the lock can succeed while the pointer inside is null.
            if (auto self = weak.lock(); self && *self) {
                (*self)->notify(facts);
            }
        });
    });
}

X11Workspace::~X11Workspace()
{
    *self_ = nullptr;
    connection_.reset(); // joins the X thread before the members it posts for go away
}

void X11Workspace::syncForTesting()
{
    connection_->run([this] { connection_->drain(); });
}

std::shared_ptr<X11Application> X11Workspace::application(WindowFacts const& facts) const
{
    if (facts.pid == own_->processIdentifier()) {
        return own_;
    }
    // An ended process is not reused: its number may now belong to a new one, which gets its own
    // object. The lookup adds an empty entry for an unknown number, filled below.
    if (auto known = applications_[facts.pid].lock(); known && !known->isTerminated()) {
        return known;
    }
    auto made = std::make_shared<X11Application>(self_,
        X11Application::Identity { facts.pid, facts.className, facts.instanceName, facts.policy, facts.local, false });
    applications_[facts.pid] = made;
    // Entries of applications nobody holds any more go.
    std::erase_if(applications_, [](auto const& entry) { return entry.second.expired(); });
    return made;
}

std::shared_ptr<appkit::RunningApplication> X11Workspace::currentApplication() const { return own_; }

std::shared_ptr<appkit::RunningApplication> X11Workspace::frontmostApplication() const
{
    auto const front = connection_->run([this] { return connection_->frontmost(); });
    if (!front) {
        return nullptr;
    }
    // Called after run has returned, since the map of applications belongs to the main thread.
    return application(*front);
}

std::vector<std::shared_ptr<appkit::RunningApplication>> X11Workspace::runningApplications(
    std::string_view bundleIdentifier) const
{
    auto const clients = connection_->run([this] { return connection_->clients(); });
    std::vector<std::shared_ptr<appkit::RunningApplication>> found;
    std::set<ProcessIdentifier> seen;
    for (auto const& client : clients) {
        // The class is tested first, so a process is marked as seen only by a matching window. If
        // its first window has another class and its second matches, it is still found.
        if (client.className != bundleIdentifier || !seen.insert(client.pid).second) {
            continue;
        }
        if (std::shared_ptr<appkit::RunningApplication> running = application(client); !running->isTerminated()) {
            found.push_back(std::move(running));
        }
    }
    return found;
}

appkit::Workspace::ObserverToken X11Workspace::addActivationObserver(ActivationObserver observer)
{
    // Tokens count upwards and are not reused, so an old token cannot remove a newer observer.
    ObserverToken const token = nextToken_++;
    observers_[token] = std::move(observer);
    return token;
}

void X11Workspace::removeObserver(ObserverToken token) { observers_.erase(token); }

void X11Workspace::notify(WindowFacts const& facts)
{
    std::shared_ptr<appkit::RunningApplication> const activated = application(facts);
    // An observer may remove observers: walk a snapshot of the tokens.
    std::vector<ObserverToken> tokens;
    for (auto const& [token, observer] : observers_) {
        tokens.push_back(token);
    }
    for (ObserverToken token : tokens) {
        // Looked up again because an earlier observer may have removed this one. Observers added
        // during the walk wait for the next notice.
        auto found = observers_.find(token);
        if (found != observers_.end()) {
            // Copied, so that an observer that removes itself does not destroy the function that
            // is running.
            auto observer = found->second;
            observer(activated);
        }
    }
}

// Blocks the main thread until the X thread has made the request.
bool X11Workspace::requestActivation(ProcessIdentifier pid)
{
    return connection_->run([this, pid] { return connection_->activate(pid); });
}

bool X11Workspace::requestHide(ProcessIdentifier pid)
{
    return connection_->run([this, pid] { return connection_->hide(pid); });
}

// The address is the script's first parameter and not part of its text, so the shell does not
// interpret quotes or spaces in it. True means that the opener was started, not that it managed to
// open the address.
bool X11Workspace::openURL(std::string const& address)
{
    if (!hasScheme(address)) {
        return false;
    }
    // The shell leaves the opener running in the background and ends at once, so nothing is left to reap.
    char const* arguments[]
        = { "sh", "-c", "command -v xdg-open >/dev/null || exit 127; xdg-open \"$1\" >/dev/null 2>&1 </dev/null &",
              "sh", address.c_str(), nullptr };
    pid_t child = 0;
    if (::posix_spawnp(&child, "sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0) {
        return false;
    }
    int status = 0;
    // A signal may interrupt the wait, which is then taken up again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // The script exits with 127 when xdg-open is not installed, which gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace lumora::x11
