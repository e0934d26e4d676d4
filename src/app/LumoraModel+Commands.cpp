/*
 * Carries out application commands and routes incoming links, on the main executor.
 * `handleIncomingURL` checks the text first, then tries a command, an invitation and finally the
 * remaining account links; the first match ends the routing. A command link goes through
 * `perform`, so it has the same effect as a direct call.
 */
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinCommandLink.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/log/Logger.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

Logger const& linksLog()
{
    static Logger const logger("com.orvalin.desktop", "CommandLinks");
    return logger;
}

} // namespace

void LumoraModel::perform(OrvalinCommand command)
{
    mainExecutor().assertCurrent();
    switch (command) {
    case OrvalinCommand::toggleDictation:
        // Replaced before the trigger, so that no gesture state gathered earlier carries over into
        // it.
        dictation().dictationGesture = DictationGestureRecognizer {};
        dictation().handleDictationTrigger(false);
        break;
    case OrvalinCommand::copyLastTranscript:
        // Without an account email or with an empty transcript, the command silently does nothing.
        if (account().accountEmail->has_value() && !dictation().transcript->empty()) {
            insertion().copyTranscriptToPasteboard();
        }
        break;
    case OrvalinCommand::openScratchpad:
        selectedSection = Section::scratchpad;
        break;
    }
}

void LumoraModel::handleIncomingURL(std::string_view url)
{
    mainExecutor().assertCurrent();
    // Comes before any parsing; the log entry gives the reason but leaves out the link itself.
    if (!OrvalinCommandLink::isSafeText(url)) {
        linksLog().error("Command link refused: a NUL, ill-formed UTF-8 or a direction override in it");
        return;
    }
    if (auto command = OrvalinCommandLink::command(url)) {
        perform(*command);
        return;
    }
    if (account().isInvitationLink(url)) {
        account().handleInvitationLink(url);
        return;
    }
    // Only the account links (sign-in callback, invitation), in any letter case, report a failure; others are ignored.
    if (auto const host = OrvalinCommandLink::lumoraHost(url); host == "auth" || host == "invite") {
        account().handleSignInLink(url);
    }
}

} // namespace lumora
