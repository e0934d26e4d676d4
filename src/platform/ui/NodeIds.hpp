#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/Node.hpp"

namespace lumora::ui {

// The short names a surface's pages know its nodes by, in place of identities of a hundred characters and more that
// would each be written several times over in every patch. A name stays its node's while the node is on the surface;
// one whose node has left is never given again, so a page that still shows it names nothing. Main thread only.
class NodeIds {
public:
    // The name of the node of `identity`, given on first use: lower-case letters and digits.
    std::string const& of(std::string const& identity);
    // The identity that `name` stands for; nothing for a name never given, or whose node has left.
    std::optional<std::string> identityOf(std::string_view name) const;
    // Forgets the names of the nodes no longer below `root`, once enough have gathered since the last time to make
    // the walk worth it.
    void keepOnlyBelow(Node const& root);
    // The names given after the first `after`, with their identities, in the order given: what a tool that finds a
    // node by its identity on a page asks for.
    struct Named {
        std::string name;
        std::string identity;
    };
    std::vector<Named> namedAfter(std::uint64_t after) const;
    std::uint64_t given() const { return next_; }
    // How many sweeps forgot names: a shell written before the last one holds its names only if the sweep found its
    // node (and marked it written in this one).
    std::uint64_t sweep() const { return sweep_; }
    std::size_t size() const { return byIdentity_.size(); }

private:
    struct Entry {
        std::uint64_t number = 0;
        std::string name;
        std::uint64_t seen = 0; // the last sweep that found the node
    };
    void mark(Node const& node);

    std::unordered_map<std::string, Entry> byIdentity_;
    std::unordered_map<std::uint64_t, std::string const*> byNumber_; // the keys of byIdentity_
    std::uint64_t next_ = 0;
    std::uint64_t sweep_ = 0;
    std::size_t keptAtLastSweep_ = 0;
};

} // namespace lumora::ui
