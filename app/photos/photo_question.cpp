/*
 * Turns a typed request for photos into a structured question and renders that question back as
 * text. parse() lifts out quoted phrases, splits the rest into lower-case words, lets the date
 * scanner take dates and times, and sorts what is left into media kinds, clauses and search terms.
 * A clause is met by any one of its atoms, while separate clauses stand beside each other as
 * "and". The remaining methods read the parsed question: some word it for display or as a query,
 * others compare it with an item's album, path or name. They rely on the lower-casing and the
 * removal of duplicates done while parsing.
 */
#include "photos/photo_question.h"

#include <algorithm>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "photos/photo_text.h"

namespace tarnix::photos {

namespace {

using namespace std::chrono_literals;

// parse() rejects a text that has none of these words outside quotes. The views point at string
// literals, which live as long as the program, so the set can hold them without copies.
const std::unordered_set<std::string_view>& nouns() {
    static const std::unordered_set<std::string_view> set{
        "photo",       "photos", "picture", "pictures", "pic",      "pics",
        "pix",         "image",  "images",  "selfie",   "selfies",  "screenshot",
        "screenshots", "snap",   "snaps",   "snapshot", "snapshots"};
    return set;
}

// Looked up last in parse(), so a word that another branch knows is not lost by being listed here
// as well: "or" and "and" are handled before it. The calendar words keep a "last" or "week" the
// date scanner left over from becoming a search term.
const std::unordered_set<std::string_view>& fillers() {
    static const std::unordered_set<std::string_view> set{
        "a",      "an",    "the",      "my",      "our",      "your",    "his",        "her",
        "their",  "its",   "me",       "i",       "we",       "you",     "us",         "them",
        "it",     "can",   "could",    "would",   "should",   "will",    "please",     "find",
        "show",   "get",   "give",     "see",     "look",     "looking", "search",     "searching",
        "locate", "pull",  "bring",    "open",    "display",  "list",    "for",        "of",
        "from",   "in",    "on",       "at",      "to",       "with",    "about",      "around",
        "all",    "any",   "some",     "those",   "these",    "that",    "this",       "which",
        "what",   "where", "when",     "who",     "whose",    "are",     "is",         "was",
        "were",   "be",    "been",     "am",      "do",       "does",    "did",        "have",
        "has",    "had",   "took",     "taken",   "take",     "taking",  "shot",       "made",
        "make",   "there", "here",     "again",   "back",     "up",      "out",        "just",
        "only",   "also",  "and",      "or",      "ones",     "one",     "stuff",      "things",
        "thing",  "old",   "new",      "earlier", "ago",      "since",   "during",     "between",
        "by",     "via",   "own",      "want",    "wanted",   "need",    "like",       "hey",
        "hi",     "ok",    "tarnix",   "clicked", "captured", "saved",   "downloaded", "time",
        "year",   "years", "month",    "months",  "week",     "weeks",   "day",        "days",
        "last",   "past",  "previous", "recent",  "recently", "latest",  "newest"};
    return set;
}

// White space and line breaks alike.
bool isBlank(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isPunctuation(char32_t c) {
    return u_ispunct(static_cast<UChar32>(c));
}

// Wider than isPunctuation by the symbol categories: "$" and "+" count here but not there.
// tokenize() strips with this one, while the end of a quoted phrase is judged by the narrower one.
bool isPunctuationOrSymbol(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// The result is a view into the caller's characters and must not outlive them.
std::u32string_view trimBlanks(std::u32string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Trimmed, each run of blanks inside one space: the recognized lines a
// phrase is looked for in separate their words with single spaces.
std::u32string collapsedBlanks(std::u32string_view text) {
    std::u32string out;
    for (const char32_t c : trimBlanks(text)) {
        // `out` cannot be empty when back() is read: the text was trimmed, so its first character
        // is no blank and has already been added.
        if (!isBlank(c))
            out.push_back(c);
        else if (out.back() != U' ')
            out.push_back(U' ');
    }
    return out;
}

// Empty for a character that opens no quote. Straight quotes close with themselves, curly ones
// with their counterpart.
std::optional<char32_t> closingQuote(char32_t c) {
    switch (c) {
        case U'"':
            return U'"';
        case U'\'':
            return U'\'';
        case U'\u201C':
            return U'\u201D';
        case U'\u2018':
            return U'\u2019';
        default:
            return std::nullopt;
    }
}

// For people to read: the two holidays get their capital letter, which the raw value used by
// queryWord does not promise.
std::string displayWord(const PhotoClause::Atom& atom) {
    if (const auto* labels = std::get_if<PhotoClause::Labels>(&atom)) return labels->word;
    const PhotoSubject subject = std::get<PhotoSubject>(atom);
    if (subject == PhotoSubject::christmas) return "Christmas";
    if (subject == PhotoSubject::halloween) return "Halloween";
    return std::string(PhotoSubjects::rawValue(subject));
}

std::string queryWord(const PhotoClause::Atom& atom) {
    if (const auto* labels = std::get_if<PhotoClause::Labels>(&atom)) return labels->word;
    return std::string(PhotoSubjects::rawValue(std::get<PhotoSubject>(atom)));
}

// Writes no brackets, so the grouping is not visible in the text: the clauses {dogs, cats} and
// {beach} become "dogs or cats and beach".
template <typename Word>
std::string joinClauses(const std::vector<PhotoClause>& clauses, Word word) {
    std::string out;
    for (std::size_t c = 0; c < clauses.size(); ++c) {
        if (c > 0) out += " and ";
        for (std::size_t a = 0; a < clauses[c].anyOf.size(); ++a) {
            if (a > 0) out += " or ";
            out += word(clauses[c].anyOf[a]);
        }
    }
    return out;
}

std::string_view mediaTitle(PhotoMediaKind kind) {
    switch (kind) {
        case PhotoMediaKind::favorite:
            return "Favorite";
        case PhotoMediaKind::panorama:
            return "Panorama";
        case PhotoMediaKind::livePhoto:
            return "Live";
        case PhotoMediaKind::raw:
            return "RAW";
        case PhotoMediaKind::animation:
            return "Animated";
    }
    return "";
}

// These are words that PhotoMediaKinds::match accepts. The raw value "livePhoto" would not do,
// since match compares exactly and knows only the lower-case form.
std::string_view mediaQueryWord(PhotoMediaKind kind) {
    switch (kind) {
        case PhotoMediaKind::favorite:
            return "favorite";
        case PhotoMediaKind::panorama:
            return "panorama";
        case PhotoMediaKind::livePhoto:
            return "livephoto";
        case PhotoMediaKind::raw:
            return "raw";
        case PhotoMediaKind::animation:
            return "animation";
    }
    return "";
}

// Works on whole characters, so an accented first letter is not cut apart. ICU may return more
// than one letter ("ß" becomes "SS"), and the root locale keeps the result the same whatever the
// user's language.
std::string upperFirst(std::string text) {
    std::u32string chars = decodeUtf8(text);
    if (chars.empty()) return text;
    std::string first;
    icu::UnicodeString(static_cast<UChar32>(chars.front()))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(first);
    return first + encodeUtf8(std::u32string_view(chars).substr(1));
}

bool containsAtom(const PhotoClause& clause, const PhotoClause::Atom& atom) {
    return std::find(clause.anyOf.begin(), clause.anyOf.end(), atom) != clause.anyOf.end();
}

bool isScreenshotAtom(const PhotoClause::Atom& atom) {
    const auto* subject = std::get_if<PhotoSubject>(&atom);
    return subject && *subject == PhotoSubject::screenshot;
}

// A word worth searching in names and text: more than one character, one
// a letter or a digit. An amount ("47.82") is what a receipt's picture is
// found by; dropping it would answer another question than the one asked.
bool isTerm(std::string_view token) {
    const std::u32string chars = decodeUtf8(token);
    return chars.size() > 1 && std::any_of(chars.begin(), chars.end(), [](char32_t c) {
               return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
           });
}

}  // namespace

std::string_view PhotoMediaKinds::rawValue(PhotoMediaKind kind) {
    switch (kind) {
        case PhotoMediaKind::favorite:
            return "favorite";
        case PhotoMediaKind::panorama:
            return "panorama";
        case PhotoMediaKind::livePhoto:
            return "livePhoto";
        case PhotoMediaKind::raw:
            return "raw";
        case PhotoMediaKind::animation:
            return "animation";
    }
    return "";
}

// Expects one lower-case word as tokenize() produces it. "live-photo" arrives whole because only
// the ends of a word are stripped; "live photo" in two words is dealt with in parse().
std::optional<PhotoMediaKind> PhotoMediaKinds::match(std::string_view w) {
    if (w == "favorite" || w == "favorites" || w == "favourite" || w == "favourites" ||
        w == "starred")
        return PhotoMediaKind::favorite;
    if (w == "panorama" || w == "panoramas" || w == "pano" || w == "panos")
        return PhotoMediaKind::panorama;
    if (w == "livephoto" || w == "livephotos" || w == "live-photo" || w == "live-photos")
        return PhotoMediaKind::livePhoto;
    if (w == "raw" || w == "raws") return PhotoMediaKind::raw;
    if (w == "gif" || w == "gifs" || w == "animation" || w == "animations" || w == "animated")
        return PhotoMediaKind::animation;
    return std::nullopt;
}

std::pair<std::string, std::vector<std::string>> PhotoQuestion::splitQuotes(std::string_view text) {
    const std::u32string chars = decodeUtf8(text);
    std::u32string body;
    body.reserve(chars.size());
    std::vector<std::string> phrases;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // A quote opens only at the start or after a blank, so the apostrophe in "don't" is plain
        // text.
        const std::optional<char32_t> close =
            i == 0 || isBlank(chars[i - 1]) ? closingQuote(c) : std::nullopt;
        if (close && i + 1 < chars.size()) {
            const std::size_t j = chars.find(*close, i + 1);
            // A phrase needs a character inside and a boundary after it, so
            // the apostrophe of "’s" closes nothing.
            const bool boundary =
                j != std::u32string::npos &&
                (j + 1 == chars.size() || isBlank(chars[j + 1]) || isPunctuation(chars[j + 1]));
            // For `"red door"` i is 0 and j is 9, so the phrase is the 8 characters from 1. An
            // empty pair fails here, and its quotes stay in the body, where tokenize() strips
            // them.
            if (boundary && j > i + 1) {
                std::string phrase = lowerCase(encodeUtf8(
                    collapsedBlanks(std::u32string_view(chars).substr(i + 1, j - i - 1))));
                if (!phrase.empty() &&
                    std::find(phrases.begin(), phrases.end(), phrase) == phrases.end())
                    phrases.push_back(std::move(phrase));
                // The space stands in for the phrase so that the words around it do not run
                // together. Setting i to j makes the loop go on after the closing quote. A phrase
                // of blanks alone is taken out too, but not kept.
                body.push_back(U' ');
                i = j;
                continue;
            }
        }
        body.push_back(c);
    }
    return {encodeUtf8(body), std::move(phrases)};
}

std::vector<std::string> PhotoQuestion::tokenize(std::string_view text) {
    const std::u32string chars = decodeUtf8(lowerCase(text));
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < chars.size()) {
        while (i < chars.size() && isBlank(chars[i])) ++i;
        std::size_t end = i;
        while (end < chars.size() && !isBlank(chars[end])) ++end;
        std::u32string_view piece = std::u32string_view(chars).substr(i, end - i);
        i = end;
        while (!piece.empty() && isPunctuationOrSymbol(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && isPunctuationOrSymbol(piece.back())) piece.remove_suffix(1);
        // The possessive can be seen only after the punctuation behind it is gone: "Anna's," is
        // lower-cased, loses the comma and then becomes "anna".
        if (piece.ends_with(U"'s")) piece.remove_suffix(2);
        if (piece.ends_with(U"\u2019s")) piece.remove_suffix(2);
        if (!piece.empty()) tokens.push_back(encodeUtf8(piece));
    }
    return tokens;
}

std::optional<PhotoQuestion> PhotoQuestion::parse(std::string_view text, Instant now,
                                                  const icu::Calendar& calendar) {
    PhotoQuestion q;
    // The view from trimBlanks points into the decoded temporary, which lives until the end of
    // this statement; keeping the view in a variable would leave it dangling.
    q.text = encodeUtf8(trimBlanks(decodeUtf8(text)));
    auto [body, phrases] = splitQuotes(q.text);
    q.phrases = std::move(phrases);
    std::vector<std::string> tokens = tokenize(body);
    if (tokens.empty()) return std::nullopt;
    if (std::none_of(tokens.begin(), tokens.end(),
                     [](const std::string& t) { return nouns().contains(t); }))
        return std::nullopt;
    // A noun by itself asks for nothing, but `photos "red door"` also has a single token and is
    // let through for its phrase.
    if (tokens.size() == 1 && q.phrases.empty()) return std::nullopt;

    // The tokens are moved into the scanner, so from here on the words are read from it and not
    // from `tokens`.
    DateScanner scanner(std::move(tokens), now, calendar);
    DateScanner::Result dates = scanner.scan();
    q.range = std::move(dates.range);
    q.timeOfDay = dates.timeOfDay;
    const std::vector<std::string>& rest = scanner.tokens();

    bool orPending = false;
    // After "or" the atom joins the last clause, otherwise it starts a new one unless some clause
    // has it already. "dogs or cats beach", with all three known, gives {dogs, cats} and {beach}.
    // An "or" with no clause before it has nothing to join and simply starts the first.
    auto addAtom = [&q, &orPending](PhotoClause::Atom atom) {
        const bool exists =
            std::any_of(q.clauses.begin(), q.clauses.end(),
                        [&atom](const PhotoClause& c) { return containsAtom(c, atom); });
        if (orPending && !q.clauses.empty()) {
            if (!containsAtom(q.clauses.back(), atom))
                q.clauses.back().anyOf.push_back(std::move(atom));
        } else if (!exists) {
            q.clauses.push_back(PhotoClause{{std::move(atom)}});
        }
        orPending = false;
    };
    auto addMedia = [&q, &orPending](PhotoMediaKind kind) {
        if (std::find(q.mediaKinds.begin(), q.mediaKinds.end(), kind) == q.mediaKinds.end())
            q.mediaKinds.push_back(kind);
        orPending = false;
    };
    // The first branch that fits wins, so the order decides what a word means: a media kind comes
    // before a time of day, then nouns, subjects, image labels and fillers, and only what none of
    // them knows becomes a term.
    for (std::size_t k = 0; k < rest.size(); ++k) {
        const std::string& t = rest[k];
        if (t == "or") {
            orPending = true;
        } else if (t == "and") {
            // "live" counts only right before a noun, as in "live photos"; elsewhere it goes on to
            // the later branches. The noun is not skipped and gets its own turn.
            orPending = false;
        } else if (t == "live" && k + 1 < rest.size() && nouns().contains(rest[k + 1])) {
            addMedia(PhotoMediaKind::livePhoto);
        } else if (const std::optional<PhotoMediaKind> kind = PhotoMediaKinds::match(t)) {
            addMedia(*kind);
        } else if (const std::optional<PhotoTimeOfDay> time = PhotoTimesOfDay::parse(t)) {
            orPending = false;
            // A time found by the date scanner has priority, and of several left-over ones the
            // first is kept.
            if (!q.timeOfDay) q.timeOfDay = time;
        } else if (nouns().contains(t)) {
            // A noun can name a subject as well and then becomes an atom. One that does not only
            // ends a pending "or".
            if (const std::optional<PhotoSubject> subject = PhotoSubjects::byWord(t))
                addAtom(*subject);
            else
                orPending = false;
        } else if (const std::optional<PhotoSubject> subject = PhotoSubjects::byWord(t)) {
            addAtom(*subject);
        } else if (std::vector<std::string> ids =
                       PhotoVisionWords::identifiers(t, PhotoLabelCatalogue::knownIdentifiers());
                   !ids.empty()) {
            addAtom(PhotoClause::Labels{t, std::move(ids)});
        } else if (fillers().contains(t)) {
            // never a search term; a pending "or" still joins across it
        } else {
            orPending = false;
            if (isTerm(t) && std::find(q.terms.begin(), q.terms.end(), t) == q.terms.end())
                q.terms.push_back(t);
        }
    }
    return q;
}

std::string PhotoQuestion::headline() const {
    return headline(false);
}

// Puts the parts in a fixed order: media kinds, clauses, noun, date, then the words searched for.
std::string PhotoQuestion::headline(bool one) const {
    const char* photos = one ? "photo" : "photos";
    std::string noun;
    // Avoids "screenshot photos" when screenshots are all that is asked for. With a media kind or
    // a second atom the general wording is used.
    if (clauses.size() == 1 && clauses[0].anyOf.size() == 1 &&
        isScreenshotAtom(clauses[0].anyOf[0]) && mediaKinds.empty())
        noun = one ? "screenshot" : "screenshots";
    else if (clauses.empty())
        noun = photos;
    else
        noun = joinClauses(clauses, displayWord) + " " + photos;

    std::string first = noun;
    if (!mediaKinds.empty()) {
        std::string media;
        for (std::size_t i = 0; i < mediaKinds.size(); ++i) {
            if (i > 0) media += " ";
            // Only the first kind keeps its title form: favorite and raw give "Favorite raw
            // photos".
            media += i == 0 ? std::string(mediaTitle(mediaKinds[i]))
                            : lowerCase(mediaTitle(mediaKinds[i]));
        }
        first = media + " " + noun;
    }
    if (!range && timeOfDay) {
        const std::string_view raw = PhotoTimesOfDay::rawValue(*timeOfDay);
        // Skipped when the words so far contain the time already, so it is not said twice.
        if (first.find(raw) == std::string::npos) first = std::string(raw) + " " + first;
    }
    std::string out = upperFirst(std::move(first));

    if (range) {
        std::string part = range->label;
        if (timeOfDay) {
            const std::string raw(PhotoTimesOfDay::rawValue(*timeOfDay));
            if (range->label.find(raw) != std::string::npos)
                part = range->label;
            else if (range->label == "today")
                part = "this " + raw;
            else if (range->end - range->start > 129600s)
                part = range->label + " in the " + raw;
            else
                part = range->label + " " + raw;
        }
        const std::string& l = range->label;
        // Labels with a preposition of their own take no "from": "since June" stays as it is,
        // while "yesterday" becomes "from yesterday".
        if (!l.starts_with("since ") && !l.starts_with("before ") && !l.starts_with("after ") &&
            !l.starts_with("between "))
            part = "from " + part;
        out += " " + part;
    }
    if (!phrases.empty() || !terms.empty()) {
        std::string matching = "matching ";
        bool firstWord = true;
        for (const auto* list : {&phrases, &terms})
            for (const std::string& w : *list) {
                if (!firstWord) matching += ", ";
                matching += "\u201C" + w + "\u201D";
                firstWord = false;
            }
        out += " " + matching;
    }
    return out;
}

// Opens with "photos", a noun that parse() requires. Clauses are set apart by spaces, which
// parse() reads as separate ones, and phrases are put back into quotes. The time of day is left
// out when the range's label already contains it.
std::string PhotoQuestion::modeQuery() const {
    std::string out = "photos";
    auto add = [&out](std::string_view part) {
        out += " ";
        out += part;
    };
    for (const PhotoMediaKind kind : mediaKinds) add(mediaQueryWord(kind));
    for (const PhotoClause& clause : clauses) add(joinClauses({clause}, queryWord));
    if (range) add(range->label);
    if (timeOfDay) {
        const std::string_view raw = PhotoTimesOfDay::rawValue(*timeOfDay);
        if (!range || range->label.find(raw) == std::string::npos) add(raw);
    }
    for (const std::string& phrase : phrases) add("\"" + phrase + "\"");
    for (const std::string& term : terms) add(term);
    return out;
}

std::string PhotoQuestion::requirementTitle() const {
    if (clauses.empty()) return "text";
    return joinClauses(clauses, displayWord);
}

// Label atoms are left out. The list can repeat a subject, because "dogs and cats or dogs" puts
// the same atom into two clauses.
std::vector<PhotoSubject> PhotoQuestion::subjects() const {
    std::vector<PhotoSubject> out;
    for (const PhotoClause& clause : clauses)
        for (const PhotoClause::Atom& atom : clause.anyOf)
            if (const auto* subject = std::get_if<PhotoSubject>(&atom)) out.push_back(*subject);
    return out;
}

// Returns what the item's own data does not answer yet; an empty result means that no clause is
// left to check. One matching atom settles a clause, so "screenshot or beach" is dropped for any
// screenshot. The place counts only for library items, not for files.
std::vector<PhotoClause> PhotoQuestion::clausesFor(const PhotoItem& item) const {
    const bool inAlbum =
        std::holds_alternative<PhotoOrigin::Library>(item.origin.value) && !item.place.empty();
    std::vector<PhotoClause> out;
    for (const PhotoClause& clause : clauses) {
        if (item.isScreenshot &&
            std::any_of(clause.anyOf.begin(), clause.anyOf.end(), isScreenshotAtom))
            continue;
        if (inAlbum && names(clause, item.place)) continue;
        out.push_back(clause);
    }
    return out;
}

bool PhotoQuestion::names(const PhotoClause& clause, std::string_view title) {
    // Most titles hold none of the clause's words anywhere: they are passed
    // over without being split into words.
    const std::string lower = lowerCase(title);
    const auto within = [&](std::string_view word) {
        return lower.find(word) != std::string::npos;
    };
    // This pass may only rule titles out. It therefore needs PhotoSubjects::words to list, in
    // lower case, each form that byWord accepts; a form lacking there would be lost before the
    // exact comparison.
    if (std::none_of(clause.anyOf.begin(), clause.anyOf.end(), [&](const auto& atom) {
            if (const auto* s = std::get_if<PhotoSubject>(&atom)) {
                const auto words = PhotoSubjects::words(*s);
                return std::any_of(words.begin(), words.end(), within);
            }
            return within(std::get<PhotoClause::Labels>(atom).word);
        }))
        return false;
    const std::vector<std::string> words = tokenize(title);
    // Whole words decide here: for a label "cat" the title "Catalogue" passes the substring test
    // above but is turned down, as "catalogue" is another word.
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        const std::optional<PhotoSubject> subject = PhotoSubjects::byWord(word);
        return std::any_of(clause.anyOf.begin(), clause.anyOf.end(), [&](const auto& atom) {
            if (const auto* s = std::get_if<PhotoSubject>(&atom)) return subject == *s;
            return std::get<PhotoClause::Labels>(atom).word == word;
        });
    });
}

bool PhotoQuestion::matchesByName(const PhotoItem& item) const {
    // Without this an empty list would match every item, since all_of is true for no elements.
    if (terms.empty()) return false;
    std::string name;
    if (const auto* file = std::get_if<PhotoOrigin::File>(&item.origin.value))
        name = lowerCase(file->path);
    else
        name = lowerCase(item.place + " " + item.filename);
    // Every term must occur, but as a substring, so "beach" is found in "beaches.jpg". For a file
    // the folders in its path count too.
    return std::all_of(terms.begin(), terms.end(),
                       [&name](const std::string& t) { return name.find(t) != std::string::npos; });
}

}  // namespace tarnix::photos
