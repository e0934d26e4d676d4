#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/ui/Node.hpp"

namespace lumora::ui::detail {

// The sizes a long stack's children took at its last layouts, in one contiguous list, kept by the view graph from
// one render to the next: a stack made again around kept children measures only the children that are new, without
// visiting the others. Holding the children keeps a freed node's address from passing for a kept child.
struct StackMeasures {
    // What a stack asks each child: its size with the main axis unspecified, at least, at most, and the share given.
    enum Question { ideal, least, most, share, questionCount };
    struct Answer {
        bool known = false;
        Proposal proposal;
        Size size;
    };

    std::vector<NodePtr> children;
    std::array<std::vector<Answer>, questionCount> answers;
    // Room the stack's layout works in, kept so that a long list allocates nothing at each layout. A stack's
    // layout never runs inside its own, only inside its parent's, which has its own room.
    std::vector<Size> sizes;
    std::vector<std::pair<double, std::size_t>> order;

    // Forgets what was learnt of the children that changed since the last layout.
    void follow(std::vector<NodePtr> const& now)
    {
        if (children.size() != now.size()) {
            children.resize(now.size());
            for (auto& column : answers)
                column.resize(now.size());
        }
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (children[i] != now[i]) {
                children[i] = now[i];
                for (auto& column : answers)
                    column[i].known = false;
            }
        }
    }
};

} // namespace lumora::ui::detail
