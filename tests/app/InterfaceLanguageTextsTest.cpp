/*
 * Builds errors and messages from many parts of the application and compares their full text in
 * French and in English. A row holds a function that makes the text, because the language is read
 * at the moment the error or message is made. The loop sets the shared language override, calls
 * the function, then switches the language and calls it again. The override belongs to the whole
 * process, so it is cleared at the end. A change to a catalogue text has to be matched here in
 * both languages.
 */
#include <gtest/gtest.h>

#include <functional>

#include "account/AccountClientError.hpp"
#include "account/AccountDataClientError.hpp"
#include "account/LoadFailureMessage.hpp"
#include "account/OpenAIError.hpp"
#include "account/SyncEngine.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationAudioSessionError.hpp"
#include "dictation/DictationFinalizationError.hpp"
#include "files/AudioFileDecodingError.hpp"
#include "library/BackupError.hpp"
#include "library/LibraryImportError.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "recognizers/local/LocalWhisperError.hpp"
#include "recognizers/local/ParakeetError.hpp"
#include "sync/PersonalSyncClientError.hpp"
#include "sync/PersonalSyncState.hpp"
#include "system/GlobalShortcutError.hpp"
#include "teams/InvitationLink.hpp"
#include "teams/TeamAuditEvent.hpp"
#include "teams/TeamClientError.hpp"
#include "teams/TeamDigest.hpp"
#include "ui/pages/DurationWording.hpp"

