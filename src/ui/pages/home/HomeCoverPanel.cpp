/*
 * Draws the card under the demo cover: a short list of transcripts beside a bar chart of words per
 * day. Transcripts, usage figures and the copy callback arrive as fields; the bodies only format
 * them, taking the current time from the model's executor clock and the zone from the system. The
 * row and chart texts come from static helpers that receive their dates, zone and counts as
 * arguments. Dates pass through wrappers that catch std::exception and fall back to English or
 * UTC, so an unusable locale or zone id changes the wording instead of stopping the render.
 */
#include "ui/pages/home/HomeCoverPanel.hpp"

#include <algorithm>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/CharacterPrefix.hpp"
#include "platform/text/LocalCalendar.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/home/HomeCoverDemo.hpp"
#include "ui/pages/home/HomeInstrument.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {

namespace {

std::string coverPanelText(char const* key) { return localizedText(key, uiLanguageCode()); }

// Compares with six ASCII characters instead of calling std::isspace, whose answer depends on the
// C locale and which is undefined for negative char values, as the bytes of UTF-8 text can be.
bool isCoverBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Whitespace and line breaks at both ends, the Unicode ones included (no-break, line and paragraph separators).
std::string coverTrimmed(std::string const& text)
{
    // In UTF-8 these are sequences of two or three bytes, so they are matched whole; removing
    // single bytes could cut another character in half.
    static constexpr std::string_view kWide[] = { "\u00A0", "\u2028", "\u2029", "\u202F", "\u3000", "\u0085" };
    // Returns the byte length of the wide blank found at the chosen end, or 0 for none, so one
    // result is both the test and the number of bytes to remove.
    auto const wideAt = [&](std::string_view s, bool front) -> std::size_t {
        for (auto const w : kWide) {
            if (front ? s.starts_with(w) : s.ends_with(w))
                return w.size();
        }
        return 0;
    };
    std::string_view s(text);
    // One blank goes per pass, so mixed runs are eaten too: a tab, a no-break space and a space
    // before a word take three passes of 1, 2 and 1 bytes. The empty check must come before
    // front(), which is undefined on an empty view. Text made only of blanks is used up here, and
    // the second loop then stops at once.
    for (;;) {
        if (!s.empty() && isCoverBlank(s.front()))
            s.remove_prefix(1);
        else if (auto const n = wideAt(s, true))
            s.remove_prefix(n);
        else
            break;
    }
    for (;;) {
        if (!s.empty() && isCoverBlank(s.back()))
            s.remove_suffix(1);
        else if (auto const n = wideAt(s, false))
            s.remove_suffix(n);
        else
            break;
    }
    // The view points into the caller's string, so the result is copied out.
    return std::string(s);
}

// A failure over either the locale or the zone replaces both: the same skeleton is then formatted
// in en-US and UTC.
std::string coverFormatted(std::string const& locale, char const* skeleton, std::string const& zone, Date date)
{
    try {
        return text::LocalizedDateFormatter::createFromSkeleton(locale, skeleton, zone).format(date);
    } catch (std::exception const&) {
        return text::LocalizedDateFormatter::createFromSkeleton("en-US", skeleton, "UTC").format(date);
    }
}

// With the UTC fallback, days begin at midnight UTC, which can move a late or early transcript to
// a neighbouring day.
text::LocalCalendar coverCalendarIn(std::string const& zone)
{
    try {
        return text::LocalCalendar::create(zone);
    } catch (std::exception const&) {
        return text::LocalCalendar::create("UTC");
    }
}

ui::View coverRecentRow(Transcript const& transcript, std::function<void(Transcript const&)> const& copy, Date now,
    ActivityCalendar const& calendar)
{
    auto const muted = DesignSystem::secondaryText.resolved();
    auto const tileShape = ui::Shape::rounded(9, true);
    auto const tile = ui::symbol("doc.text")
                          .font(ui::Font::system(13))
                          .foreground(muted)
                          .frame(30, 30)
                          .background(muted.opacity(0.1), tileShape)
                          .clip(tileShape);
    // Both texts are held to one line, so a long dictation is cut at its end instead of making its
    // row taller than the others.
    auto const texts = ui::column({ ui::text(HomeCoverRecent::rowTitle(transcript))
                                          .font(ui::Font::system(13, ui::FontWeight::medium))
                                          .foreground(DesignSystem::primary.resolved())
                                          .lineLimit(1)
                                          .truncation(ui::Truncation::tail),
                                      ui::text(HomeCoverRecent::rowDetail(transcript, now, calendar))
                                          .font(ui::Font::system(11))
                                          .foreground(muted)
                                          .lineLimit(1) },
        ui::HAlign::leading, 3);
    auto const copyTitle = coverPanelText("action.button.copy");
    // The dots mean nothing when read aloud, so the menu is labelled with the title of its one
    // item.
    auto const menu = ui::menu("…",
        { ui::button(copyTitle,
            [copy, transcript] {
                // Calling an empty std::function throws, so without a callback the item does
                // nothing.
                if (copy)
                    copy(transcript);
            }) })
                          .buttonStyle(ui::ButtonStyle::borderless)
                          .font(ui::Font::system(12, ui::FontWeight::semibold))
                          .foreground(muted)
                          .frame(26, 22)
                          .hitArea(ui::Shape::rectangle())
                          .accessibilityLabel(copyTitle);
    auto const shape = ui::Shape::rounded(12, true);
    ui::Frame full;
    full.maxWidth = ui::kInfinity;
    // The id is built from the transcript's own id, not its position, so it stays with the entry
    // when a newer one moves it down.
    return ui::row({ tile, texts, ui::spacer(8), menu }, ui::VAlign::center, 12)
        .padding(ui::EdgeInsets { 9, 12, 9, 12 })
        .frame(full)
        .background(DesignSystem::insetFill.resolved(), shape)
        .clip(shape)
        .innerStroke(shape, DesignSystem::hairline.resolved().opacity(0.5), 0.5)
        .id("home-cover-recent-" + transcript.id.uuidString());
}

} // namespace

