/*
 * Lets an Observation own the callback that ends it, run when it is destroyed or assigned over,
 * and supplies the platform's factory of updaters.
 */
#include "platform/updates/Updater.hpp"

#include <utility>

#include "platform/updates/UnavailableUpdater.hpp"

namespace lumora::updates {

Observation::Observation(std::function<void()> end)
    : end_(std::move(end))
{
}

Observation::Observation(Observation&& other) noexcept
    : end_(std::exchange(other.end_, {}))
{
}

Observation& Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        if (end_) {
            end_();
        }
        // Emptying the source keeps its destructor from ending the same observation again.
        end_ = std::exchange(other.end_, {});
    }
    return *this;
}

Observation::~Observation()
{
    if (end_) {
        end_();
    }
}

UpdaterFactory standardUpdaterFactory()
{
    return [](bool start) { return std::make_unique<UnavailableUpdater>(start); };
}

} // namespace lumora::updates
