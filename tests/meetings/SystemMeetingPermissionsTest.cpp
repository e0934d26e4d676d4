/*
 * Drives the meeting permission adapter over a scripted system whose microphone status, screen
 * capture access and request answers the tests set. One test is a table of sources against granted
 * rights, and two follow a request to its answer. Screen recording requests complete on the test
 * thread, while microphone requests stay pending until a second thread answers them. The fixture
 * shares one scripted system between rows, so rows set the state they depend on first.
 */
#include "meetings/SystemMeetingPermissions.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace lumora {
namespace {

using permissions::AuthorizationStatus;
using Permissions = std::vector<MeetingCapturePermission>;
constexpr auto microphone = MeetingCapturePermission::microphone;
constexpr auto screenRecording = MeetingCapturePermission::screenRecording;

class SystemMeetingPermissionsTest : public ::testing::Test {
protected:
    // Declared before the adapter because members are built in declaration order and the adapter
    // is constructed from this pointer.
    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    SystemMeetingPermissions meeting { system };
};

TEST_F(SystemMeetingPermissionsTest, MissingPermissionsAreThoseTheSourceNeedsAndLacksInTheirOrder)
{
    struct Row {
        char const* name;
        MeetingSource source;
        AuthorizationStatus microphone;
        bool screenCapture;
        Permissions missing;
    };
    // Order inside `missing` matters, since vectors compare element by element: the microphone
    // comes before screen recording.
    Row const rows[] = {
        { "nothing granted, both sources", MeetingSource::microphoneAndSystemAudio, AuthorizationStatus::denied, false,
            { microphone, screenRecording } },
        { "an undetermined microphone is missing", MeetingSource::microphone, AuthorizationStatus::notDetermined, true,
            { microphone } },
        { "a restricted microphone is missing", MeetingSource::microphone, AuthorizationStatus::restricted, true,
            { microphone } },
        { "system audio needs only screen recording", MeetingSource::systemAudio, AuthorizationStatus::denied, false,
            { screenRecording } },
        { "all granted", MeetingSource::microphoneAndSystemAudio, AuthorizationStatus::authorized, true, {} },
        { "an imported recording needs nothing", MeetingSource::importedRecording, AuthorizationStatus::denied, false,
            {} },
    };
    for (auto const& row : rows) {
        system->setMicrophoneStatus(row.microphone);
        system->setScreenCaptureAccess(row.screenCapture);
        EXPECT_EQ(meeting.missingPermissions(row.source), row.missing) << row.name;
    }
}

TEST_F(SystemMeetingPermissionsTest, AScreenRecordingRequestAnswersWithTheAccessReadAfterIt)
{
    struct Row {
        char const* name;
        bool grantedOnRequest;
        OnboardingPermissionStatus answer;
    };
    for (auto const& row : { Row { "accepted", true, OnboardingPermissionStatus::granted },
             Row { "not given", false, OnboardingPermissionStatus::notDetermined } }) {
        // Access is taken away again per row, otherwise the grant of the "accepted" row would
        // carry over into "not given".
        system->setScreenCaptureAccess(false);
        system->setScreenCaptureGrantedOnRequest(row.grantedOnRequest);
        EXPECT_EQ(syncWait(meeting.request(screenRecording)), row.answer) << row.name;
    }
    // One request per row, so the unsuccessful one reached the system as well.
    EXPECT_EQ(system->screenCaptureRequests(), 2u);
}

TEST_F(SystemMeetingPermissionsTest, AMicrophoneRequestWaitsForTheSystemAndAnswersItsStatus)
{
    struct Row {
        char const* name;
        AuthorizationStatus before;
        bool userGrants;
        OnboardingPermissionStatus answer;
    };
    Row const rows[] = {
        { "granted", AuthorizationStatus::notDetermined, true, OnboardingPermissionStatus::granted },
        { "refused", AuthorizationStatus::notDetermined, false, OnboardingPermissionStatus::denied },
        { "restricted stays restricted", AuthorizationStatus::restricted, true,
            OnboardingPermissionStatus::restricted },
    };
    for (auto const& row : rows) {
        system->setMicrophoneStatus(row.before);
        // syncWait blocks the test thread, so the answer must come from another one. Waiting for
        // the pending request first keeps the answer from arriving before there is anything to
        // answer. The jthread joins at the end of the iteration, which keeps the captured `row`
        // alive for it.
        std::jthread user([&] {
            system->waitForPendingRequests(1);
            system->answerRequests(row.userGrants); // from the system's own thread
        });
        EXPECT_EQ(syncWait(meeting.request(microphone)), row.answer) << row.name;
    }
    // The last row left the status restricted although its user answered with a grant.
    EXPECT_EQ(system->microphoneStatus(), AuthorizationStatus::restricted) << "no answer changes a restriction";
}

} // namespace
} // namespace lumora
