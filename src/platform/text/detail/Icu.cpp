/*
 * Converts between the callers' UTF-8 and ICU's UTF-16, builds ICU locales, and turns failed ICU
 * status codes into TextError. Both conversions from UTF-8 call checkAddressable first, because
 * ICU counts in int32_t and a larger size would not survive the cast. toUnicode and toUtf8 leave
 * the decoding to ICU, while toMappedUnicode decodes character by character so that it can record
 * where each one started.
 */
#include "platform/text/detail/Icu.hpp"

#include <limits>

#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "platform/text/TextError.hpp"

namespace lumora::text::detail {

namespace {

constexpr UChar32 replacementCharacter = 0xFFFD;

} // namespace

void checkAddressable(std::string_view utf8)
{
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        throw TextError(TextError::Kind::textTooLong, std::to_string(utf8.size()));
    }
}

icu::UnicodeString toUnicode(std::string_view utf8, int32_t* substitutions)
{
    checkAddressable(utf8);
    auto const length = static_cast<int32_t>(utf8.size());
    icu::UnicodeString result;
    // Every UTF-8 byte yields at most one UTF-16 unit, so this capacity always suffices.
    UChar* buffer = result.getBuffer(length == 0 ? 1 : length);
    if (buffer == nullptr) {
        throw TextError(TextError::Kind::icuFailure, "conversion UTF-8", "mémoire insuffisante");
    }
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(
        buffer, result.getCapacity(), &written, utf8.data(), length, replacementCharacter, substitutions, &status);
    // getBuffer leaves the string open for direct writing, and it has no usable content until
    // releaseBuffer sets its length. A failed conversion sets length 0, and check then throws.
    result.releaseBuffer(U_SUCCESS(status) ? written : 0);
    check(status, "conversion UTF-8");
    return result;
}

MappedUnicode toMappedUnicode(std::string_view utf8)
{
    checkAddressable(utf8);
    auto const* bytes = reinterpret_cast<uint8_t const*>(utf8.data());
    auto const length = static_cast<int32_t>(utf8.size());
    MappedUnicode result;
    result.byteOffsets.reserve(utf8.size() + 1);
    UChar* buffer = result.text.getBuffer(length == 0 ? 1 : length);
    if (buffer == nullptr) {
        throw TextError(TextError::Kind::icuFailure, "conversion UTF-8", "mémoire insuffisante");
    }
    int32_t written = 0;
    for (int32_t offset = 0; offset < length;) {
        auto const start = static_cast<std::size_t>(offset);
        UChar32 c = 0;
        // U8_NEXT moves offset past an ill-formed sequence too, reporting it as a negative c, so
        // the loop advances on any input.
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) {
            c = replacementCharacter;
        }
        // A UTF-8 sequence is never shorter than its UTF-16 form, so the buffer cannot overflow.
        UBool unused = false;
        U16_APPEND(buffer, written, length, c, unused);
        (void)unused;
        // Gives the units just appended the offset of their character's first byte, twice for a
        // surrogate pair. For "a" followed by a four-byte character the entries are 0, 1, 1, and
        // the end adds 5.
        result.byteOffsets.resize(static_cast<std::size_t>(written), start);
    }
    result.text.releaseBuffer(written);
    result.byteOffsets.push_back(utf8.size());
    return result;
}

std::string toUtf8(icu::UnicodeString const& text)
{
    std::string result;
    int32_t needed = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Measuring pass: without a buffer ICU reports an overflow and the number of bytes needed, 2
    // for "é". An empty text needs none, so there is no overflow and the empty result is returned.
    u_strToUTF8WithSub(nullptr, 0, &needed, text.getBuffer(), text.length(), replacementCharacter, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR) {
        check(status, "conversion UTF-16");
        return result;
    }
    result.resize(static_cast<std::size_t>(needed));
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(
        result.data(), needed, &needed, text.getBuffer(), text.length(), replacementCharacter, nullptr, &status);
    // Filling the buffer exactly reports a missing terminator, which std::string does not need.
    if (status == U_STRING_NOT_TERMINATED_WARNING) {
        status = U_ZERO_ERROR;
    }
    check(status, "conversion UTF-16");
    return result;
}

icu::Locale makeLocale(std::string_view identifier)
{
    if (identifier.empty()) {
        return icu::Locale::getRoot();
    }
    std::string const id(identifier);
    // An underscore cannot occur in a language tag, so "fr_FR" goes straight to createFromName.
    // "fr-FR" is tried as a tag first and falls through only when ICU rejects it.
    if (id.find('_') == std::string::npos) {
        UErrorCode status = U_ZERO_ERROR;
        auto locale = icu::Locale::forLanguageTag(id, status);
        if (U_SUCCESS(status) && !locale.isBogus()) {
            return locale;
        }
    }
    // ICU's own identifier syntax (underscores, "@" keywords); unknown parts are kept, never rejected.
    return icu::Locale::createFromName(id.c_str());
}

void check(UErrorCode status, char const* operation)
{
    // U_FAILURE is true for errors only, so ICU's warnings pass.
    if (U_FAILURE(status)) {
        throw TextError(TextError::Kind::icuFailure, operation, u_errorName(status));
    }
}

} // namespace lumora::text::detail
