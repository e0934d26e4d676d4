/*
 * Runs the open and save panels as awaited tasks over one shared state object, whose form fields
 * the views edit. A run method refuses a second run, fills in the form, opens the window through
 * `show` and suspends in `PanelAnswer`. A button leads to `respond`, which checks the fields and
 * either records why the panel stays open or calls `settle`. Confirming, cancelling, closing the
 * window and stopping the task all meet in `settle`, which ends a run once and posts its task to
 * the main executor. Views and callbacks hold the state weakly, so they do nothing once it is
 * gone.
 */
#include "platform/appkit/PageFilePanels.hpp"

#include <algorithm>
#include <cctype>
#include <coroutine>
#include <stop_token>
#include <system_error>

#include "platform/text/Locale.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Errors.hpp"
#include "runtime/detail/RootState.hpp"

namespace lumora::appkit {

namespace fs = std::filesystem;

namespace {

// Strips white space at both ends and keeps it inside: "  a b.txt " becomes "a b.txt". The
// backward search stops at `begin`, so a text of blanks only gives an empty string instead of
// crossed iterators.
std::string trimmedFileName(std::string const& text)
{
    // The parameter is `unsigned char` because `std::isspace` is undefined for negative values,
    // which the bytes of accented UTF-8 letters can be as plain `char`.
    auto const blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), blank);
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), blank).base();
    return { begin, end };
}

std::string lowercased(std::string text)
{
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Only the file's side is lowercased, so "photo.JPG" is looked up as "jpg" and matches a type that
// lists "jpg". An empty list of types allows any file, even one without an extension.
bool hasAllowedExtension(fs::path const& file, std::vector<ContentType> const& allowedTypes)
{
    if (allowedTypes.empty()) {
        return true;
    }
    auto extension = file.extension().string();
    // The extension still has its dot here, so a size below 2 means no extension or a name ending
    // in a bare dot, as in "name.".
    if (extension.size() < 2) {
        return false;
    }
    extension = lowercased(extension.substr(1));
    return std::any_of(allowedTypes.begin(), allowedTypes.end(), [&](ContentType type) {
        auto const extensions = filenameExtensions(type);
        return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
    });
}

// Joins the extensions of all the types into one list, such as "Types: .png, .jpg"; `first` spans
// both loops so that the comma also falls between two types.
std::string typesLine(std::vector<ContentType> const& allowedTypes)
{
    if (allowedTypes.empty()) {
        return text::sessionWording("Tous les fichiers", "All files");
    }
    std::string line = text::sessionWording("Types : ", "Types: ");
    bool first = true;
    for (auto type : allowedTypes) {
        for (auto const& extension : filenameExtensions(type)) {
            line += (first ? "." : ", .") + extension;
            first = false;
        }
    }
    return line;
}

std::string guillemets(std::string const& text) { return text::sessionWording("« " + text + " »", "“" + text + "”"); }

// Splits at each newline and keeps empty pieces. With `<=`, an empty text gives one empty line and
// "a\n" gives "a" and ""; the loop ends because the last piece moves `start` to one past the size.
// `checkOpenChoice` drops the blanks later.
std::vector<std::string> lines(std::string const& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto const end = std::min(text.find('\n', start), text.size());
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

} // namespace

// The checks run in order and the first failure gives the message. The name is trimmed but the
// folder is taken exactly as typed.
SavePanelCheck checkSaveChoice(
    std::string const& folder, std::string const& name, std::vector<ContentType> const& allowedTypes)
{
    fs::path const directory(folder);
    if (folder.empty() || !directory.is_absolute()) {
        return { std::nullopt,
            text::sessionWording("Le dossier doit être un chemin absolu.", "The folder must be an absolute path.") };
    }
    // With an error code, a folder that can't be queried counts as not existing instead of
    // throwing out of the button's handler.
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        return { std::nullopt,
            text::sessionWording("Le dossier " + guillemets(folder) + " n'existe pas.",
                "The folder " + guillemets(folder) + " does not exist.") };
    }
    auto fileName = trimmedFileName(name);
    if (fileName.empty()) {
        return { std::nullopt, text::sessionWording("Indiquez un nom de fichier.", "Enter a file name.") };
    }
    // Appending a name to a path would let "sub/a" reach another folder, and "/a" would replace
    // the chosen folder altogether.
    if (fileName.find('/') != std::string::npos) {
        return { std::nullopt,
            text::sessionWording("Le nom du fichier ne peut pas contenir « / ».", "The file name cannot hold “/”.") };
    }
    // "." and ".." would normalise to the folder itself or its parent, and system calls end a path
    // at a null character.
    if (fileName == "." || fileName == ".." || fileName.find('\0') != std::string::npos) {
        return { std::nullopt,
            text::sessionWording("Ce nom de fichier n'est pas permis.", "This file name is not allowed.") };
    }
    // The extension is added, not swapped: with "pdf" first, "report" becomes "report.pdf" and
    // "report.txt" becomes "report.txt.pdf". `allowedTypes` can't be empty here, as an empty list
    // accepts every name, but its first type must have at least one extension.
    if (!hasAllowedExtension(fileName, allowedTypes)) {
        fileName += "." + filenameExtensions(allowedTypes.front()).front();
    }
    // Built after the extension is added, so that the folder test looks at the final name.
    // Normalising works on the text alone: "/home/a/../b" with "x.pdf" gives "/home/b/x.pdf".
    auto const target = (directory / fileName).lexically_normal();
    if (fs::is_directory(target, error)) {
        return { std::nullopt,
            text::sessionWording("Un dossier porte déjà le nom " + guillemets(fileName) + ".",
                "A folder is already named " + guillemets(fileName) + ".") };
    }
    return { target, {} };
}

