#include "platform/log/Signposter.hpp"

#include <utility>

namespace lumora {

Signposter::Signposter(std::string subsystem, std::string category, std::shared_ptr<SignpostRecorder> recorder)
    : subsystem_(std::move(subsystem))
    , category_(std::move(category))
    , recorder_(std::move(recorder))
{
}

Signposter::Interval Signposter::beginInterval(std::string name) const
{
    if (!recorder_) {
        return { nullptr, {}, {}, {} };
    }
    recorder_->beginInterval(subsystem_, category_, name);
    return { recorder_, subsystem_, category_, std::move(name) };
}

Signposter::Interval::Interval(
    std::shared_ptr<SignpostRecorder> recorder, std::string subsystem, std::string category, std::string name)
    : recorder_(std::move(recorder))
    , subsystem_(std::move(subsystem))
    , category_(std::move(category))
    , name_(std::move(name))
{
}

Signposter::Interval::Interval(Interval&& other) noexcept
    : recorder_(std::move(other.recorder_))
    , subsystem_(std::move(other.subsystem_))
    , category_(std::move(other.category_))
    , name_(std::move(other.name_))
{
    other.recorder_ = nullptr;
}

Signposter::Interval::~Interval()
{
    if (recorder_) {
        try {
            recorder_->endInterval(subsystem_, category_, name_);
        } catch (...) { // a profiler's failure never reaches the measured work
        }
    }
}

void RecordingSignposts::beginInterval(std::string_view subsystem, std::string_view category, std::string_view name)
{
    static_cast<void>(subsystem);
    static_cast<void>(category);
    std::lock_guard lock(mutex_);
    events_.push_back("begin " + std::string(name));
}

void RecordingSignposts::endInterval(std::string_view subsystem, std::string_view category, std::string_view name)
{
    static_cast<void>(subsystem);
    static_cast<void>(category);
    std::lock_guard lock(mutex_);
    events_.push_back("end " + std::string(name));
}

std::vector<std::string> RecordingSignposts::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

} // namespace lumora
