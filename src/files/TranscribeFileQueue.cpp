/*
 * Keeps the list of files to transcribe and moves each item from waiting to running, then to done
 * or failed. A caller adds paths, takes the next file, reports its progress and ends it with a
 * text or a reason. Files go one at a time: startNext gives nothing until the running item has
 * ended or been removed. Items are found by path, and a report for a path no longer in the list
 * changes nothing.
 */
#include "files/TranscribeFileQueue.hpp"

#include <algorithm>
#include <cmath>

#include "ui/components/ComponentText.hpp"

namespace lumora {

std::string displayText(TranscribeFileItem::État const& état)
{
    if (std::holds_alternative<TranscribeFileItem::enAttente>(état)) {
        return componentText("state.file.pending");
    }
    if (auto const* running = std::get_if<TranscribeFileItem::enCours>(&état)) {
        // Rounded to the nearest whole number: 0.456 shows 46 %, and 0.996 already shows 100 %
        // while the file is still running.
        return "En cours — " + std::to_string(static_cast<long>(std::round(running->progression * 100))) + " %";
    }
    if (std::holds_alternative<TranscribeFileItem::terminé>(état)) {
        return componentText("state.file.done");
    }
    return std::get<TranscribeFileItem::échec>(état).motif;
}

std::string const& cancelledStateText()
{
    static std::string const text = componentText("state.file.cancelled");
    return text;
}

std::vector<std::filesystem::path> TranscribeFileQueue::add(std::vector<std::filesystem::path> const& urls)
{
    std::vector<std::filesystem::path> added;
    for (auto const& url : urls) {
        // The lookup also sees items appended earlier in this loop, which is what drops repeats
        // within `urls`. A done or failed file still counts as present, so it has to be removed
        // before it can be queued again.
        if (item(url)) {
            continue;
        }
        éléments.push_back({ url, url.filename().string(), TranscribeFileItem::enAttente {} });
        added.push_back(url);
    }
    return added;
}

std::optional<TranscribeFileItem> TranscribeFileQueue::startNext()
{
    auto const running
        = [](TranscribeFileItem const& item) { return std::holds_alternative<TranscribeFileItem::enCours>(item.état); };
    if (std::any_of(éléments.begin(), éléments.end(), running)) {
        return std::nullopt;
    }
    for (auto& item : éléments) {
        if (std::holds_alternative<TranscribeFileItem::enAttente>(item.état)) {
            item.état = TranscribeFileItem::enCours { 0 };
            // The caller gets a copy; later progress shows only in the list.
            return item;
        }
    }
    return std::nullopt;
}

void TranscribeFileQueue::updateProgress(double progression, std::filesystem::path const& url)
{
    for (auto& item : éléments) {
        // Ended items are skipped so that a late progress report cannot set a cancelled file
        // running again, which would block startNext.
        if (item.url != url || std::holds_alternative<TranscribeFileItem::terminé>(item.état)
            || std::holds_alternative<TranscribeFileItem::échec>(item.état)) {
            continue;
        }
        item.état = TranscribeFileItem::enCours { std::clamp(progression, 0.0, 1.0) };
        return;
    }
}

void TranscribeFileQueue::markDone(std::filesystem::path const& url, std::string text)
{
    for (auto& item : éléments) {
        if (item.url == url) {
            item.état = TranscribeFileItem::terminé { std::move(text) };
            return;
        }
    }
}

void TranscribeFileQueue::markFailed(std::filesystem::path const& url, std::string reason)
{
    for (auto& item : éléments) {
        if (item.url == url) {
            item.état = TranscribeFileItem::échec { std::move(reason) };
            return;
        }
    }
}

void TranscribeFileQueue::cancelPending()
{
    for (auto& item : éléments) {
        if (item.isPending()) {
            // The running item fails too, so startNext can hand out a file added afterwards.
            item.état = TranscribeFileItem::échec { cancelledStateText() };
        }
    }
}

void TranscribeFileQueue::remove(std::filesystem::path const& url)
{
    std::erase_if(éléments, [&url](TranscribeFileItem const& item) { return item.url == url; });
}

// The pointer leads into the vector: use it before the next add or remove, which may move or
// destroy the item.
TranscribeFileItem const* TranscribeFileQueue::item(std::filesystem::path const& url) const
{
    auto const found = std::find_if(
        éléments.begin(), éléments.end(), [&url](TranscribeFileItem const& item) { return item.url == url; });
    return found == éléments.end() ? nullptr : &*found;
}

} // namespace lumora