// All or nothing: the first entry that fails returns its message with no paths, so a caller can
// take an empty `problem` as success. Entries keep the order they were given in, and repeated ones
// are kept.
OpenPanelCheck checkOpenChoice(
    std::vector<std::string> const& paths, std::vector<ContentType> const& allowedTypes, bool allowsMultipleSelection)
{
    // Blanks are dropped before counting, so a trailing newline after one path doesn't make it two
    // files.
    std::vector<std::string> given;
    for (auto const& path : paths) {
        if (auto entry = trimmedFileName(path); !entry.empty()) {
            given.push_back(std::move(entry));
        }
    }
    if (given.empty()) {
        return { {}, text::sessionWording("Choisissez un fichier.", "Choose a file.") };
    }
    if (given.size() > 1 && !allowsMultipleSelection) {
        return { {}, text::sessionWording("Choisissez un seul fichier.", "Choose a single file.") };
    }
    OpenPanelCheck check;
    for (auto const& entry : given) {
        fs::path const file(entry);
        std::error_code error;
        if (!file.is_absolute()) {
            return { {},
                text::sessionWording("Le chemin " + guillemets(entry) + " doit être absolu.",
                    "The path " + guillemets(entry) + " must be absolute.") };
        }
        // One query serves both tests below. It follows symbolic links, so a link to a regular
        // file is accepted and a broken link is reported as not existing.
        auto const status = fs::status(file, error);
        if (!fs::exists(status)) {
            return { {},
                text::sessionWording("Le fichier " + guillemets(entry) + " n'existe pas.",
                    "The file " + guillemets(entry) + " does not exist.") };
        }
        if (!fs::is_regular_file(status)) {
            return { {},
                text::sessionWording(
                    guillemets(entry) + " n'est pas un fichier.", guillemets(entry) + " is not a file.") };
        }
        if (!hasAllowedExtension(file, allowedTypes)) {
            return { {},
                text::sessionWording(
                    guillemets(entry) + " n'est pas d'un type autorisé (" + typesLine(allowedTypes) + ").",
                    guillemets(entry) + " is not of an allowed type (" + typesLine(allowedTypes) + ").") };
        }
        check.paths.push_back(file.lexically_normal());
    }
    return check;
}

