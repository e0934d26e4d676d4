#pragma once

#include "engine/asr/streaming/SlidingWindowTranscriptionUpdate.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace velquor {

// The reading end of one stream of window updates: buffered without limit until read, then a normal end. Copies
// share the stream; read it from one thread at a time. The stream terminates when its reader stops a wait or the last
// copy goes, and the writer is told once.
class SlidingWindowUpdateStream {
public:
    // The next update, waiting for one; none after the end. When `stop` is requested the stream terminates and
    // lumora::CancelledError is thrown.
    std::optional<SlidingWindowTranscriptionUpdate> next(std::stop_token stop = {});

    // The writing end, held by the recogniser.
    class Channel {
    public:
        // Ignored once the stream has ended.
        void yield(SlidingWindowTranscriptionUpdate update);
        // Ends the stream after what is buffered; tells the termination observer.
        void finish();

    private:
        friend class SlidingWindowUpdateStream;

        void terminate();
        void end(bool dropBuffered);

        std::mutex mutex_;
        std::condition_variable_any changed_;
        // guards: updates_, ended_, onTermination_
        std::deque<SlidingWindowTranscriptionUpdate> updates_;
        bool ended_ = false;
        std::function<void(Channel const&)> onTermination_;
    };

    // A new stream and its writing end; `onTermination` runs once with the channel that ended, on the thread that ends
    // the stream, with no lock of the stream held.
    static std::pair<SlidingWindowUpdateStream, std::shared_ptr<Channel>> make(
        std::function<void(Channel const&)> onTermination);

private:
    struct Reader {
        explicit Reader(std::shared_ptr<Channel> channel)
            : channel(std::move(channel))
        {
        }
        Reader(Reader const&) = delete;
        Reader& operator=(Reader const&) = delete;
        ~Reader() { channel->terminate(); }

        std::shared_ptr<Channel> channel;
    };

    explicit SlidingWindowUpdateStream(std::shared_ptr<Channel> channel);

    std::shared_ptr<Reader> reader_;
};

} // namespace velquor
