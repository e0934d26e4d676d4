/*
 * Builds the per-frame callback, which shares ownership of relay and store and so keeps both alive
 * as long as it exists.
 */
#include "dictation/DictationAudioConsumer.hpp"

#include "audio/DictationAudioStore.hpp"
#include "dictation/DictationProviderRelay.hpp"

namespace lumora {

std::function<void(DictationAudioFrame const&)> dictationAudioConsumer(
    std::shared_ptr<DictationProviderRelay> relay, std::shared_ptr<DictationAudioStore> store)
{
    return [relay = std::move(relay), store = std::move(store)](DictationAudioFrame const& frame) {
        relay->receive(frame);
        // The store may be null; the relay is called unchecked and must not be.
        if (store) {
            store->append(frame.pcm16k);
        }
    };
}

} // namespace lumora
