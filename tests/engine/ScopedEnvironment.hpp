/*
 * Overrides process environment variables for the length of a scope. The constructor records each
 * variable's value, or its absence, before changing it, and the destructor replays the records.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velquor::test {

// Sets (or, for none, removes) environment variables while it lives, then restores them. Not for threaded tests.
class ScopedEnvironment {
public:
    using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;

    explicit ScopedEnvironment(Values const& values)
    {
        for (auto const& [name, value] : values) {
            // The value is copied into saved_ before apply runs, because setenv may invalidate the
            // pointer getenv returned.
            char const* previous = std::getenv(name.c_str());
            saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
            apply(name, value);
        }
    }

    ~ScopedEnvironment()
    {
        // Going backwards matters when a name is listed twice: with A=1 and overrides 2 then 3,
        // the records are 1 then 2, and 1 must be written last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            apply(it->first, it->second);
        }
    }

    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    static void apply(std::string const& name, std::optional<std::string> const& value)
    {
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

    Values saved_;
};

} // namespace velquor::test
