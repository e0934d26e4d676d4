#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct _XDisplay;
union _XEvent;

namespace lumora::test {

// Another application's clipboard with any targets, as an image viewer or a file manager offers them: it owns the
// CLIPBOARD with the data of each target (bytes, served whole) and counts the reads of each; and it pastes any target
// of whoever owns the CLIPBOARD. It may also be the desktop's clipboard manager, which on a SAVE_TARGETS request reads
// the targets asked for and then owns the CLIPBOARD with them. Two clients of its own on the test display: one serves
// on a thread of its own, one reads, on the caller's thread or (for a save) on the serving one.
class ClipboardOwnerStandIn {
public:
    using Targets = std::map<std::string, std::string>; // X target name, data

    explicit ClipboardOwnerStandIn(std::string const& display);
    ~ClipboardOwnerStandIn();
    ClipboardOwnerStandIn(ClipboardOwnerStandIn const&) = delete;
    ClipboardOwnerStandIn& operator=(ClipboardOwnerStandIn const&) = delete;

    // Owns the CLIPBOARD with these targets (and TARGETS); returns once the server has it as the owner.
    void copy(Targets targets);
    // The reads of a target it served since its last copy, TARGETS included.
    int reads(std::string const& target);
    // Owns CLIPBOARD_MANAGER from now on.
    void actAsClipboardManager();
    // Whether it still owns the CLIPBOARD.
    bool ownsClipboard();
    // What the CLIPBOARD's owner gives for the target; nothing when it refuses or does not answer within 5 s.
    std::optional<std::string> paste(std::string const& target);

private:
    void run(std::stop_token const& stop);
    void handle(_XEvent& event);
    void runOnThread(std::function<void()> command);
    void saveTargets(_XEvent& event);

    _XDisplay* display_; // the serving thread's
    _XDisplay* reader_; // the caller's
    unsigned long window_ = 0;
    unsigned long readerWindow_ = 0;
    unsigned long clipboard_ = 0;
    unsigned long targetsAtom_ = 0;
    unsigned long manager_ = 0;
    unsigned long saveTargets_ = 0;
    int wakeFd_ = -1;

    std::mutex mutex_; // guards: commands_, reads_
    std::deque<std::function<void()>> commands_;
    std::map<std::string, int> reads_;
    Targets offered_; // serving thread only
    bool owned_ = false; // serving thread only
    std::jthread thread_;
};

} // namespace lumora::test
