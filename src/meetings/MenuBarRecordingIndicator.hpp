#pragma once

#include "meetings/RecordingIndicatorPresenting.hpp"
#include "platform/appkit/StatusBar.hpp"

#include <memory>

namespace lumora {

// A "● REC" item in the status bar while a meeting records system audio, its tooltip naming the meeting and its
// source. One item at most; reused from meeting to meeting. Main actor only.
class MenuBarRecordingIndicator final : public RecordingIndicatorPresenting {
public:
    static constexpr char const* itemTitle = "● REC";

    explicit MenuBarRecordingIndicator(appkit::StatusBar& bar = appkit::StatusBar::system());
    ~MenuBarRecordingIndicator() override;

    static std::string toolTip(MeetingSource source, std::string const& title);

    // True only while the item is shown and the bar has room for it.
    bool isVisible() const override;
    // A second call keeps the first item and its texts.
    void show(MeetingSource source, std::string const& title) override;
    void hide() override;

private:
    appkit::StatusBar& bar_;
    std::shared_ptr<appkit::StatusItem> item_;
};

} // namespace lumora
