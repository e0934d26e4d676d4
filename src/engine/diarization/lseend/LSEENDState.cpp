/*
 * Allocates, zeroes and copies the six tensors that carry a model's memory from one chunk to the
 * next. Resetting and copying both walk the tensors through one fixed-order list, so a tensor
 * added to the struct has to join that list as well as the constructor.
 */
#include "engine/diarization/lseend/LSEENDState.hpp"

#include "engine/foundation/ANEMemoryUtils.hpp"

#include <array>
#include <cstring>

namespace velquor {

namespace {

using lumora::coreml::MLMultiArrayDataType;

LSEENDState::Tensor zeroLSEENDTensor(std::vector<std::int64_t> const& shape)
{
    return ANEMemoryUtils::createAlignedArray(shape, MLMultiArrayDataType::float32, true);
}

// Points at the shared pointers rather than the tensors, so that copy() can put a new tensor into
// an empty slot.
std::array<LSEENDState::Tensor*, 6> lseendTensorsOf(LSEENDState& state)
{
    return { &state.encRetKv, &state.encRetScale, &state.encConvCache, &state.cnnWindow, &state.decRetKv,
        &state.decRetScale };
}

} // namespace

void clearTensor(lumora::coreml::MLMultiArray& tensor)
{
    auto const& shape = tensor.shape();
    auto const& strides = tensor.strides();
    if (shape.empty() || tensor.count() == 0)
        return;
    // Outer size times outer stride also covers padding: shape {2, 3} with strides {16, 1} clears
    // 32 floats, not 6.
    auto const span = shape.front() * strides.front();
    std::memset(tensor.dataPointer(), 0, static_cast<std::size_t>(span) * sizeof(float));
}

LSEENDState::LSEENDState(LSEENDMetadata const& m)
{
    m.validate();
    auto const head = m.headDim();
    encRetKv = zeroLSEENDTensor({ m.encNLayers, 1, m.nHeads, head, head });
    encRetScale = zeroLSEENDTensor({ m.encNLayers, 1 });
    encConvCache = zeroLSEENDTensor({ m.encNLayers, 1, m.convKernelSize, m.nUnits });
    cnnWindow = zeroLSEENDTensor({ 1, m.nUnits, 2 * m.convDelay });
    decRetKv = zeroLSEENDTensor({ m.decNLayers, m.maxNspks, m.nHeads, head, head });
    decRetScale = zeroLSEENDTensor({ m.decNLayers, 1 });
}

void LSEENDState::reset()
{
    for (auto* tensor : lseendTensorsOf(*this))
        clearTensor(**tensor);
}

LSEENDState LSEENDState::copy() const
{
    LSEENDState result;
    auto& self = const_cast<LSEENDState&>(*this);
    auto const from = lseendTensorsOf(self);
    auto const to = lseendTensorsOf(result);
    // `result` starts with null tensors, so each slot is filled before values are copied into it.
    for (std::size_t i = 0; i < from.size(); ++i) {
        *to[i] = zeroLSEENDTensor((*from[i])->shape());
        ANEMemoryUtils::strideAwareCopy(**from[i], **to[i]);
    }
    return result;
}

// Writes into the tensors `other` already holds, so none may be null and every struct sharing them
// sees the new values.
void LSEENDState::copy(LSEENDState& other) const
{
    auto& self = const_cast<LSEENDState&>(*this);
    auto const from = lseendTensorsOf(self);
    auto const to = lseendTensorsOf(other);
    for (std::size_t i = 0; i < from.size(); ++i)
        ANEMemoryUtils::strideAwareCopy(**from[i], **to[i]);
}

} // namespace velquor
