#pragma once

#include "platform/coreml/MLMultiArray.hpp"

#include <map>
#include <memory>
#include <string>

namespace lumora::coreml {

// The states of one model for one stream of predictions, zero when made; each prediction that is given it reads and
// then replaces them. One state must not be used by two predictions at once.
class MLState {
public:
    explicit MLState(std::map<std::string, std::shared_ptr<MLMultiArray>> buffers)
        : buffers_(std::move(buffers))
    {
    }

    // The state's array, or null when the model has no state of that name. Its contents may be read or set between
    // predictions.
    std::shared_ptr<MLMultiArray> buffer(std::string const& name) const
    {
        auto found = buffers_.find(name);
        return found == buffers_.end() ? nullptr : found->second;
    }

    // A second array like the state `name`'s, made at the first call: a prediction writes the state's next contents
    // there and then swaps the two arrays' memory, so the state is never copied back. Null for an unknown name.
    std::shared_ptr<MLMultiArray> spare(std::string const& name)
    {
        auto& made = spares_[name];
        if (!made)
            if (auto const current = buffer(name))
                made = MLMultiArray::make(current->shape(), current->dataType());
        return made;
    }

private:
    std::map<std::string, std::shared_ptr<MLMultiArray>> buffers_;
    std::map<std::string, std::shared_ptr<MLMultiArray>> spares_;
};

} // namespace lumora::coreml
