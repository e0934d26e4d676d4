#include "diagnostics/LocalUsageStore.hpp"

#include <algorithm>
#include <exception>

#include "platform/defaults/UserDefaults.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"

namespace lumora {

std::vector<LocalUsageEvent> LocalUsageStore::loadEvents() const
{
    auto const data = defaults_->dataForKey(key_);
    if (!data) {
        return {};
    }
    try {
        auto const bytes = std::string_view(reinterpret_cast<char const*>(data->data()), data->size());
        return json::decodeValue<std::vector<LocalUsageEvent>>(json::parseJson(bytes));
    } catch (json::JsonDecodeError const&) {
        // One unreadable event makes the whole log unreadable; the next write replaces it.
        return {};
    }
}

void LocalUsageStore::saveEvents(std::vector<LocalUsageEvent> const& events) const
{
    try {
        auto const text = json::serializeJson(nlohmann::json(events));
        defaults_->setBestEffort(key_, DefaultsValue::Data(text.begin(), text.end()));
    } catch (std::exception const&) {
        // The log is best effort: an unwritable value leaves the previous one.
    }
}

void LocalUsageStore::append(LocalUsageEvent event) const
{
    auto& cache = *appendCache_;
    auto const stored = defaults_->dataForKey(key_);
    if (!stored || *stored != cache.bytes) {
        // Written by someone else since: the list as it reads now, each event encoded as a whole list would be.
        cache.encodedEvents.clear();
        for (auto const& earlier : loadEvents()) {
            cache.encodedEvents.push_back(json::serializeJson(nlohmann::json(earlier)));
        }
    }
    cache.encodedEvents.push_back(json::serializeJson(nlohmann::json(event)));
    while (cache.encodedEvents.size() > maximumEvents) {
        cache.encodedEvents.pop_front();
    }
    // The compact encoding of the whole list, piece by piece.
    std::size_t size = 2 + cache.encodedEvents.size();
    for (auto const& encoded : cache.encodedEvents) {
        size += encoded.size();
    }
    DefaultsValue::Data bytes;
    bytes.reserve(size);
    bytes.push_back('[');
    for (auto const& encoded : cache.encodedEvents) {
        if (bytes.size() > 1) {
            bytes.push_back(',');
        }
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    bytes.push_back(']');
    try {
        // A log: written away from the caller, which is most often the main thread finishing a dictation.
        defaults_->setBestEffort(key_, DefaultsValue(bytes));
        cache.bytes = std::move(bytes);
    } catch (std::exception const&) {
        // The log is best effort: an unwritable value leaves the previous one, which the next append reads again.
        cache.encodedEvents.clear();
        cache.bytes.clear();
    }
}

void LocalUsageStore::recordOnce(LocalUsageEvent::Kind kind, std::optional<std::string> outcome, Date now) const
{
    auto const events = loadEvents();
    bool const recorded = std::any_of(events.begin(), events.end(),
        [&](LocalUsageEvent const& event) { return event.kind == kind && event.outcome == outcome; });
    if (!recorded) {
        append(LocalUsageEvent::make(kind, now, std::move(outcome)));
    }
}

void LocalUsageStore::prune(Date cutoff) const
{
    auto events = loadEvents();
    std::erase_if(events, [&](LocalUsageEvent const& event) { return event.date < cutoff; });
    saveEvents(events);
}

void LocalUsageStore::applyCap(std::vector<LocalUsageEvent>& events)
{
    if (events.size() > maximumEvents) {
        events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(maximumEvents));
    }
}

} // namespace lumora
