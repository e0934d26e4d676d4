#include "platform/ui/detail/LazyColumn.hpp"

#include <algorithm>

namespace lumora::ui::detail {

namespace {
constexpr double kUnmeasuredRowHeight = 44; // before any row was measured
}

double LazyColumnState::averageHeight() const
{
    return heights.empty() ? kUnmeasuredRowHeight : measuredTotal / static_cast<double>(heights.size());
}

void LazyColumnState::remember(std::string const& id, double height)
{
    auto [it, added] = heights.try_emplace(id, height);
    measuredTotal += added ? height : height - it->second;
    it->second = height;
}

void LazyColumnState::layOut(std::size_t count, std::function<std::string(std::size_t)> const& idOf)
{
    double const average = averageHeight();
    offsets.assign(count + 1, 0);
    double y = 0;
    for (std::size_t i = 0; i < count; ++i) {
        offsets[i] = y;
        auto it = heights.find(idOf(i));
        y += (it == heights.end() ? average : it->second) + spacing;
    }
    offsets[count] = count ? y - spacing : 0;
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
