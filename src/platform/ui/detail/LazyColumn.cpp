#include "platform/ui/detail/LazyColumn.hpp"

#include <algorithm>

#include "platform/ui/View.hpp"

namespace lumora::ui::detail {

namespace {
constexpr double kUnmeasuredRowHeight = 44; // before any row was measured
}

double LazyColumnState::averageHeight() const
{
    return heights.empty() ? kUnmeasuredRowHeight : measuredTotal / static_cast<double>(heights.size());
}

void LazyColumnState::remember(std::size_t at, std::string const& id, double height)
{
    auto [it, added] = heights.try_emplace(id, height);
    measuredTotal += added ? height : height - it->second;
    it->second = height;
    if (at < measuredAt_.size())
        measuredAt_[at] = height;
}

void LazyColumnState::layOut(std::shared_ptr<LazyRows const> const& rows)
{
    double const average = averageHeight();
    auto const count = rows->count;
    bool const sameRows = rows == laidOut_ && spacing == laidOutSpacing_ && offsets.size() == count + 1;
    if (sameRows && average == laidOutAverage_)
        return;
    bool const sameMeasures = average == laidOutAverage_ && spacing == laidOutSpacing_ && offsets.size() == count + 1;
    laidOut_ = rows;
    laidOutAverage_ = average;
    laidOutSpacing_ = spacing;
    offsets.resize(count + 1);
    // The rows are those laid out last, and the heights measured since are in their places: only the average moved.
    auto placeFromMeasures = [&] {
        double y = 0;
        for (std::size_t i = 0; i < count; ++i) {
            offsets[i] = y;
            y += (measuredAt_[i] < 0 ? average : measuredAt_[i]) + spacing;
        }
        offsets[count] = count ? y - spacing : 0;
    };
    if (sameRows && measuredAt_.size() == count) {
        placeFromMeasures();
        byPlace_ = false; // the places found by id last are not all of them now
        return;
    }
    measuredAt_.assign(count, -1);
    if (rows->indexOf && heights.size() < count) {
        // The measured rows found by their ids, in order; the others count the average. Rows described again that
        // put every measured row where it was keep their places.
        placed_.clear();
        placed_.reserve(heights.size());
        for (auto const& [id, height] : heights) {
            if (auto const at = rows->indexOf(id); at && *at < count)
                placed_.emplace_back(*at, height);
        }
        std::sort(placed_.begin(), placed_.end());
        for (auto const& [at, height] : placed_)
            measuredAt_[at] = height;
        if (sameMeasures && byPlace_ && placed_ == laidOutPlaced_)
            return;
        placeFromMeasures();
        laidOutPlaced_.swap(placed_);
        byPlace_ = true;
        return;
    }
    byPlace_ = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (auto it = heights.find(rows->idOf(i)); it != heights.end())
            measuredAt_[i] = it->second;
    }
    placeFromMeasures();
}

LazyColumnState::Span bandAround(LazyColumnState::Span seen, int direction, double reach)
{
    double const screen = seen.bottom - seen.top;
    // Still: as far each way. Scrolling: four fifths of the reach ahead.
    double const ahead = direction == 0 ? reach : reach * 1.6, behind = direction == 0 ? reach : reach * 0.4;
    double const above = direction < 0 ? ahead : behind, below = direction < 0 ? behind : ahead;
    return { seen.top - above * screen, seen.bottom + below * screen };
}

RowRange rowsMeeting(std::vector<double> const& offsets, double spacing, double top, double bottom)
{
    if (offsets.size() < 2 || bottom <= top)
        return {};
    std::size_t const count = offsets.size() - 1;
    // A row's bottom is the next row's top less the spacing; the last row ends at the end.
    auto bottomOf = [&](std::size_t i) { return i + 1 == count ? offsets[count] : offsets[i + 1] - spacing; };
    // Both are sorted along the column: the first row ending below the band's top, the first starting past its bottom.
    std::size_t low = 0, high = count;
    while (low < high) {
        std::size_t const middle = low + (high - low) / 2;
        if (bottomOf(middle) <= top)
            low = middle + 1;
        else
            high = middle;
    }
    RowRange range { low, low };
    high = count;
    while (low < high) {
        std::size_t const middle = low + (high - low) / 2;
        if (offsets[middle] < bottom)
            low = middle + 1;
        else
            high = middle;
    }
    range.end = low;
    return range;
}

} // namespace lumora::ui::detail
