/*
 * Shows the transcription queue as a page: an action line, a feedback message and one row per
 * file, or an invitation to pick files when there are none. The page is built from a snapshot of
 * the model by transcribeFileView, and its buttons call back into the model's file operations. The
 * view changes nothing itself, so a new state becomes visible only when the page is built again.
 * The closures hold copies of what they need instead of a reference to the page value.
 */
#include "ui/pages/files/TranscribeFileView.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "app/LumoraModel.hpp"
#include "files/FileTranscriptionState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/OperationFeedback.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/pages/files/TranscribeFileRow.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

// The callbacks are copied into the two builders, which therefore do not depend on the page
// reference after this function returns.
ui::View actionLine(TranscribeFileView const& page)
{
    bool const idle = !page.hasPendingWork();
    auto const onPick = page.onPick;
    auto const onStart = page.onStart;
    auto const onCancel = page.onCancel;
    return AdaptiveActionLine {
        [onPick] {
            return ui::button(componentText("file.action.pick"), onPick)
                .buttonStyle(ui::ButtonStyle::prominent)
                .tint(DesignSystem::accent.resolved())
                .id("files-pick");
        },
        [onStart, onCancel, idle] {
            return ui::row(
                {
                    ui::button(componentText("file.action.start"), onStart)
                        .help(componentText("file.action.startHint"))
                        .disabled(idle)
                        .id("files-start"),
                    ui::button(componentText("file.action.cancel"), onCancel)
                        .help(componentText("file.action.cancelHint"))
                        .disabled(idle)
                        .id("files-cancel"),
                },
                ui::VAlign::center, 10);
        },
    };
}

// The empty state offers the same pick action as the button above it.
ui::View fileList(TranscribeFileView const& page)
{
    if (page.éléments.empty()) {
        return InlineEmpty { "doc.badge.plus", componentText("file.empty.title"), componentText("file.empty.hint"),
            componentText("file.action.pick"), page.onPick };
    }
    // The three closures below share one unchanging list, so an index always means the same file
    // in each of them, and copying a closure does not copy the items.
    auto const items = std::make_shared<std::vector<TranscribeFileItem> const>(page.éléments);
    auto const onRemove = page.onRemove;
    auto const onCopy = page.onCopy;
    auto const onExport = page.onExport;
    // Rows are known by their file, so a row follows its file when others leave; the id gives the row back without
    // asking every row for its own.
    return ui::lazyColumn(
        items->size(), [items](std::size_t i) { return "file:" + (*items)[i].url.string(); },
        [items](std::string const& id) -> std::optional<std::size_t> {
            // An id without the prefix was not made by this list and has no row.
            if (!id.starts_with("file:")) {
                return std::nullopt;
            }
            // Five is the length of "file:", so "file:/a/b.wav" leaves "/a/b.wav" to compare with
            // the stored paths. Changing the prefix means changing this number and the id builder
            // as well.
            auto const url = std::string_view(id).substr(5);
            for (std::size_t i = 0; i < items->size(); ++i) {
                // The first match wins, so the lookup relies on a path appearing once in the
                // queue; a second entry with the same path would have the same id.
                if ((*items)[i].url.native() == url) {
                    return i;
                }
            }
            return std::nullopt;
        },
        [items, onRemove, onCopy, onExport](std::size_t i) {
            // Each action keeps its own copy of the item, so it names this file even if positions
            // in the queue have shifted by the time it is pressed.
            auto const& item = (*items)[i];
            return ui::View(TranscribeFileRow { item, [onRemove, item] { onRemove(item); },
                [onCopy, item] { onCopy(item); }, [onExport, item] { onExport(item); } });
        },
        ui::HAlign::leading, 10);
}

} // namespace

// An empty queue has no pending work, so start and cancel are disabled there too.
bool TranscribeFileView::hasPendingWork() const
{
    return std::any_of(
        éléments.begin(), éléments.end(), [](TranscribeFileItem const& item) { return item.isPending(); });
}

ui::View TranscribeFileView::body() const
{
    auto const content
        = ui::column({ actionLine(*this), ui::View(OperationFeedback { message }), fileList(*this).id("files-list") },
            ui::HAlign::leading, 14);
    return ProductPage { componentText("nav.section.transcribeFile"), componentText("file.panel.subtitle"),
        "waveform.badge.magnifyingglass", ui::emptyView(),
        Panel { componentText("file.queue.title"), componentText("file.queue.subtitle"), ui::emptyView(), content } };
}

// Items and message are copied, but the actions keep a reference to the model's file operations,
// so the model must outlive the page.
TranscribeFileView transcribeFileView(LumoraModel& model)
{
    auto& files = model.fileTranscription();
    // The values are matched to the members by position. Several callbacks have the same type, so
    // swapping start with cancel, or copy with export, would still compile.
    return TranscribeFileView {
        files.transcribeQueue->éléments,
        *model.operationMessage,
        [&files] { files.enqueueTranscriptionFiles(); },
        [&files](TranscribeFileItem const& item) { files.removeTranscribeFileItem(item); },
        [&files] { files.startFileTranscription(); },
        [&files] { files.cancelFileTranscription(); },
        [&files](TranscribeFileItem const& item) { files.copyTranscribeFileText(item); },
        [&files](TranscribeFileItem const& item) { files.saveFileTranscript(item); },
    };
}

} // namespace lumora
