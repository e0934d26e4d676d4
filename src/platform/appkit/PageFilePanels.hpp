#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/FilePanels.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::ui {
class SceneHost;
}

namespace lumora::appkit {

// What the person filled in a panel, checked: the answer, or the reason the panel stays open.
struct SavePanelCheck {
    std::optional<std::filesystem::path> path;
    std::string problem;
};
struct OpenPanelCheck {
    std::vector<std::filesystem::path> paths;
    std::string problem;
};

// A save answer: an absolute, existing folder and a plain file name (no "/", not "." or ".."), not naming a folder.
// With allowed types, a name without one of their extensions gets the first type's extension added.
SavePanelCheck checkSaveChoice(
    std::string const& folder, std::string const& name, std::vector<ContentType> const& allowedTypes);
// An open answer: absolute paths of existing regular files with an extension of an allowed type (any file when
// no type is given), exactly one unless several are allowed. Blank lines are ignored.
OpenPanelCheck checkOpenChoice(
    std::vector<std::string> const& paths, std::vector<ContentType> const& allowedTypes, bool allowsMultipleSelection);
// Regular files of `folder` that an open panel of these types offers, sorted by name; an unreadable folder has none.
std::vector<std::filesystem::path> matchingFiles(
    std::filesystem::path const& folder, std::vector<ContentType> const& allowedTypes);

// Open and save panels shown on the local page: one panel scene of the scene host, which the person fills in and
// answers with "Enregistrer", "Ouvrir" or "Annuler" (closing the panel's window cancels too). The waiting task
// resumes on the main executor at the turn after the answer; cancelling it closes the panel.
//
// One panel at a time, as a modal panel would be: a run while a panel is open is refused, answering at once as
// cancelled, and the open panel is brought to the front. Main thread only.
class PageFilePanels final : public FilePanels {
public:
    static constexpr char const* sceneIdentifier = "file-panel";

    // Adds the panel scene to `host` (UiError(invalidScene) when its identifier is taken). Panels without a directory
    // of their own start in `homeDirectory`.
    PageFilePanels(
        ui::SceneHost& host, WindowRegistry& windows, MainExecutor& main, std::filesystem::path homeDirectory);
    // A panel still open is closed and its task ends as cancelled.
    ~PageFilePanels() override;
    PageFilePanels(PageFilePanels const&) = delete;
    PageFilePanels& operator=(PageFilePanels const&) = delete;

    Task<std::optional<std::filesystem::path>> runSavePanel(SavePanelRequest request) override;
    Task<std::vector<std::filesystem::path>> runOpenPanel(OpenPanelRequest request) override;

    // The window of the panel being shown, if any.
    std::optional<WindowNumber> panelWindow() const;

    struct Shared; // the shown panel's form and its waiting task, shared with the panel's views

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace lumora::appkit