std::vector<fs::path> matchingFiles(fs::path const& folder, std::vector<ContentType> const& allowedTypes)
{
    std::vector<fs::path> files;
    std::error_code error;
    // Both the constructor and `increment` report through `error`, since a plain `++` would throw.
    // A failure midway ends the loop and keeps the files found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Separate from `error`, so that one entry whose status can't be read is skipped without
        // ending the listing.
        std::error_code statusError;
        if (it->is_regular_file(statusError) && hasAllowedExtension(it->path(), allowedTypes)) {
            files.push_back(it->path());
        }
    }
    // Directory iteration has no defined order, so the offered buttons would otherwise come in an
    // arbitrary one.
    std::sort(files.begin(), files.end());
    return files;
}

namespace {

// One run of a panel: the task waiting for it, and its answer once given.
struct Pending {
    detail::Resumption resumption; // set while the task waits
    std::vector<fs::path> answer; // empty: cancelled by the person
    bool cancelled = false; // the waiting task was cancelled
    // Set by `settle` together with the answer; `await_ready` reads it to avoid suspending for a
    // run that has already ended.
    bool settled = false;
};

} // namespace

// State of the single panel. `PageFilePanels` owns it; views, the awaiter and the stop callback
// hold it weakly. Between calls, a set `pending` means that a run is shown and `window` holds its
// number.
struct PageFilePanels::Shared : ui::Observable {
    Shared(ui::SceneHost& host, WindowRegistry& windows, MainExecutor& main, fs::path home)
        : host(host)
        , windows(windows)
        , main(main)
        , home(std::move(home))
    {
    }

    // The host, the registry and the executor are only referred to, so they must outlive this
    // object.
    ui::SceneHost& host;
    WindowRegistry& windows;
    MainExecutor& main;
    fs::path const home;

    // The form of the panel shown; the request's parts stay fixed while it is open.
    bool saving = false;
    std::string title;
    std::string prompt; // an open panel's confirm button
    std::vector<ContentType> allowedTypes;
    bool allowsMultipleSelection = false;
    fs::path openFolder;
    std::vector<fs::path> offeredFiles;
    ui::Published<std::string> folder { *this };
    ui::Published<std::string> name { *this };
    // The open panel's text, one path per line; `lines` splits it when the person confirms.
    ui::Published<std::string> paths { *this };
    // Why the last confirmation was refused; empty when there is nothing to show.
    ui::Published<std::string> problem { *this };

    std::optional<WindowNumber> window;
    // Compared by identity in `settle`, so a late cancellation of an earlier run can't close a
    // newer panel.
    std::shared_ptr<Pending> pending;
    ui::Connection closedWatch;

    // Call it after the form's fields are set. `pending` is stored before the window opens because
    // the view's body is empty without it. The caller's copy keeps the run alive after `settle`
    // clears the member.
    std::shared_ptr<Pending> show()
    {
        problem = std::string();
        pending = std::make_shared<Pending>();
        window = host.openWindow(PageFilePanels::sceneIdentifier);
        return pending;
    }

    // A click that comes after the run has ended finds no `pending` and does nothing. A failed
    // check only sets `problem`, leaving the run waiting so the person can correct the form.
    void respond(bool confirmed)
    {
        if (!pending) {
            return;
        }
        if (!confirmed) {
            settle(pending, {}, false);
        } else if (saving) {
            auto const check = checkSaveChoice(*folder, *name, allowedTypes);
            if (check.path) {
                settle(pending, { *check.path }, false);
            } else {
                problem = check.problem;
            }
        } else {
            auto const check = checkOpenChoice(lines(*paths), allowedTypes, allowsMultipleSelection);
            if (check.problem.empty()) {
                settle(pending, check.paths, false);
            } else {
                problem = check.problem;
            }
        }
    }

