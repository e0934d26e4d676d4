/*
 * Turns the sync engine's state into the one line of text shown as the sync status. The wording
 * follows the interface language, while the time of the last sync is formatted for the locale
 * passed in.
 */
#include "ui/pages/settings/SettingsSyncStatus.hpp"

#include <exception>

#include "account/SyncEngine.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "platform/text/LocalizedDateFormatter.hpp"

namespace lumora {

namespace {

std::string shortTime(Date date, std::string const& localeId)
{
    // If the current time zone cannot be used, the time is formatted in UTC instead; an exception
    // from that second attempt reaches the caller.
    try {
        return text::LocalizedDateFormatter::create(
            localeId, text::DateStyle::none, text::DateStyle::shortStyle, text::currentTimeZoneId())
            .format(date);
    } catch (std::exception const&) {
        return text::LocalizedDateFormatter::create(localeId, text::DateStyle::none, text::DateStyle::shortStyle, "UTC")
            .format(date);
    }
}

} // namespace

std::string settingsSyncStatus(SyncEngine const& engine, std::string const& localeId)
{
    switch (*engine.state) {
    case SyncEngine::State::offline:
        return localizedText("settings.sync.signIn", uiLanguageCode());
    case SyncEngine::State::syncing:
        return localizedText("settings.sync.syncing", uiLanguageCode());
    case SyncEngine::State::idle:
        // An idle engine may not have synced yet, and then the ready text stands in.
        if (auto const& last = *engine.lastSync)
            return localizedText("settings.sync.syncedAt", uiLanguageCode(), { shortTime(*last, localeId) });
        return localizedText("settings.sync.ready", uiLanguageCode());
    case SyncEngine::State::failed:
        return engine.failureMessage->value_or(SyncEngine::unavailableMessage());
    }
    return {};
}

} // namespace lumora
