#include "platform/log/CapturingLogSink.hpp"

namespace lumora {

void CapturingLogSink::write(LogEntry const& entry)
{
    Record record { entry.level, std::string(entry.subsystem), std::string(entry.category),
        std::string(entry.message) };
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
}

std::vector<CapturingLogSink::Record> CapturingLogSink::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> CapturingLogSink::messages() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    texts.reserve(records_.size());
    for (auto const& record : records_) {
        texts.push_back(record.message);
    }
    return texts;
}

void CapturingLogSink::clear()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

} // namespace lumora
