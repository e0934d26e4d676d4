#pragma once

namespace lumora {

// How live insertion writes into the target field; never stored.
enum class LiveInsertionMethod { accessibility, keyboard };

} // namespace lumora
