/*
 * Formats the message once, at construction, so what() only returns a pointer into it.
 */
#include "diagnostics/ProductMetricsClientError.hpp"

namespace lumora {

ProductMetricsClientError::ProductMetricsClientError(Kind kind, int status)
    : kind_(kind)
    , status_(status)
    , message_("La demande a échoué (HTTP " + std::to_string(status) + ").")
{
}

} // namespace lumora
