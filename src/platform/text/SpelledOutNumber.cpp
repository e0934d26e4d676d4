/*
 * Spells integers through one ICU rule-based formatter, built on first use and shared by all
 * threads under a mutex. Decimal digits stand in when the formatter could not be built or yields
 * no text.
 */
#include "platform/text/SpelledOutNumber.hpp"

#include <memory>
#include <mutex>

#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

namespace lumora::text {
namespace {

struct SharedFormatter {
    SharedFormatter()
    {
        UErrorCode status = U_ZERO_ERROR;
        auto made
            = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("en_US_POSIX"), status);
        // format stays null when ICU refuses the rules, and spelledOutNumber tests for that.
        if (U_SUCCESS(status)) {
            made->setMaximumFractionDigits(0);
            made->setRoundingMode(icu::NumberFormat::kRoundDown);
            format = std::move(made);
        }
    }

    std::mutex lock; // ICU does not promise that one rule-based formatter formats on two threads at once
    std::unique_ptr<icu::RuleBasedNumberFormat> format;
};

SharedFormatter& sharedFormatter()
{
    // Initialisation of a local static is thread-safe, and format is not reassigned later, so
    // callers may test the pointer without the lock.
    static SharedFormatter shared;
    return shared;
}

} // namespace

std::string spelledOutNumber(std::int64_t value)
{
    auto& shared = sharedFormatter();
    if (!shared.format) {
        return std::to_string(value);
    }
    icu::UnicodeString words;
    {
        // Only the formatting needs the lock; words belongs to the caller, so its conversion runs
        // outside.
        std::lock_guard guard(shared.lock);
        shared.format->format(static_cast<int64_t>(value), words);
    }
    std::string utf8;
    words.toUTF8String(utf8);
    return utf8.empty() ? std::to_string(value) : utf8;
}

} // namespace lumora::text
