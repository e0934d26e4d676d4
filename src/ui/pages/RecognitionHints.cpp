/*
 * Filters hints through a set of those already seen, while a separate vector keeps their order.
 */
#include "ui/pages/RecognitionHints.hpp"

#include <set>

namespace lumora {

std::vector<std::string> uniqueRecognitionHints(std::vector<std::string> const& hints)
{
    std::vector<std::string> unique;
    std::set<std::string, std::less<>> seen;
    for (auto const& hint : hints) {
        // Counts kept hints, not those read, so repeats do not use up the limit.
        if (unique.size() == maximumRecognitionHints) {
            break;
        }
        if (seen.insert(hint).second) {
            unique.push_back(hint);
        }
    }
    return unique;
}

} // namespace lumora
