#pragma once

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace velquor {

// Small text helpers of the engine. Pure; any thread.
class StringUtils {
public:
    StringUtils() = delete;

    // Edit distance over user-perceived characters; canonically equivalent characters are equal. Insertion, deletion
    // and substitution cost 1 each; there is no transposition. Keeps a full table: for short texts.
    static int levenshteinDistance(std::string_view a, std::string_view b);

    // The same over two lists, comparing elements with ==.
    template <typename T>
    static int levenshteinDistance(std::span<T const> a, std::span<T const> b)
    {
        auto const m = a.size();
        auto const n = b.size();
        if (m == 0 || n == 0) {
            return static_cast<int>(m + n);
        }
        std::vector<std::vector<int>> d(m + 1, std::vector<int>(n + 1, 0));
        for (std::size_t i = 0; i <= m; ++i) {
            d[i][0] = static_cast<int>(i);
        }
        for (std::size_t j = 0; j <= n; ++j) {
            d[0][j] = static_cast<int>(j);
        }
        for (std::size_t i = 1; i <= m; ++i) {
            for (std::size_t j = 1; j <= n; ++j) {
                int const cost = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({ d[i - 1][j - 1] + cost, d[i][j - 1] + 1, d[i - 1][j] + 1 });
            }
        }
        return d[m][n];
    }
};

} // namespace velquor
