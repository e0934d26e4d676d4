#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/RunningApplication.hpp"
#include "platform/ui/Signal.hpp"

namespace lumora::appkit {

// Pasteboard types, named by their uniform type identifiers.
inline constexpr char const* plainTextType = "public.utf8-plain-text";
inline constexpr char const* rtfType = "public.rtf";
inline constexpr char const* htmlType = "public.html";

// One pasteboard item: its types in the order they were set, each with its data. A type may be listed without
// readable data (an application promised it and no longer answers); asking for it gives nothing.
class PasteboardItem {
public:
    // Replaces the type's data in place, or appends the type. False for an empty type.
    bool setData(std::string data, std::string type);
    bool setString(std::string text, std::string type = plainTextType) { return setData(std::move(text), type); }
    // Lists `type` with no data that can be read.
    void addUnreadableType(std::string type);

    std::vector<std::string> types() const;
    std::optional<std::string> data(std::string const& type) const;

    friend bool operator==(PasteboardItem const&, PasteboardItem const&) = default;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> entries_;
};

// The application's pasteboard: items of typed data and a change count that grows with every change, so a
// reader can tell whether anyone wrote since it last looked. Main thread only (its signal is single-threaded).
//
// The general pasteboard of this process is also shown to the person using the local page (the page offers
// what was last copied); other applications do not see it.
class Pasteboard {
public:
    Pasteboard() = default;
    Pasteboard(Pasteboard const&) = delete;
    Pasteboard& operator=(Pasteboard const&) = delete;

    static Pasteboard& general();

    std::int64_t changeCount() const;
    // Empties the pasteboard; returns the new change count.
    std::int64_t clearContents();
    // Writes `data` as `type` into the first item (created when there is none). False, and nothing changes, for an
    // empty type or while strings are refused.
    bool setString(std::string text, std::string type = plainTextType);
    bool setData(std::string data, std::string type) { return setString(std::move(data), std::move(type)); }
    // Appends the items, in order, as one change. False, and nothing changes, for no items.
    bool writeObjects(std::vector<PasteboardItem> items);
    // Another application now holds the contents: a change, whose items `read` gives the first time anything asks
    // for them (once), so that nothing another application copied is read unless this process needs it.
    void takeContentsFrom(std::function<std::vector<PasteboardItem>()> read);
    // Whether the contents are only text this process wrote (setString since the last clear), not what another
    // application holds or what was written back from a snapshot of it: only such text may be shown.
    bool holdsOwnText() const { return ownText_; }

    // The first item's data of `type`, when there is one and it can be read.
    std::optional<std::string> string(std::string const& type = plainTextType) const;
    // The first item's types, in the order they were set.
    std::vector<std::string> types() const;
    std::vector<PasteboardItem> const& pasteboardItems() const;

    // Test double: while false, every string or data written through setString is refused.
    void setAcceptsStrings(bool accepts) { acceptsStrings_ = accepts; }

    // After each change.
    ui::Signal<>& changed() { return changed_; }

    // Held by whoever serves the contents to other applications and can tell when one of them has read them (a
    // desktop clipboard, the simulated applications' paste). Must not outlive the pasteboard.
    class FetchReporter {
    public:
        FetchReporter() = default;
        FetchReporter(FetchReporter&& other) noexcept;
        FetchReporter& operator=(FetchReporter&& other) noexcept;
        FetchReporter(FetchReporter const&) = delete;
        FetchReporter& operator=(FetchReporter const&) = delete;
        ~FetchReporter();

        // Another application has read the contents of that change count; `reader`: its process, when known.
        void report(std::int64_t changeCount, std::optional<ProcessIdentifier> reader) const;

    private:
        friend class Pasteboard;
        explicit FetchReporter(Pasteboard& pasteboard);
        void release();

        Pasteboard* pasteboard_ = nullptr;
    };
    [[nodiscard]] FetchReporter reportFetches();
    // Whether reads by other applications are reported: while a reporter is held.
    bool reportsFetches() const { return fetchReporters_ > 0; }
    // After another application has read the contents: their change count, and the reading process when the
    // reporter could tell.
    ui::Signal<std::int64_t, std::optional<ProcessIdentifier>>& fetched() { return fetched_; }

private:
    void announceChange();
    void readPendingContents() const;

    mutable std::vector<PasteboardItem> items_;
    mutable std::function<std::vector<PasteboardItem>()> pendingRead_; // another application's contents, unread
    bool ownText_ = true;
    std::int64_t changeCount_ = 0;
    bool acceptsStrings_ = true;
    ui::Signal<> changed_;
    int fetchReporters_ = 0;
    ui::Signal<std::int64_t, std::optional<ProcessIdentifier>> fetched_;
};

} // namespace lumora::appkit
