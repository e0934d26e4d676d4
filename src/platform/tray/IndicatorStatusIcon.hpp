#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/FileDescriptor.hpp"
#include "platform/tray/StatusIcon.hpp"

namespace lumora {
class Executor;
}

namespace lumora::process {
class ChildProcess;
class PipeDrain;
} // namespace lumora::process

namespace lumora::tray {

// The icon as a StatusNotifierItem on the session bus, which the desktop's tray shows, made through
// libayatana-appindicator by a helper process of its own (`serve`, behind a command line the caller gives): the
// toolkit it needs takes over the process's X error handlers and its default main loop, which this process keeps for
// itself. The two speak in lines: "menu <JSON [[identifier, title], ...]>" and "recording 0|1" one way, "chosen
// <identifier>" the other. A helper that ends takes the icon with it; this side goes on without one.
class IndicatorStatusIcon final : public StatusIcon {
public:
    // Starts the helper; none when it cannot start.
    static std::unique_ptr<IndicatorStatusIcon> start(Executor& main, std::vector<std::string> const& helper);
    // Ends the helper (its input closes) and waits for it.
    ~IndicatorStatusIcon() override;

    void setMenu(std::vector<StatusMenuEntry> entries) override;
    void setRecording(bool recording) override;
    void setChoiceHandler(ChoiceHandler handler) override;

    // The helper's side, on standard input and output: the indicator, its menu, until the input ends. The exit
    // status: 0 at the end of the input, 2 when the display cannot be opened.
    static int serve();

private:
    IndicatorStatusIcon(Executor& main, std::unique_ptr<process::ChildProcess> child);
    void send(std::string const& line);
    void received(std::string_view bytes); // the drain's thread

    Executor& main_;
    std::unique_ptr<process::ChildProcess> child_;
    process::FileDescriptor input_; // main thread
    std::shared_ptr<ChoiceHandler> handler_ = std::make_shared<ChoiceHandler>(); // posted choices hold it weakly
    std::mutex receivedMutex_; // guards: partial_, errorText_
    std::string partial_;
    std::string errorText_;
    std::unique_ptr<process::PipeDrain> errors_; // last two: their threads read the members above
    std::unique_ptr<process::PipeDrain> drain_;
};

} // namespace lumora::tray
