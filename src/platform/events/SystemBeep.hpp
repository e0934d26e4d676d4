#pragma once

namespace lumora::events {

// The system alert sound. Main thread.
class SystemBeep {
public:
    virtual ~SystemBeep() = default;
    virtual void beep() = 0;
};

} // namespace lumora::events