    // With a single selection the file replaces the text. With several it goes on a new line
    // unless already there: "/a/x.png" then "/a/y.png" gives two lines, and offering either again
    // changes nothing.
    void offer(fs::path const& file)
    {
        if (!allowsMultipleSelection || trimmedFileName(*paths).empty()) {
            paths = file.string();
        } else {
            auto const existing = lines(*paths);
            if (std::find(existing.begin(), existing.end(), file.string()) == existing.end()) {
                paths = *paths + "\n" + file.string();
            }
        }
    }

    // Ends the run `which` (when it is still the one shown): closes the panel and resumes its task at the next turn.
    void settle(std::shared_ptr<Pending> which, std::vector<fs::path> answer, bool cancelled)
    {
        // Null comes from a stop callback whose run is gone; a different pointer means the run was
        // already settled. Either way the first ending wins.
        if (!which || which != pending) {
            return;
        }
        // `which` is a copy, so clearing the member doesn't destroy the run being ended.
        pending.reset();
        which->answer = std::move(answer);
        which->cancelled = cancelled;
        which->settled = true;
        // `window` is emptied before closing, so the `closedWatch` handler no longer matches this
        // number and doesn't treat the close as a cancel by the person.
        if (auto const shown = std::exchange(window, std::nullopt); shown && windows.isOpen(*shown)) {
            windows.close(*shown);
        }
        // Empty when the run ends before its task suspends. Posting, instead of resuming here,
        // lets the button or window handler that called this finish before the task's code runs.
        if (which->resumption) {
            main.post(std::move(which->resumption).intoFunction());
        }
    }
};

namespace {

using Shared = PageFilePanels::Shared;

// Waits for the person's answer; a cancelled task closes the panel from the main executor.
class PanelAnswer {
public:
    PanelAnswer(std::shared_ptr<Shared> const& shared, std::shared_ptr<Pending> pending)
        : shared_(shared)
        , pending_(std::move(pending))
    {
    }

    // True if the run ended between `show` and the await, for example because its window was
    // closed at once.
    bool await_ready() const noexcept { return pending_->settled; }

    // Returning false resumes the task at once, so `await_resume` runs and throws for a task that
    // was stopped before it could wait.
    template <detail::ChainPromise P>
    bool await_suspend(std::coroutine_handle<P> self)
    {
        auto const token = self.promise().token();
        if (token.stop_requested()) {
            // Set here as well because `settle` returns early, without touching the flag, for a
            // run that is no longer shown.
            pending_->cancelled = true;
            shared_.lock()->settle(pending_, {}, true);
            return false;
        }
        // Stored before the callback is registered, so that whatever ends the run finds a task to
        // resume. If the stop comes just before registration, `stop_callback` calls `OnStop` in
        // its constructor, which is fine because that only posts.
        pending_->resumption = detail::Resumption::of(self);
        onStop_.emplace(token, OnStop { shared_, pending_, &shared_.lock()->main });
        return true;
    }

    // Separates the two kinds of cancel: a stopped task throws, while a person's cancel returns an
    // empty list. It reads only `pending_`, so the shared state may be gone by now.
    std::vector<fs::path> await_resume() const
    {
        if (pending_->cancelled) {
            throw CancelledError {};
        }
        return pending_->answer;
    }

private:
    // Runs on whichever thread cancels; only posts.
    struct OnStop {
        // Weak, so a message that arrives after the panel or the run is gone finds nothing to end.
        std::weak_ptr<Shared> shared;
        std::weak_ptr<Pending> pending;
        // A plain pointer, so the executor must outlive the registered callback.
        MainExecutor* main;
        void operator()() const noexcept
        {
            main->post([shared = shared, pending = pending] {
                if (auto s = shared.lock()) {
                    s->settle(pending.lock(), {}, true);
                }
            });
        }
    };

