/*
 * Keeps the facts about each CTC model variant in one constant table: lookups by variant index it,
 * and the lookup by raw name scans it.
 */
#include "engine/vocabulary/CtcModelVariant.hpp"

#include <array>

namespace velquor {
namespace {

struct VariantRow {
    CtcModelVariant variant;
    std::string_view raw;
    Repo repo;
    std::string_view displayName;
};

constexpr std::array<VariantRow, 2> rows { {
    { CtcModelVariant::ctc110m, "ctc110m", Repo::parakeetCtc110m, "Parakeet CTC 110M (hybrid)" },
    { CtcModelVariant::ctc06b, "ctc06b", Repo::parakeetCtc06b, "Parakeet CTC 0.6B (pure)" },
} };

constexpr std::array<CtcModelVariant, 2> variants { CtcModelVariant::ctc110m, CtcModelVariant::ctc06b };

// The enumerator's value is the index, so the rows must stand in the enum's order. A new
// enumerator needs a row at its own position and an entry in the list of variants.
VariantRow const& rowOf(CtcModelVariant variant) { return rows[static_cast<std::size_t>(variant)]; }

} // namespace

std::span<CtcModelVariant const> allCtcModelVariants() { return variants; }

std::string_view rawValue(CtcModelVariant variant) { return rowOf(variant).raw; }

std::optional<CtcModelVariant> ctcModelVariantFromRaw(std::string_view raw)
{
    for (auto const& row : rows) {
        if (row.raw == raw) {
            return row.variant;
        }
    }
    return std::nullopt;
}

Repo repo(CtcModelVariant variant) { return rowOf(variant).repo; }

std::string_view displayName(CtcModelVariant variant) { return rowOf(variant).displayName; }

} // namespace velquor
