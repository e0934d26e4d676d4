/*
 * Runs the tray icon in a child process and talks to it in lines over its standard streams. Menu
 * and recording changes are written to the child's input by send, on the caller's thread. Two
 * drains read the child's output and errors on threads of their own: received turns output lines
 * into choices and posts them to the main executor, and error lines go to the log. Once a write
 * fails the input is closed, and later changes are dropped.
 */
#include "platform/tray/IndicatorStatusIcon.hpp"

#include <nlohmann/json.hpp>

#include "platform/log/Logger.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/PipeDrain.hpp"
#include "platform/process/PipeIO.hpp"
#include "runtime/Executor.hpp"

namespace lumora::tray {
namespace {

Logger const& trayLog()
{
    static Logger const logger("com.orvalin.desktop", "StatusIcon");
    return logger;
}

constexpr std::chrono::seconds writeLimit { 2 }; // a helper that reads nothing for this long has hung

} // namespace

std::unique_ptr<IndicatorStatusIcon> IndicatorStatusIcon::start(Executor& main, std::vector<std::string> const& helper)
{
    // The first string is the program and the rest are its arguments, so an empty command has
    // nothing to launch.
    if (helper.empty()) {
        return nullptr;
    }
    try {
        auto child = process::ChildProcess::launch(helper.front(), { helper.begin() + 1, helper.end() });
        return std::unique_ptr<IndicatorStatusIcon>(new IndicatorStatusIcon(main, std::move(child)));
    } catch (std::exception const& error) {
        trayLog().error(std::string("The tray icon's helper did not start: ") + error.what());
        return nullptr;
    }
}

IndicatorStatusIcon::IndicatorStatusIcon(Executor& main, std::unique_ptr<process::ChildProcess> child)
    : main_(main)
    , child_(std::move(child))
{
    input_ = child_->takeInput();
    // What the toolkit says goes to the log, a line at a time.
    errors_ = std::make_unique<process::PipeDrain>(child_->takeError(), [this](std::span<std::uint8_t const> bytes) {
        std::lock_guard lock(receivedMutex_);
        errorText_.append(reinterpret_cast<char const*>(bytes.data()), bytes.size());
        // A read can end in the middle of a line: "a\nb" logs "a" and keeps "b" until its newline
        // arrives.
        for (auto end = errorText_.find('\n'); end != std::string::npos; end = errorText_.find('\n')) {
            trayLog().notice("tray-helper: " + errorText_.substr(0, end));
            errorText_.erase(0, end + 1);
        }
    });
    drain_ = std::make_unique<process::PipeDrain>(child_->takeOutput(), [this](std::span<std::uint8_t const> bytes) {
        received({ reinterpret_cast<char const*>(bytes.data()), bytes.size() });
    });
}

IndicatorStatusIcon::~IndicatorStatusIcon()
{
    // This comes before the wait because the helper's main loop quits when its input ends; with
    // the pipe still open the wait would run its full two seconds and end in a kill.
    input_ = process::FileDescriptor(); // closed: the helper ends at the end of its input
    if (!child_->waitForExit(writeLimit)) {
        child_->kill();
    }
    // The drains' callbacks use this object's mutex and text buffers, so they go while those
    // members still exist.
    drain_.reset();
    errors_.reset();
    child_.reset();
}

void IndicatorStatusIcon::setMenu(std::vector<StatusMenuEntry> entries)
{
    // Made as an array from the start, so that an empty menu is sent as "menu []", which clears
    // the entries, and not as null, which the helper ignores.
    auto list = nlohmann::json::array();
    for (auto const& entry : entries) {
        list.push_back({ entry.identifier, entry.title });
    }
    // ASCII escapes: one line whatever the titles hold.
    send("menu " + list.dump(-1, ' ', true));
}

void IndicatorStatusIcon::setRecording(bool recording) { send(recording ? "recording 1" : "recording 0"); }

// Assigns through the shared pointer and keeps the pointer itself, so a choice already posted
// reaches the handler that is set when it runs.
void IndicatorStatusIcon::setChoiceHandler(ChoiceHandler handler) { *handler_ = std::move(handler); }

void IndicatorStatusIcon::send(std::string const& line)
{
    if (input_.get() < 0) {
        return;
    }
    auto const text = line + "\n";
    auto const outcome = process::writeAll(input_.get(),
        { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() }, process::deadlineAfter(writeLimit));
    // An incomplete write may have left half a line in the pipe, and anything sent after it would
    // be read as its continuation. Closing the input makes later calls return at once instead of
    // each waiting up to two seconds.
    if (outcome.kind != process::PipeOutcome::Kind::complete) {
        trayLog().error("The tray icon's helper stopped reading: the icon is gone");
        input_ = process::FileDescriptor();
    }
}

void IndicatorStatusIcon::received(std::string_view bytes)
{
    // Choices are collected under the lock and posted after it is released, so the executor is
    // never called with the mutex held.
    std::vector<std::string> choices;
    {
        std::lock_guard lock(receivedMutex_);
        partial_.append(bytes);
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
            auto const line = partial_.substr(0, end);
            partial_.erase(0, end + 1);
            if (line.starts_with("chosen ")) {
                // Seven is the length of "chosen " with its space: "chosen quit" gives "quit".
                // Other lines are dropped.
                choices.push_back(line.substr(7));
            }
        }
    }
    for (auto& identifier : choices) {
        // The handler is read only on the main executor, where it is also set. If the icon is
        // destroyed before the task runs, the weak pointer no longer locks and the choice is
        // dropped.
        main_.post([weak = std::weak_ptr(handler_), identifier = std::move(identifier)] {
            if (auto const handler = weak.lock(); handler && *handler) {
                (*handler)(identifier);
            }
        });
    }
}

} // namespace lumora::tray