    std::weak_ptr<Shared> shared_;
    // Strong, because `settle` drops the shared reference before the task reads its answer.
    std::shared_ptr<Pending> pending_;
    // Optional because it is registered only when the task suspends, and built in place because a
    // `stop_callback` can't be moved. Its destruction with the awaiter unregisters it.
    std::optional<std::stop_callback<OnStop>> onStop_;
};

// Two-way link to the field that `member` selects. Once the state is gone it reads as an empty
// string and writes are dropped.
ui::Binding<std::string> field(std::weak_ptr<Shared> const& weak, ui::Published<std::string> Shared::*member)
{
    return ui::Binding<std::string>(
        [weak, member] {
            auto const shared = weak.lock();
            return shared ? ((*shared).*member).get() : std::string();
        },
        [weak, member](std::string value) {
            if (auto const shared = weak.lock()) {
                ((*shared).*member).set(std::move(value));
            }
        });
}

std::function<void()> responding(std::weak_ptr<Shared> const& weak, bool confirmed)
{
    return [weak, confirmed] {
        if (auto const shared = weak.lock()) {
            shared->respond(confirmed);
        }
    };
}

ui::View answerButtons(std::weak_ptr<Shared> const& weak, std::string const& confirmTitle)
{
    return ui::row(
        { ui::spacer(), ui::button(text::sessionWording("Annuler", "Cancel"), responding(weak, false)).cancelAction(),
            ui::button(confirmTitle, responding(weak, true)).defaultAction() });
}

ui::View problemLine(Shared const& shared)
{
    auto const& problem = *shared.problem;
    if (problem.empty()) {
        return ui::emptyView();
    }
    return ui::text(problem).id("problem").foreground(ui::Color::rgb(0.85, 0.2, 0.2));
}

ui::View saveForm(std::shared_ptr<Shared> const& shared)
{
    // Bindings and handlers get only this weak pointer; a strong one would let a stored view keep
    // the state alive.
    std::weak_ptr<Shared> const weak = shared;
    return ui::column(
        { ui::text(shared->title).font(ui::Font::forStyle(ui::TextStyle::headline)),
            ui::textField(text::sessionWording("Dossier", "Folder"), field(weak, &Shared::folder)).id("folder"),
            ui::textField(text::sessionWording("Nom", "Name"), field(weak, &Shared::name)).id("name"),
            ui::text(typesLine(shared->allowedTypes)).id("types"), problemLine(*shared),
            answerButtons(weak, text::sessionWording("Enregistrer", "Save")) },
        ui::HAlign::leading)
        .padding(16);
}

ui::View openForm(std::shared_ptr<Shared> const& shared)
{
    std::weak_ptr<Shared> const weak = shared;
    std::vector<ui::View> offered;
    // The files all come from one folder, so their names are unique and can serve as ids, such as
    // "file:a.png".
    for (auto const& file : shared->offeredFiles) {
        offered.push_back(ui::button(file.filename().string(), [weak, file] {
            if (auto const s = weak.lock()) {
                s->offer(file);
            }
        }).id("file:" + file.filename().string()));
    }
    auto pathField = shared->allowsMultipleSelection
        ? ui::textEditor(field(weak, &Shared::paths))
              .accessibilityLabel(
                  text::sessionWording("Chemins des fichiers, un par ligne", "File paths, one per line"))
        : ui::textField(text::sessionWording("Chemin du fichier", "File path"), field(weak, &Shared::paths));
    return ui::column(
        { ui::text(shared->title).font(ui::Font::forStyle(ui::TextStyle::headline)),
            ui::text(text::sessionWording("Dossier : ", "Folder: ") + shared->openFolder.string()).id("folder"),
            ui::scroll(ui::column(std::move(offered), ui::HAlign::leading, 2)).frame(std::nullopt, 140),
            pathField.id("path"), ui::text(typesLine(shared->allowedTypes)).id("types"), problemLine(*shared),
            answerButtons(weak, shared->prompt) },
        ui::HAlign::leading)
        .padding(16);
}

// The panel's content: the form of the panel shown.
struct FilePanelView {
    std::weak_ptr<Shared> shared;

