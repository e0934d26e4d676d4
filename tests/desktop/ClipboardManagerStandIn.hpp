#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace lumora::test {

// What a desktop clipboard manager does: each time another client becomes the owner of the CLIPBOARD, it reads the
// text at once. A client of its own on the test display, made by this process and read on a thread of its own.
class ClipboardManagerStandIn {
public:
    explicit ClipboardManagerStandIn(std::string const& display);
    ~ClipboardManagerStandIn();
    ClipboardManagerStandIn(ClipboardManagerStandIn const&) = delete;
    ClipboardManagerStandIn& operator=(ClipboardManagerStandIn const&) = delete;

    // Whether it has read `text`, waiting at most `timeout` for it.
    bool awaitRead(std::string const& text, std::chrono::milliseconds timeout);

private:
    void run(std::stop_token const& stop);
    void handle(_XEvent& event);

    _XDisplay* display_;
    unsigned long window_ = 0;
    unsigned long clipboard_ = 0;
    unsigned long utf8_ = 0;
    unsigned long property_ = 0;
    int fixesEventBase_ = 0;
    int wakeFd_ = -1;

    std::mutex mutex_; // guards: reads_
    std::condition_variable readsGrew_;
    std::vector<std::string> reads_;
    std::jthread thread_; // the display's only user once started
};

} // namespace lumora::test
