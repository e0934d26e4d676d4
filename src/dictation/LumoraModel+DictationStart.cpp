// The ordinary start of a dictation. The dictation session is not part of this build yet, so every start reports
// that dictation is unavailable; callers already read the outcome the way they will once it records.
#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::startDictation(bool commandMode)
{
    mainExecutor().assertCurrent();
    (void)commandMode;
    dictationStatus = DictationStatus::failed(LocalizedCatalog::text(
        "error.dictation.unavailable", uiLanguageCode(), LocalizedCatalogStore::shared().catalog()));
}

} // namespace lumora