    // The scene stays registered between runs, so its body must also cope with no run being shown.
    ui::View body() const
    {
        auto const s = shared.lock();
        if (!s || !s->pending) {
            return ui::emptyView();
        }
        return s->saving ? saveForm(s) : openForm(s);
    }
};

} // namespace

PageFilePanels::PageFilePanels(ui::SceneHost& host, WindowRegistry& windows, MainExecutor& main, fs::path homeDirectory)
    : shared_(std::make_shared<Shared>(host, windows, main, std::move(homeDirectory)))
{
    host.addPanel({ sceneIdentifier, text::sessionWording("Fichier", "File"), FilePanelView { shared_ }, { 520, 340 },
        true, false });
    // The raw pointer avoids a cycle: the state holds this connection, so a strong capture would
    // keep the state alive for good.
    shared_->closedWatch = windows.windowClosed().connect([shared = shared_.get()](WindowNumber number) {
        // Closing the panel's window is a cancel.
        if (shared->window == number) {
            // The window is already closed, so its number is cleared first and `settle` doesn't
            // close it again.
            shared->window.reset();
            shared->settle(shared->pending, {}, false);
        }
    });
}

PageFilePanels::~PageFilePanels()
{
    // Disconnected first; otherwise closing the window below would settle the run with an empty
    // answer instead of ending the task as cancelled.
    shared_->closedWatch.reset();
    if (shared_->window && shared_->windows.isOpen(*shared_->window)) {
        shared_->windows.close(*shared_->window);
    }
    if (auto const pending = std::exchange(shared_->pending, nullptr)) {
        // Dropping the resumption unrun ends the waiting task as cancelled.
        auto const dropped = std::move(pending->resumption);
    }
}

std::optional<WindowNumber> PageFilePanels::panelWindow() const { return shared_->window; }

Task<std::optional<fs::path>> PageFilePanels::runSavePanel(SavePanelRequest request)
{
    shared_->main.assertCurrent();
    // A set `pending` implies a window, which is why `window` is dereferenced without a test.
    // Returning before any field is written leaves the open panel's form untouched.
    if (shared_->pending) {
        shared_->windows.makeKeyAndOrderFront(*shared_->window);
        co_return std::nullopt;
    }
    shared_->saving = true;
    shared_->title
        = request.title.empty() ? text::sessionWording("Enregistrer un fichier", "Save a file") : request.title;
    shared_->allowedTypes = request.allowedContentTypes;
    shared_->folder = (request.directory ? *request.directory : shared_->home).string();
    shared_->name = request.nameFieldValue;
    // A confirmed save holds exactly one path, so an empty answer can only be a cancel. Nothing
    // after the await uses `this`, as the panels object may be destroyed between the answer and
    // the turn that resumes the task.
    auto const answer = co_await PanelAnswer(shared_, shared_->show());
    co_return answer.empty() ? std::nullopt : std::optional(answer.front());
}

Task<std::vector<fs::path>> PageFilePanels::runOpenPanel(OpenPanelRequest request)
{
    shared_->main.assertCurrent();
    if (shared_->pending) {
        shared_->windows.makeKeyAndOrderFront(*shared_->window);
        co_return std::vector<fs::path> {};
    }
    shared_->saving = false;
    shared_->title = request.title.empty() ? text::sessionWording("Ouvrir un fichier", "Open a file") : request.title;
    shared_->prompt = request.prompt.empty() ? text::sessionWording("Ouvrir", "Open") : request.prompt;
    shared_->allowedTypes = request.allowedContentTypes;
    shared_->allowsMultipleSelection = request.allowsMultipleSelection;
    shared_->openFolder = request.directory ? *request.directory : shared_->home;
    // Needs the folder and types set just above. The list is read once here, so files that appear
    // while the panel is open aren't offered.
    shared_->offeredFiles = matchingFiles(shared_->openFolder, shared_->allowedTypes);
    // Clears what an earlier run left, so old paths can't be confirmed by accident.
    shared_->paths = std::string();
    co_return co_await PanelAnswer(shared_, shared_->show());
}

} // namespace lumora::appkit
