#pragma once

#include <memory>

#include "platform/tray/StatusIcon.hpp"

namespace lumora {
class Executor;
}

namespace lumora::tray {

// A tray that tests read and click: what the icon shows is kept as set, and choose() is a person's click on an entry.
class SimulatedStatusIcon final : public StatusIcon {
public:
    explicit SimulatedStatusIcon(Executor& main);
    ~SimulatedStatusIcon() override;

    void setMenu(std::vector<StatusMenuEntry> entries) override;
    void setRecording(bool recording) override;
    void setChoiceHandler(ChoiceHandler handler) override;

    std::vector<StatusMenuEntry> const& menu() const { return menu_; }
    bool showsRecording() const { return recording_; }
    // A click on the entry with this title; the handler runs on the executor. False when no entry has it.
    bool choose(std::string const& title);

private:
    Executor& main_;
    std::vector<StatusMenuEntry> menu_;
    bool recording_ = false;
    std::shared_ptr<ChoiceHandler> handler_ = std::make_shared<ChoiceHandler>(); // a posted choice holds it weakly
};

} // namespace lumora::tray
