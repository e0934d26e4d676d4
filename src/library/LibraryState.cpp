#include "library/LibraryState.hpp"

#include "app/LumoraModel.hpp"
#include "audio/DictationAudioStore.hpp"
#include "library/HistoryWordCounts.hpp"
#include "library/LibraryDocumentWriter.hpp"
#include "library/LocalLibraryStore.hpp"

namespace lumora {

LibraryState::LibraryState(LumoraModel& model, std::shared_ptr<LocalLibraryStore> libraryStore,
    std::shared_ptr<DictationAudioStore> dictationAudioStore)
    : ModelTopic(model)
    , libraryStore(std::move(libraryStore))
    , dictationAudioStore(std::move(dictationAudioStore))
    , historyWordCounts_(std::make_unique<HistoryWordCounts>())
{
}

// The writer, if any, writes what it was handed before it goes.
LibraryState::~LibraryState() = default;

} // namespace lumora
