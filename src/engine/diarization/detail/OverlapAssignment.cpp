/*
 * Turns the search for the largest summed overlap into a minimum-cost assignment on a square
 * matrix of side max(rows, columns), and solves it by placing one row at a time. Each pass grows a
 * path of columns until it reaches a free one, adjusting the potentials u and v on the way, then
 * shifts rows along that path. The last loop turns the 1-based matches into 0-based columns and
 * drops the padding.
 */
#include "engine/diarization/detail/OverlapAssignment.hpp"

#include <algorithm>

namespace velquor::detail {

std::vector<std::optional<std::size_t>> maximumOverlapAssignment(
    std::vector<std::int64_t> const& overlap, std::size_t rows, std::size_t columns)
{
    std::vector<std::optional<std::size_t>> assigned(rows);
    std::size_t const n = std::max(rows, columns);
    if (n == 0) {
        return assigned;
    }
    std::int64_t const largest = overlap.empty() ? 0 : *std::max_element(overlap.begin(), overlap.end());
    // Minimising largest − overlap maximises the overlap; the padding cells of the square matrix cost `largest`.
    auto cost = [&](std::size_t row, std::size_t column) {
        return row < rows && column < columns ? largest - overlap[row * columns + column] : largest;
    };

    constexpr std::int64_t infinity = (std::int64_t { 1 } << 61) - 1;
    std::vector<std::int64_t> u(n + 1, 0);
    std::vector<std::int64_t> v(n + 1, 0);
    // p[j] is the row held by column j, both counted from 1, with 0 for a free column; column 0
    // carries the row being placed.
    std::vector<std::size_t> p(n + 1, 0);
    std::vector<std::size_t> way(n + 1, 0);
    std::vector<std::int64_t> minv(n + 1);
    std::vector<char> used(n + 1);
    for (std::size_t i = 1; i <= n; ++i) {
        p[0] = i;
        std::size_t j0 = 0;
        std::fill(minv.begin(), minv.end(), infinity);
        std::fill(used.begin(), used.end(), 0);
        do {
            used[j0] = 1;
            std::size_t const i0 = p[j0];
            std::int64_t delta = infinity;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= n; ++j) {
                if (used[j]) {
                    continue;
                }
                std::int64_t const current = cost(i0 - 1, j - 1) - u[i0] - v[j];
                if (current < minv[j]) {
                    minv[j] = current;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (std::size_t j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // Walks back along the path, each column taking the row of the one before it. With overlap
        // rows (5, 4) and (4, 0), row 2 takes column 1 and row 1 moves to column 2, for 8 in total
        // instead of 5.
        do {
            std::size_t const j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }

    for (std::size_t j = 1; j <= n; ++j) {
        std::size_t const row = p[j] - 1;
        std::size_t const column = j - 1;
        if (p[j] != 0 && row < rows && column < columns && overlap[row * columns + column] > 0) {
            assigned[row] = column;
        }
    }
    return assigned;
}

} // namespace velquor::detail
