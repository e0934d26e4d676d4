/*
 * Gives each node identity a short base-36 name and finds the identity again from that name.
 * Numbers come from a counter that never goes back, so a forgotten name is not reused. A sweep
 * raises sweep_, stamps the entries of nodes still in the tree, then erases those left with an
 * older stamp from both maps.
 */
#include "platform/ui/NodeIds.hpp"

#include <algorithm>

namespace lumora::ui {

namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::uint64_t kBase = 36;

std::string nameOfNumber(std::uint64_t number)
{
    std::string name;
    // The body runs at least once, so 0 becomes "0". Digits come out lowest first: 46 gives "a",
    // then "1", reversed to "1a".
    do {
        name += kDigits[number % kBase];
        number /= kBase;
    } while (number > 0);
    std::reverse(name.begin(), name.end());
    return name;
}

std::optional<std::uint64_t> numberOfName(std::string_view name)
{
    // A leading zero is refused so that each number has one spelling: "0a" would otherwise mean
    // the same as "a". Twelve digits stay below 36^12, about 4.7e18, so the sum cannot overflow 64
    // bits.
    if (name.empty() || name.size() > 12 || (name.size() > 1 && name[0] == '0'))
        return std::nullopt;
    std::uint64_t number = 0;
    for (char c : name) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = static_cast<std::uint64_t>(c - 'a') + 10;
        else
            return std::nullopt;
        number = number * kBase + digit;
    }
    return number;
}

// Names left behind by nodes that went, before a sweep looks for them: a page of a few thousand nodes walks its tree
// once for as many new names.
constexpr std::size_t kSlack = 1024;

} // namespace

std::string const& NodeIds::of(std::string const& identity)
{
    auto [at, added] = byIdentity_.try_emplace(identity);
    if (added) {
        at->second.number = next_++;
        at->second.name = nameOfNumber(at->second.number);
        at->second.seen = sweep_;
        // Points at the map's own key, which stays in place when the unordered_map rehashes, until
        // the entry is erased.
        byNumber_.emplace(at->second.number, &at->first);
    }
    return at->second.name;
}

std::optional<std::string> NodeIds::identityOf(std::string_view name) const
{
    auto const number = numberOfName(name);
    if (!number)
        return std::nullopt;
    auto const found = byNumber_.find(*number);
    if (found == byNumber_.end())
        return std::nullopt;
    return *found->second;
}

void NodeIds::mark(Node const& node)
{
    if (auto const found = byIdentity_.find(node.identity); found != byIdentity_.end())
        found->second.seen = sweep_;
    // Only a shell current up to the previous sweep moves on: in sweep 5, a 4 becomes 5 but a 3
    // stays, as its names may have been forgotten in between.
    if (node.written.names + 1 == sweep_)
        node.written.names = sweep_;
    for (auto const& below : { &node.children, &node.presentations }) {
        for (auto const& child : *below) {
            if (child)
                mark(*child);
        }
    }
    for (auto const& modifier : node.modifiers) {
        if (auto const* decoration = std::get_if<Decoration<NodePtr>>(&modifier); decoration && decoration->content)
            mark(*decoration->content);
    }
}

void NodeIds::keepOnlyBelow(Node const& root)
{
    // After a sweep that kept 3000 names, the next one waits until there are 7024.
    if (byIdentity_.size() < keptAtLastSweep_ * 2 + kSlack)
        return;
    ++sweep_;
    mark(root);
    for (auto it = byIdentity_.begin(); it != byIdentity_.end();) {
        if (it->second.seen == sweep_) {
            ++it;
            continue;
        }
        // Goes first, while the entry that holds the number and the key pointed at still exists.
        byNumber_.erase(it->second.number);
        it = byIdentity_.erase(it);
    }
    keptAtLastSweep_ = byIdentity_.size();
}

std::vector<NodeIds::Named> NodeIds::namedAfter(std::uint64_t after) const
{
    std::vector<Named> named;
    for (auto const& [identity, entry] : byIdentity_) {
        if (entry.number >= after)
            named.push_back({ entry.name, identity });
    }
    // Compares numbers, not text: "z" (35) comes before "10" (36).
    std::sort(named.begin(), named.end(),
        [](Named const& a, Named const& b) { return numberOfName(a.name) < numberOfName(b.name); });
    return named;
}

} // namespace lumora::ui
