#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora::ui::detail {

struct LazyRows;

// What a lazily built column keeps from one render to the next: the heights its rows had when they were last built,
// by row id, and the part of it that was visible at the last layout, in its own coordinates.
struct LazyColumnState {
    std::unordered_map<std::string, double> heights;
    double measuredTotal = 0;
    struct Span {
        double top = 0, bottom = 0;
        friend bool operator==(Span const&, Span const&) = default;
    };
    std::optional<Span> visible;
    // Which way the scroll view around the column last moved it: +1 down, -1 up, 0 not yet, and how far it had
    // scrolled at the last layout. Rows are built further ahead that way.
    int direction = 0;
    std::optional<double> scrolled;
    bool builtBlind = false; // the rows were chosen before any layout told where the column shows
    std::vector<double> offsets; // top of each row as last built (measured, else average, heights), then the end
    double spacing = 0;

    double averageHeight() const;
    // Row `at` of the rows laid out last, `id`, measured `height` high.
    void remember(std::size_t at, std::string const& id, double height);
    // Tops of the rows, then the end; rows never measured count the average. The offsets are kept while the rows
    // (the same description), the spacing and the average stay: measuring moved them along already.
    void layOut(std::shared_ptr<LazyRows const> const& rows);

private:
    std::shared_ptr<LazyRows const> laidOut_;
    double laidOutAverage_ = 0;
    double laidOutSpacing_ = 0;
    // The measured rows by place, as the last layout found them, and the room to find them again.
    std::vector<std::pair<std::size_t, double>> laidOutPlaced_, placed_;
    bool byPlace_ = false; // the last layout placed the measured rows so
    // Of the rows laid out last, by place: the measured height, or a negative one. A row measured since goes in too,
    // so that a new average alone (each row measured moves it) places the rows again without looking up an id.
    std::vector<double> measuredAt_;
};

// The band of a column whose part `seen` shows that its rows are built for (`reach` screens: the rows built) or must
// cover (fewer: when they do not, the rows are chosen again): more of it lies ahead in the direction it last scrolled,
// where the next rows come from, and less behind.
LazyColumnState::Span bandAround(LazyColumnState::Span seen, int direction, double reach);

// The rows [first, end) that meet the band from `top` to `bottom` of a column whose rows start at `offsets`.
struct RowRange {
    std::size_t first = 0, end = 0;
    bool covers(RowRange const& other) const
    {
        return other.first >= other.end || (first <= other.first && end >= other.end);
    }
    friend bool operator==(RowRange const&, RowRange const&) = default;
};
RowRange rowsMeeting(std::vector<double> const& offsets, double spacing, double top, double bottom);

} // namespace lumora::ui::detail
