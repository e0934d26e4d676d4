#pragma once

#include <string>
#include <string_view>
#include <vector>

// Identifiers written from dictated words: the words are cut at separators and at lower-to-upper case changes of
// plain Latin letters, then joined in camel, snake or kebab case. Pure; callable from any thread.
namespace lumora::IdentifierCase {

// The words of the text: runs of letters (with their marks) and digits, also cut inside "parseJSONResponse" as
// parse, JSON, Response.
std::vector<std::string> words(std::string_view in);

std::string camelCase(std::string_view text);
std::string snakeCase(std::string_view text);
std::string kebabCase(std::string_view text);

// Every word lower-cased, joined with `separator`.
std::string joinedLowercased(std::vector<std::string> const& words, std::string_view separator);

} // namespace lumora::IdentifierCase
