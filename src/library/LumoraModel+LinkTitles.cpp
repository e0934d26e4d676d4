// Rewrites the web addresses of a history entry as their page titles. Main actor.
#include "app/LumoraModel.hpp"

#include <algorithm>

#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryState.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ResumeOn.hpp"

namespace lumora {

Task<void> LibraryState::fetchLinkTitles(UUID transcriptID, LinkLoad load)
{
    co_await resumeOn(model_.mainExecutor());
    auto findEntry = [&] {
        auto const& entries = *history;
        return std::find_if(
            entries.begin(), entries.end(), [&](Transcript const& entry) { return entry.id == transcriptID; });
    };
    auto entry = findEntry();
    if (entry == history->end() || !LinkTitleFetcher::containsLink(entry->text)) {
        co_return;
    }
    auto const original = entry->text;
    std::string const progress = localizedText("library.linkTitles.fetching", uiLanguageCode());
    model_.operationMessage = progress;
    auto expanded = co_await LinkTitleFetcher::expandLinks(original, std::move(load));
    co_await resumeOn(model_.mainExecutor());
    auto const index = static_cast<std::size_t>(findEntry() - history->begin());
    // Deleted meanwhile: the deletion's own message has replaced the progress message.
    if (index == history->size()) {
        co_return;
    }
    // Edited meanwhile: left alone, so an edit made during the fetch is never overwritten; the progress message goes
    // unless a newer message has replaced it.
    if ((*history)[index].text != original) {
        if (*model_.operationMessage == progress) {
            model_.operationMessage = std::nullopt;
        }
        co_return;
    }
    if (expanded == original) {
        model_.operationMessage = localizedText("library.linkTitles.none", uiLanguageCode());
        co_return;
    }
    auto entries = *history;
    entries[index].text = std::move(expanded);
    history = std::move(entries);
    saveLibrary();
    model_.operationMessage = localizedText("library.linkTitles.added", uiLanguageCode());
}

} // namespace lumora
