// Text helpers the quick commands share: UTF-8 to and from ICU strings, the
// two trims (white space with or without line breaks) and lower-casing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/calendar.h>
#include <unicode/unistr.h>

#include "launcher/launcher_row.h"

namespace tarnix::launcher::quick {

icu::UnicodeString toIcu(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

bool isLineBreak(UChar32 c);
// Unicode white space and line breaks removed at both ends.
icu::UnicodeString trimmed(const icu::UnicodeString& text);
// White space removed at both ends; line breaks stay.
icu::UnicodeString trimmedSpaces(const icu::UnicodeString& text);
// Lower-cased without a locale.
icu::UnicodeString lowered(const icu::UnicodeString& text);

// The trimmed, lower-cased text as UTF-8, for the command words' tests.
std::string loweredTrimmed(std::string_view text);

UDate toUDate(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point fromUDate(UDate d);
// The start of the day holding `date` in the calendar (its zone and rules);
// the calendar is left at that time.
std::optional<UDate> startOfDay(icu::Calendar& calendar, UDate date);

// A quick command's row: the family's symbol and badge, no icon.
LauncherRow quickRow(const char* symbol, const char* badge, std::string id, std::string title,
                     std::string subtitle, LauncherAction action, std::string accessory = {});

}  // namespace tarnix::launcher::quick
