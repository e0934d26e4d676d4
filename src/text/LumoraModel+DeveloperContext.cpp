// Developer context of the model: spoken references in instructions. Main actor only.
#include "app/LumoraModel.hpp"

#include "runtime/MainExecutor.hpp"

namespace lumora {

std::string LumoraModel::resolveDeveloperReferences(std::string const& in)
{
    mainExecutor().assertCurrent();
    return in;
}

} // namespace lumora
