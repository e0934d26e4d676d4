#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace velquor {

class ProgressEmitter;

// The reading end of one progress session: fractions from 0 to 1, buffered without limit until read, then a normal
// end or the session's error. Copies share the stream; read it from one thread at a time.
class ProgressStream {
public:
    // The next fraction, waiting for one; none after the normal end. Rethrows the error of a failed session; throws
    // lumora::CancelledError when `stop` is requested while waiting.
    std::optional<double> next(std::stop_token stop = {});

    friend bool operator==(ProgressStream const& a, ProgressStream const& b) { return a.state_ == b.state_; }

private:
    friend class ProgressEmitter;

    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        // guards: values, ended, error
        std::deque<double> values;
        bool ended = false;
        std::exception_ptr error;
    };

    ProgressStream();
    void write(double value);
    void end(std::exception_ptr error);

    std::shared_ptr<State> state_;
};

} // namespace velquor
