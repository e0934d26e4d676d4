/*
 * Binds the two replaceable hub calls to ModelHub's own functions.
 */
#include "engine/asr/BundleHub.hpp"

namespace velquor {

BundleHub BundleHub::standard() { return { &ModelHub::loadModels, &ModelHub::fetchFile }; }

} // namespace velquor
