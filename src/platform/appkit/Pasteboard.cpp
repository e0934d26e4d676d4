#include "platform/appkit/Pasteboard.hpp"

namespace lumora::appkit {

Pasteboard& Pasteboard::general()
{
    static Pasteboard pasteboard;
    return pasteboard;
}

std::int64_t Pasteboard::changeCount() const { return changeCount_; }

std::int64_t Pasteboard::clearContents()
{
    items_.clear();
    auto const count = ++changeCount_;
    changed_.emit();
    return count;
}

bool Pasteboard::setString(std::string text, std::string type)
{
    if (type.empty()) {
        return false;
    }
    if (items_.empty()) {
        items_.emplace_back();
    }
    items_.front()[std::move(type)] = std::move(text);
    ++changeCount_;
    changed_.emit();
    return true;
}

std::optional<std::string> Pasteboard::string(std::string const& type) const
{
    if (items_.empty()) {
        return std::nullopt;
    }
    auto const found = items_.front().find(type);
    return found == items_.front().end() ? std::nullopt : std::optional(found->second);
}

std::vector<std::string> Pasteboard::types() const
{
    std::vector<std::string> result;
    if (!items_.empty()) {
        for (auto const& [type, data] : items_.front()) {
            result.push_back(type);
        }
    }
    return result;
}

Pasteboard::Snapshot Pasteboard::snapshot() const { return { items_, changeCount_ }; }

void Pasteboard::restore(Snapshot const& snapshot)
{
    items_ = snapshot.items;
    ++changeCount_;
    changed_.emit();
}

} // namespace lumora::appkit