// Blank transcripts share their wording with the empty list in body(), so changing that catalogue
// entry alters both.
std::string HomeCoverRecent::rowTitle(Transcript const& transcript)
{
    auto title = coverTrimmed(transcript.text);
    return title.empty() ? coverPanelText("home.cover.recent.empty") : title;
}

std::string HomeCoverRecent::rowDetail(Transcript const& transcript, Date now, ActivityCalendar const& calendar)
{
    auto const days = coverCalendarIn(calendar.timeZoneId);
    auto const day = days.startOfDay(transcript.date);
    // Days are compared by their start, not by elapsed time: 23:50 and 00:10 are twenty minutes
    // apart but fall on different days. Testing day first keeps two missing results, which would
    // compare equal, from counting as today.
    bool const today = day && day == days.startOfDay(now);
    auto const dayPart = today ? coverPanelText("history.day.today")
                               : coverFormatted(calendar.localeId, "dMMM", calendar.timeZoneId, transcript.date);
    std::string timePart;
    // The time uses a style instead of a skeleton, so it needs its own fallback; a failure here
    // leaves the day part as already formatted.
    try {
        timePart = text::LocalizedDateFormatter::create(
            calendar.localeId, text::DateStyle::none, text::DateStyle::shortStyle, calendar.timeZoneId)
                       .format(transcript.date);
    } catch (std::exception const&) {
        timePart = coverFormatted("en-US", "jmm", "UTC", transcript.date);
    }
    auto const words = replacingPlaceholders(coverPanelText("home.cover.words"),
        { { "count", std::to_string(HomeInstrument::wordCount(transcript.text)) } });
    return dayPart + " · " + timePart + " · " + words;
}

std::string HomeCoverWeeklyUsage::weekdayLabel(Date date, std::string const& language, std::string const& zone)
{
    auto name = coverFormatted(language, "EEE", zone, date);
    // Some languages abbreviate with a full stop, as French does in "lun.", which becomes "Lun".
    // The stops go first so that the character upper-cased below is a letter and not a leading
    // stop.
    while (!name.empty() && name.front() == '.')
        name.erase(0, 1);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    // The first character may take several bytes, and its upper-case form may differ in length, so
    // the remainder is cut by the size of the original prefix. Casing follows the language because
    // rules differ: Turkish turns i into a dotted capital.
    auto const first = library::characterPrefix(name, 1);
    return text::uppercased(first, language) + name.substr(first.size());
}

// Scales linearly to 76 at the peak, with a floor of 8 so that a day with few words still stands
// above the stub of 3 for an empty day. With a peak of 400, 100 words give 19, while 20 words give
// 3.8 and are raised to 8.
double HomeCoverWeeklyUsage::barHeight(std::int64_t words, std::int64_t peakWords)
{
    if (words <= 0)
        return 3;
    // Keeps the divisor at 1 or more, so a peak of zero cannot cause a division by zero.
    auto const peak = static_cast<double>(std::max<std::int64_t>(peakWords, 1));
    return std::max(8.0, 76.0 * static_cast<double>(words) / peak);
}

std::string HomeCoverWeeklyUsage::countLabel(std::int64_t words) { return words >= 1 ? std::to_string(words) : " "; }

