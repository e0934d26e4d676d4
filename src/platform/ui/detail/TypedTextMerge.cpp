#include "platform/ui/detail/TypedTextMerge.hpp"

#include <algorithm>
#include <cstddef>

namespace lumora::ui::detail {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// What changed from `from` to `to`: the bytes [start, fromEnd) of `from` became [start, toEnd) of `to`.
struct Change {
    std::size_t start = 0;
    std::size_t fromEnd = 0;
    std::size_t toEnd = 0;
};

Change changeBetween(std::string_view from, std::string_view to)
{
    std::size_t const most = std::min(from.size(), to.size());
    std::size_t head = 0;
    while (head < most && from[head] == to[head])
        ++head;
    while (head > 0 && head < from.size() && continuation(from[head]))
        --head;
    std::size_t tail = 0;
    while (tail < most - head && from[from.size() - 1 - tail] == to[to.size() - 1 - tail])
        ++tail;
    while (tail > 0 && continuation(from[from.size() - tail]))
        --tail;
    return { head, from.size() - tail, to.size() - tail };
}

} // namespace

std::string mergeTypedText(std::string_view base, std::string_view edited, std::string_view current)
{
    if (current == base)
        return std::string(edited);
    auto const own = changeBetween(base, edited);
    auto const other = changeBetween(base, current);
    // Where a place of `base` stands in `current`: before the other change it has not moved, after it it moved by
    // what that change added; inside it, it stands at the change's start or end.
    auto const shifted
        = [&](std::size_t at) { return at + (other.toEnd - other.start) - (other.fromEnd - other.start); };
    std::size_t from = 0, to = 0;
    if (own.fromEnd <= other.start && !(own.start == other.start && own.fromEnd == own.start)) {
        from = own.start; // wholly before the other change
        to = own.fromEnd;
    } else if (own.start >= other.fromEnd) {
        from = shifted(own.start); // wholly after it, or an insertion where it ended
        to = shifted(own.fromEnd);
    } else {
        // Both changed the same characters, or both inserted at one place: the page's edit follows what the other
        // page put there, and replaces what the two changed in common.
        from = own.start <= other.start ? own.start : other.toEnd;
        to = own.fromEnd >= other.fromEnd ? shifted(own.fromEnd) : other.toEnd;
        if (own.start == own.fromEnd && own.start == other.start)
            from = to = other.toEnd;
        to = std::max(from, to);
    }
    std::string merged(current.substr(0, from));
    merged += edited.substr(own.start, own.toEnd - own.start);
    merged += current.substr(to);
    return merged;
}

} // namespace lumora::ui::detail
