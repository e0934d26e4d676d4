// A workspace and the backend's answers of one item each, shared by the workspace tests.
#pragma once

#include "platform/text/UUID.hpp"

namespace lumora::test {

inline constexpr char const* workspaceA = "AAAAAAAA-0000-4000-8000-000000000001";

// The parse result is dereferenced without a check, so the argument must be well-formed UUID text
// such as workspaceA.
inline UUID uuid(char const* text) { return *UUID::parse(text); }

// The adjacent raw literals join into one JSON document with nothing between them, so a comma at a
// break belongs inside one of the pieces. The four payloads use different ids, which lets a failed
// comparison show which item was decoded.
inline constexpr char const* oneMember = R"({"members":[{"user_id":"11111111-1111-4111-8111-111111111111",)"
                                         R"("role":"member","created_at":"2024-05-01T12:00:00Z"}]})";
inline constexpr char const* oneInvitation
    = R"({"invitations":[{"id":"22222222-2222-4222-8222-222222222222",)"
      R"("email":"bea@orvalin.test","role":"member","expires_at":"2030-01-01T00:00:00Z"}]})";
inline constexpr char const* oneEvent = R"({"events":[{"id":"33333333-3333-4333-8333-333333333333",)"
                                        R"("action":"member_joined","created_at":"2024-05-01T12:00:00Z"}]})";
inline constexpr char const* oneSnippet = R"({"snippets":[{"id":"44444444-4444-4444-8444-444444444444",)"
                                          R"("trigger":"sig","content":"Cordialement","language":"auto"}]})";

} // namespace lumora::test
