#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Where the begin and end of named intervals go. Nothing on this desktop shows them yet, so a signposter without a
// recorder emits nothing; tests give it a RecordingSignposts.
class SignpostRecorder {
public:
    virtual ~SignpostRecorder() = default;
    virtual void beginInterval(std::string_view subsystem, std::string_view category, std::string_view name) = 0;
    virtual void endInterval(std::string_view subsystem, std::string_view category, std::string_view name) = 0;
};

// Marks named intervals of work (a clustering pass, a model run) for a profiler, under a subsystem and a category.
// A copyable value; every member may be called from any thread.
class Signposter {
public:
    // Ends its interval when destroyed, on every path out of the scope that holds it.
    class Interval {
    public:
        Interval(Interval&& other) noexcept;
        Interval& operator=(Interval&&) = delete;
        Interval(Interval const&) = delete;
        Interval& operator=(Interval const&) = delete;
        ~Interval();

    private:
        friend class Signposter;
        Interval(
            std::shared_ptr<SignpostRecorder> recorder, std::string subsystem, std::string category, std::string name);

        std::shared_ptr<SignpostRecorder> recorder_;
        std::string subsystem_;
        std::string category_;
        std::string name_;
    };

    static constexpr std::string_view pointsOfInterest = "PointsOfInterest";

    Signposter(std::string subsystem, std::string category, std::shared_ptr<SignpostRecorder> recorder = nullptr);

    std::string const& subsystem() const { return subsystem_; }
    std::string const& category() const { return category_; }

    [[nodiscard]] Interval beginInterval(std::string name) const;

private:
    std::string subsystem_;
    std::string category_;
    std::shared_ptr<SignpostRecorder> recorder_;
};

// Keeps every begin and end in memory, as "begin <name>" and "end <name>", for tests to read back. Thread-safe.
class RecordingSignposts final : public SignpostRecorder {
public:
    void beginInterval(std::string_view subsystem, std::string_view category, std::string_view name) override;
    void endInterval(std::string_view subsystem, std::string_view category, std::string_view name) override;

    std::vector<std::string> events() const;

private:
    mutable std::mutex mutex_; // guards: events_
    std::vector<std::string> events_;
};

} // namespace lumora