ui::View HomeCoverRecent::body() const
{
    auto const model = ui::environmentObject<LumoraModel>();
    // Read once before the loop, so all rows judge "today" against the same moment.
    auto const now = model->mainExecutor().clock().now();
    auto const calendar = ActivityCalendar::system();
    std::vector<ui::View> items { ui::text(coverPanelText("home.cover.recent"))
                                      .font(ui::Font::system(14, ui::FontWeight::semibold))
                                      .foreground(DesignSystem::primary.resolved()) };
    if (transcripts.empty()) {
        items.push_back(ui::text(coverPanelText("home.cover.recent.empty"))
                            .font(ui::Font::system(12))
                            .foreground(DesignSystem::secondaryText.resolved())
                            .fixedSize(false, true)
                            .id("home-cover-recent-empty"));
    } else {
        std::vector<ui::View> rows;
        for (auto const& transcript : transcripts)
            rows.push_back(coverRecentRow(transcript, copy, now, calendar));
        items.push_back(ui::column(std::move(rows), ui::HAlign::leading, 10));
    }
    return ui::column(std::move(items), ui::HAlign::leading, 12).id("home-cover-recent");
}

ui::View HomeCoverWeeklyUsage::body() const
{
    auto const language = uiLanguageCode();
    auto const zone = text::currentTimeZoneId();
    // One peak for the whole week puts the bars on a common scale.
    auto const peak = usage.peakWords();
    auto const accent = DesignSystem::accent.resolved();
    auto const hairline = DesignSystem::hairline.resolved();
    auto const wordsDay = coverPanelText("home.cover.wordsDay");
    ui::Frame share;
    // The columns have the same unlimited maximum width, so they share the row evenly however wide
    // their labels are.
    share.maxWidth = ui::kInfinity;
    std::vector<ui::View> columns;
    for (auto const& day : usage.days) {
        auto const weekday = weekdayLabel(day.date, language, zone);
        auto const column
            = ui::column({ ui::text(countLabel(day.words))
                                 .font(ui::Font::system(11, ui::FontWeight::medium).withMonospacedDigits())
                                 .foreground(DesignSystem::primary.resolved())
                                 .lineLimit(1)
                                 .fixedSize(),
                             ui::shape(ui::Shape::capsule(true), day.words >= 1 ? accent : hairline)
                                 .frame(13, barHeight(day.words, peak)),
                             ui::text(weekday)
                                 .font(ui::Font::system(11))
                                 .foreground(DesignSystem::secondaryText.resolved())
                                 .lineLimit(1)
                                 .fixedSize() },
                ui::HAlign::center, 7);
        // The column is announced as one element with its weekday and actual count, so a day
        // without words is read as 0 although its visible label is a space.
        columns.push_back(column.frame(share)
                              .accessibilityGrouping(ui::Accessibility::Grouping::combine)
                              .accessibilityLabel(replacingPlaceholders(
                                  wordsDay, { { "day", weekday }, { "count", std::to_string(day.words) } }))
                              .id("home-cover-day-" + std::to_string(day.date.time_since_epoch().count())));
    }
    auto const header = ui::row({ ui::text(coverPanelText("home.cover.usage"))
                                        .font(ui::Font::system(14, ui::FontWeight::semibold))
                                        .foreground(DesignSystem::primary.resolved())
                                        .lineLimit(1),
                                    ui::spacer(0) },
        ui::VAlign::top, 12);
    // Bottom alignment gives the bars a common baseline, since below them stand one-line weekday
    // labels; the differing heights show at the top.
    return ui::column({ header, ui::row(std::move(columns), ui::VAlign::bottom, 0) }, ui::HAlign::leading, 16)
        .id("home-cover-usage");
}

ui::View HomeCoverPanel::body() const
{
    // Both parts get this same frame and so split the width left after the padding and the gap: an
    // area 700 wide leaves (700 - 40 - 28) / 2 = 316 for each.
    ui::Frame half;
    half.maxWidth = ui::kInfinity;
    half.alignment = ui::Alignment::topLeading();
    ui::Frame area;
    area.maxWidth = ui::kInfinity;
    area.minHeight = minHeight;
    area.alignment = ui::Alignment::topLeading();
    // The padding is applied before the frame, so minHeight includes it: the default 150 leaves
    // 110 for the content, and taller content may still grow the card.
    auto const columns
        = ui::row({ recent.frame(half), usage.frame(half) }, ui::VAlign::top, 28).padding(20).frame(area);
    return workspaceCard(columns, false).id("home-cover-panel");
}

} // namespace lumora
