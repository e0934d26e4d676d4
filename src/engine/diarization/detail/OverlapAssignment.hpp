#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velquor::detail {

// The one-to-one pairing of rows with columns that maximises the summed overlap (`overlap` row-major, rows × columns),
// by the Hungarian method in its potential form with shortest augmenting paths; among equal candidates the lowest
// column wins. A row gets its column only when their overlap is above 0.
std::vector<std::optional<std::size_t>> maximumOverlapAssignment(
    std::vector<std::int64_t> const& overlap, std::size_t rows, std::size_t columns);

} // namespace velquor::detail
