#pragma once

#include "meetings/Meeting.hpp"

#include <string>

namespace lumora {

// The persistent sign that a meeting records other people. Main actor only.
class RecordingIndicatorPresenting {
public:
    virtual ~RecordingIndicatorPresenting() = default;

    // Whether the sign can be seen now.
    virtual bool isVisible() const = 0;
    // Shows the sign unless it is shown already; never fails.
    virtual void show(MeetingSource source, std::string const& title) = 0;
    virtual void hide() = 0;
};

} // namespace lumora
