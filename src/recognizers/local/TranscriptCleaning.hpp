#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The web domain of the community subtitling website whose credit lines recognisers print in place of speech.
inline constexpr std::string_view subtitleCreditDomain = "amara.org";

// A recognised text without its annotations ("[music]", "(applause)", "<|endoftext|>", note symbols), with runs of
// blanks collapsed and both ends trimmed; nothing when no speech is left, or when what is left is nothing but a known
// phrase that recognisers invent on silence. Linear in the text's length; any thread.
std::optional<std::string> cleanedTranscript(std::string_view text);

// Whether the text, trimmed of blanks and of ".", "!", "?" and "…" at its ends and lower-cased, is one of the phrases
// recognisers invent on silence (subtitle credits, "thanks for watching", "[music]").
bool isKnownHallucination(std::string_view text);

} // namespace lumora
