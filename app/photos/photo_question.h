// A plain-language photo question ("favorite beach pictures from last
// summer", "screenshots" with the quoted phrase "invoice") parsed into a
// date range and time of day, conditions on what the picture shows, media
// kinds, quoted phrases and name words, with the texts shown for it. English
// only; pure and synchronous.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <unicode/calendar.h>

#include "launcher/photo_item.h"
#include "photos/date_scanner.h"
#include "photos/photo_subjects.h"

namespace tarnix::photos {

using launcher::PhotoItem;
using launcher::PhotoOrigin;

// One visual condition: met when any of its atoms is.
struct PhotoClause {
    // A word of the user's that stands for classifier identifiers.
    struct Labels {
        std::string word;
        std::vector<std::string> identifiers;
        bool operator==(const Labels&) const = default;
    };
    using Atom = std::variant<PhotoSubject, Labels>;

    std::vector<Atom> anyOf;  // never empty
    bool operator==(const PhotoClause&) const = default;
};

enum class PhotoMediaKind { favorite, panorama, livePhoto, raw, animation };

struct PhotoMediaKinds {
    static std::string_view rawValue(PhotoMediaKind kind);
    // The kind a lower-case word names ("starred", "panos", "gifs", …).
    static std::optional<PhotoMediaKind> match(std::string_view word);
};

struct PhotoQuestion {
    using DateRange = PhotoDateRange;

    std::optional<DateRange> range;
    std::vector<PhotoClause> clauses;  // every clause must be met
    std::vector<std::string> terms;    // words searched in photo names
    std::vector<std::string> phrases;  // quoted phrases, lower case
    std::vector<PhotoMediaKind> mediaKinds;
    std::optional<PhotoTimeOfDay> timeOfDay;
    std::string text;  // the question as given, trimmed

    bool operator==(const PhotoQuestion&) const = default;

    // None when the text has no photo noun, or only the noun and no quoted
    // phrase. Every date is measured from `now` in `calendar`.
    static std::optional<PhotoQuestion> parse(std::string_view text, Instant now,
                                              const icu::Calendar& calendar);

    // The one-line description ("Favorite beach photos from summer 2024
    // matching “sunset”").
    std::string headline() const;
    // The same for one photo ("Favorite beach photo from summer 2024 …").
    std::string headline(bool one) const;
    // The canonical text of photos mode; it parses back to the same conditions.
    std::string modeQuery() const;
    // The name of the visual condition; "text" without one.
    std::string requirementTitle() const;
    std::vector<PhotoSubject> subjects() const;
    // The clauses still to confirm for the photo: a screenshot (marked by
    // the library or by its own file name) already meets the screenshot
    // ones, and a library photo in an album whose title names a clause (the
    // user's own filing, "Beach 2024") meets that clause.
    std::vector<PhotoClause> clausesFor(const PhotoItem& item) const;
    // Whether one of the title's words names one of the clause's subjects or
    // is its word.
    static bool names(const PhotoClause& clause, std::string_view title);
    // Whether every term occurs in the photo's name (false without terms).
    bool matchesByName(const PhotoItem& item) const;

    // The quoted phrases taken out of a text: the body with one blank for
    // each, and the phrases, lower case, in order, without repeats.
    static std::pair<std::string, std::vector<std::string>> splitQuotes(std::string_view text);
    // Lower-case words with punctuation and symbols trimmed and a trailing
    // possessive "'s" removed.
    static std::vector<std::string> tokenize(std::string_view text);
};

}  // namespace tarnix::photos
