#pragma once

namespace lumora {

class LumoraModel;

namespace ui {
class Observable;
}

// What every topic of the model shares: the model it belongs to, which its published properties notify. A topic
// lives as long as the model and is never copied. Main actor only, like the model.
class ModelTopic {
public:
    ModelTopic(ModelTopic const&) = delete;
    ModelTopic& operator=(ModelTopic const&) = delete;

protected:
    explicit ModelTopic(LumoraModel& model);
    ~ModelTopic() = default;

    LumoraModel& model_;
    // The owner the topic's published properties notify.
    ui::Observable& owner_;
};

} // namespace lumora
