/*
 * Builds the operation feedback component from the operation message of the model found in the
 * environment.
 */
#include "ui/pages/library/OperationMessageFeedback.hpp"

#include "app/LumoraModel.hpp"
#include "ui/components/OperationFeedback.hpp"

namespace lumora {

ui::View OperationMessageFeedback::body() const
{
    return OperationFeedback { *ui::environmentObject<LumoraModel>()->operationMessage };
}

} // namespace lumora