namespace lumora {
namespace {

// Texts made when an error or a message is raised follow the interface language of that moment; the French ones
// are the texts these places always gave.
TEST(InterfaceLanguageTexts, ErrorsAndMessagesAreWrittenInTheInterfaceLanguage)
{
    struct Row {
        char const* name;
        // A function and not a finished string, since a text built with the table would keep the
        // language in force at that time. It returns std::string because what() points into a
        // temporary error that is gone when the function returns; the copy is made before that.
        std::function<std::string()> make;
        // Compared character by character, so apostrophes, narrow differences in punctuation and
        // accents count.
        std::string french;
        std::string english;
    };
    // Rows with arguments also check that the values land in the right place: futureVersion(9, 3)
    // must name 9 as the backup's format and 3 as the newest one this version reads, and the
    // status -25 must keep its sign. The two duration rows lie on either side of 120 seconds: 90
    // stays in seconds, while 179 / 60 gives 2 minutes, which reads the same in both languages.
    Row const rows[] = {
        { "unreadable audio file", [] { return std::string(AudioFileDecodingError::unreadableFile().what()); },
            "Ce fichier est introuvable ou son format n’est pas lisible. Vérifiez qu’il est toujours à cet "
            "emplacement, puis réessayez ou convertissez-le en MP3 ou WAV.",
            "This file cannot be found or its format cannot be read. Check that it is still in this place, then try "
            "again or convert it to MP3 or WAV." },
        { "interrupted decoding with its reason",
            [] { return std::string(AudioFileDecodingError::decodingFailed("EOF").what()); },
            "La lecture du fichier s’est interrompue avant la fin (EOF). Le fichier est probablement incomplet ou "
            "endommagé : réexportez-le, puis réimportez-le.",
            "Reading the file stopped before its end (EOF). The file is probably incomplete or damaged: export it "
            "again, then import it again." },
        { "expired account session",
            [] { return std::string(AccountClientError(AccountClientError::Kind::unauthenticated).what()); },
            "Votre session a expiré.", "Your session has expired." },
        { "account data request with its status",
            [] { return std::string(AccountDataClientError(AccountDataClientError::Kind::unavailable, "").what()); },
            "Le service de données du compte est indisponible.", "The account data service is unavailable." },
        { "polishing request with its status", [] { return std::string(OpenAIError::requestFailed(502, {}).what()); },
            "La requête OpenAI a échoué (HTTP 502).", "The OpenAI request failed (HTTP 502)." },
        { "superseded personal sync",
            [] { return std::string(PersonalSyncClientError(PersonalSyncClientError::Kind::superseded).what()); },
            "Une version plus récente existe sur un autre Mac. Relancez la synchronisation.",
            "A newer version exists on another Mac. Run the sync again." },
        { "sync engine outage", [] { return SyncEngine::unavailableMessage(); },
            "Synchronisation indisponible. Vos données locales restent intactes.",
            "Sync unavailable. Your local data stays intact." },
        { "personal sync completed", [] { return PersonalSyncState::completedText(); },
            "Bibliothèque personnelle synchronisée sans historique ni audio.",
            "Personal library synced without history or audio." },
        { "input unavailable with its context",
            [] {
                // The context, here "hw:0", is added in brackets after the sentence and is not
                // translated, so it must come out the same in both languages.
                return std::string(
                    DictationAudioSessionError(DictationAudioSessionError::Kind::inputUnavailable, "hw:0").what());
            },
            "Aucune entrée audio utilisable n'est disponible. (hw:0)", "No usable audio input is available. (hw:0)" },
        { "unresponsive recogniser",
            [] {
                // Made without a context, so the sentence must stand alone, with no brackets after
                // it.
                return std::string(
                    DictationFinalizationError(DictationFinalizationError::Kind::unresponsiveRecognizer).what());
            },
            "Le moteur de transcription n’a pas répondu à la fin de la dictée. Vous pouvez en relancer une "
            "immédiatement.",
            "The transcription engine did not answer at the end of the dictation. You can start another one at "
            "once." },
        { "newer backup", [] { return std::string(BackupError::futureVersion(9, 3).what()); },
            "Cette sauvegarde a été créée par une version plus récente de Orvalin (format 9, cette version lit "
            "jusqu'au format 3). Mettez l'application à jour avant de la restaurer.",
            "This backup was made by a newer version of Orvalin (format 9; this version reads up to format 3). "
            "Update the application before restoring it." },
        { "malformed import", [] { return std::string(LibraryImportError::malformedCSV().what()); },
            "Le fichier CSV est mal formé.", "The CSV file is malformed." },
        { "unreachable library", [] { return libraryUnavailableDescription(); },
            "Orvalin ne peut pas accéder à son stockage local.", "Orvalin cannot reach its local storage." },
        { "local Whisper stopped with a code",
            [] { return std::string(LocalWhisperError(LocalWhisperError::Kind::transcriptionFailed, "x").what()); },
            "La transcription Whisper locale a échoué : x", "The local Whisper transcription failed: x" },
        { "Parakeet not installed", [] { return std::string(ParakeetError(ParakeetError::Kind::notInstalled).what()); },
            "Téléchargez d’abord le moteur Parakeet local (Réglages → Dictée).",
            "First download the local Parakeet engine (Settings → Dictation)." },
        { "shortcut registration with its status",
            [] { return std::string(GlobalShortcutError(GlobalShortcutError::Kind::registrationFailed, -25).what()); },
            "Impossible d’enregistrer le raccourci (erreur système -25).",
            "The shortcut could not be registered (system error -25)." },
        { "team audit action",
            [] {
                // The event stores the action as a code that does not depend on the language.
                // actionLabel() turns it into words when called, so one stored event can be read
                // in either language.
                TeamAuditEvent event;
                event.action = "member_role_changed";
                return event.actionLabel();
            },
            "Rôle modifié", "Role changed" },
        { "team service outage", [] { return std::string(TeamClientError(TeamClientError::Kind::unavailable).what()); },
            "Le service équipe est indisponible.", "The team service is unavailable." },
        { "team digest title",
            [] {
                // The title needs just the length of the period, so the other fields keep their
                // defaults. The 7 must appear in the title in both languages.
                TeamUsageSummary usage;
                usage.periodDays = 7;
                return teamDigestContent(usage, 0, std::nullopt).title;
            },
            "Usage de l’équipe · 7 jours", "Team usage · 7 days" },
        { "undecodable team load",
            [] {
                // The name of what was being loaded is itself a translated text. It is looked up
                // inside the function so that it changes language together with the sentence
                // around it; fetched once outside, it would leave a French name in the English
                // message. The decoding error selects the "unexpected answer" wording, and its own
                // detail "x" does not appear in the result.
                return loadFailureMessage(localizedText("team.load.audit", uiLanguageCode()),
                    std::make_exception_ptr(json::JsonDecodeError::dataCorrupted("x")));
            },
            "Le service a renvoyé une réponse inattendue en chargeant le journal d’audit. Réessayez ; si cela "
            "persiste, "
            "signalez-le avec cette phrase.",
            "The service sent back an unexpected answer while loading the audit log. Try again; if it goes on, report "
            "it with this sentence." },
        { "invitation link question", [] { return invitationPromptMessage("Lab", std::nullopt); },
            "Voulez-vous rejoindre l’espace « Lab » (d’après le lien) ? Le dictionnaire et les snippets partagés de "
            "cet "
            "espace seront ajoutés à votre bibliothèque.",
            "Do you want to join the workspace “Lab” (as the link says)? The shared dictionary and snippets of this "
            "workspace will be added to your library." },
        { "session limit in seconds", [] { return durationWording(90); }, "90 secondes", "90 seconds" },
        { "session limit in minutes", [] { return durationWording(179); }, "2 minutes", "2 minutes" },
    };
    for (auto const& row : rows) {
        // Set again for every row, because the row before it left the language at English.
        LanguageOverrideBox::shared().setStored("fr");
        EXPECT_EQ(row.make(), row.french) << row.name;
        // Calling the same function after the switch also shows that no text is kept from the
        // first call: a cached French sentence would fail here.
        LanguageOverrideBox::shared().setStored("en");
        EXPECT_EQ(row.make(), row.english) << row.name;
    }
    // Hands the choice of language back, so that tests run later in this process do not start in
    // English. The checks above use EXPECT, which lets the test go on after a mismatch, so a wrong
    // text does not prevent this reset.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

} // namespace
} // namespace lumora
