#include "recognizers/local/VelquorParakeetEngine.hpp"

#include "recognizers/local/ParakeetError.hpp"

namespace lumora {

Task<void> VelquorParakeetEngine::prepare()
{
    throw ParakeetError(ParakeetError::Kind::engineUnavailable);
    co_return;
}

} // namespace lumora
