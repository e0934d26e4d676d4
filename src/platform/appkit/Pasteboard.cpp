/*
 * Keeps the contents either as items at hand or as a pending read of what another application
 * holds. Readers and writers that add to the contents first turn a pending read into items, while
 * clearing or a new takeover discards it unread. Each change ends in announceChange(), after the
 * contents and the ownership flag are set, so listeners find the new state. Fetch reporters are
 * counted handles through which reads by other applications are signalled.
 */
#include "platform/appkit/Pasteboard.hpp"

#include <algorithm>
#include <utility>

namespace lumora::appkit {

// Replacing a type's data leaves the type at its place in the order; a new type goes last.
bool PasteboardItem::setData(std::string data, std::string type)
{
    if (type.empty()) {
        return false;
    }
    auto const found = std::find_if(entries_.begin(), entries_.end(), [&](auto const& e) { return e.first == type; });
    if (found != entries_.end()) {
        found->second = std::move(data);
    } else {
        entries_.emplace_back(std::move(type), std::move(data));
    }
    return true;
}

// A type that already had data loses it but keeps its place.
void PasteboardItem::addUnreadableType(std::string type)
{
    auto const found = std::find_if(entries_.begin(), entries_.end(), [&](auto const& e) { return e.first == type; });
    if (found != entries_.end()) {
        found->second = std::nullopt;
    } else {
        entries_.emplace_back(std::move(type), std::nullopt);
    }
}

std::vector<std::string> PasteboardItem::types() const
{
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (auto const& [type, data] : entries_) {
        result.push_back(type);
    }
    return result;
}

// Nothing is returned both for a type that is not listed and for one listed without readable data;
// types() tells the two apart.
std::optional<std::string> PasteboardItem::data(std::string const& type) const
{
    auto const found = std::find_if(entries_.begin(), entries_.end(), [&](auto const& e) { return e.first == type; });
    return found == entries_.end() ? std::nullopt : found->second;
}

Pasteboard& Pasteboard::general()
{
    static Pasteboard pasteboard;
    return pasteboard;
}

std::int64_t Pasteboard::changeCount() const { return changeCount_; }

// The count grows before the signal, so a listener that compares counts sees the new one.
void Pasteboard::announceChange()
{
    ++changeCount_;
    changed_.emit();
}

// The pending function is taken out before it is called, so it runs once, even if it asks for the
// contents itself. Const, because readers trigger it; the members it fills are mutable.
void Pasteboard::readPendingContents() const
{
    if (auto read = std::exchange(pendingRead_, nullptr)) {
        items_ = read();
    }
}

std::int64_t Pasteboard::clearContents()
{
    items_.clear();
    pendingRead_ = nullptr;
    ownText_ = true;
    announceChange();
    return changeCount_;
}

// Adds to the contents already there, so a pending read must run first or its items would later
// overwrite this text. The ownership flag stays as it was: text added to another application's
// contents does not count as own until a clear.
bool Pasteboard::setString(std::string text, std::string type)
{
    if (type.empty() || !acceptsStrings_) {
        return false;
    }
    readPendingContents();
    if (items_.empty()) {
        items_.emplace_back();
    }
    items_.front().setData(std::move(text), std::move(type));
    announceChange();
    return true;
}

// Adds to the existing items; call clearContents() first to replace them.
bool Pasteboard::writeObjects(std::vector<PasteboardItem> items)
{
    if (items.empty()) {
        return false;
    }
    readPendingContents();
    std::move(items.begin(), items.end(), std::back_inserter(items_));
    ownText_ = false;
    announceChange();
    return true;
}

// The old items go at once, but `read` waits. A listener that asks for the contents during the
// announcement already triggers it.
void Pasteboard::takeContentsFrom(std::function<std::vector<PasteboardItem>()> read)
{
    items_.clear();
    pendingRead_ = std::move(read);
    ownText_ = false;
    announceChange();
}

std::vector<PasteboardItem> const& Pasteboard::pasteboardItems() const
{
    readPendingContents();
    return items_;
}

std::optional<std::string> Pasteboard::string(std::string const& type) const
{
    readPendingContents();
    return items_.empty() ? std::nullopt : items_.front().data(type);
}

std::vector<std::string> Pasteboard::types() const
{
    readPendingContents();
    return items_.empty() ? std::vector<std::string> {} : items_.front().types();
}

Pasteboard::FetchReporter Pasteboard::reportFetches() { return FetchReporter(*this); }

Pasteboard::FetchReporter::FetchReporter(Pasteboard& pasteboard)
    : pasteboard_(&pasteboard)
{
    ++pasteboard_->fetchReporters_;
}

Pasteboard::FetchReporter::FetchReporter(FetchReporter&& other) noexcept
    : pasteboard_(std::exchange(other.pasteboard_, nullptr))
{
}

// The reporter held so far is released first, so its pasteboard's count drops. Without the
// self-check, assigning a reporter to itself would release it.
Pasteboard::FetchReporter& Pasteboard::FetchReporter::operator=(FetchReporter&& other) noexcept
{
    if (this != &other) {
        release();
        pasteboard_ = std::exchange(other.pasteboard_, nullptr);
    }
    return *this;
}

Pasteboard::FetchReporter::~FetchReporter() { release(); }

// Clearing the pointer makes a second call harmless, and a moved-from reporter, whose pointer is
// null, never lowers the count.
void Pasteboard::FetchReporter::release()
{
    if (pasteboard_) {
        --pasteboard_->fetchReporters_;
        pasteboard_ = nullptr;
    }
}

// A default-constructed, moved-from or released reporter reports nothing.
void Pasteboard::FetchReporter::report(std::int64_t changeCount, std::optional<ProcessIdentifier> reader) const
{
    if (pasteboard_) {
        pasteboard_->fetched_.emit(changeCount, reader);
    }
}

} // namespace lumora::appkit
