/*
 * Translates between the words of a photo question and classifier identifiers by way of one static
 * table. Lookups from a subject index that table by the enum value; lookups towards a subject scan
 * it, or go through a hash map built from it on the first call. A word that names no subject can
 * still yield identifiers: it is expanded into singular forms and synonyms, then filtered by the
 * set the caller passes, for which the catalogue at the end supplies this system's own. The views
 * and spans handed out refer to static data, so callers may keep them.
 */
#include "photos/photo_subjects.h"

#include <array>
#include <unordered_map>

#include "photos/photo_text.h"

namespace tarnix::photos {

namespace {

using namespace std::string_view_literals;

// One row of the vocabulary: the words that name a subject and the
// classifier identifiers that show it.
struct SubjectRow {
    // Has to match the row's position in kSubjectRows, because row() finds a row by the enum value
    // alone and does not compare this field.
    PhotoSubject subject;
    // The enumerator's name as text. fromRawValue compares it exactly, so it is also the key for
    // reading a subject back.
    std::string_view raw;
    // Both spans only borrow: they refer to the constexpr arrays below, which live as long as the
    // program. A list built on the fly would leave them dangling.
    std::span<const std::string_view> words;
    // Written with underscores, and unlike the words these may stand in several rows: "balloon"
    // belongs to birthday, party and balloons.
    std::span<const std::string_view> labels;
};

// byWord matches whole words and derives no plurals, so each form that should name a subject is
// spelled out. A word belongs to one subject only: "cake" stands here and therefore not under
// food.
constexpr std::array<std::string_view, 6> k_birthday_words{"birthday"sv, "birthdays"sv, "bday"sv,
                                                           "bdays"sv,    "cake"sv,      "cakes"sv};
constexpr std::array<std::string_view, 7> k_birthday_labels{
    "birthday_cake"sv, "cake"sv, "cupcake"sv, "candle"sv, "balloon"sv, "celebration"sv, "gift"sv};
constexpr std::array<std::string_view, 4> k_party_words{"party"sv, "parties"sv, "celebration"sv,
                                                        "celebrations"sv};
constexpr std::array<std::string_view, 4> k_party_labels{"celebration"sv, "balloon"sv,
                                                         "birthday_cake"sv, "crowd"sv};
constexpr std::array<std::string_view, 2> k_balloons_words{"balloon"sv, "balloons"sv};
constexpr std::array<std::string_view, 1> k_balloons_labels{"balloon"sv};
constexpr std::array<std::string_view, 4> k_wedding_words{"wedding"sv, "weddings"sv, "bride"sv,
                                                          "groom"sv};
constexpr std::array<std::string_view, 5> k_wedding_labels{"wedding"sv, "wedding_dress"sv,
                                                           "wedding_cake"sv, "bride"sv, "groom"sv};
// "x-mas" keeps its hyphen because byWord looks a word up as it is given; the change from "-" to
// "_" is made only for identifiers. The same goes for "screen-shot" further down.
constexpr std::array<std::string_view, 3> k_christmas_words{"christmas"sv, "xmas"sv, "x-mas"sv};
constexpr std::array<std::string_view, 2> k_christmas_labels{"christmas_tree"sv,
                                                             "christmas_decoration"sv};
constexpr std::array<std::string_view, 3> k_halloween_words{"halloween"sv, "costume"sv,
                                                            "costumes"sv};
constexpr std::array<std::string_view, 2> k_halloween_labels{"costume"sv, "pumpkin"sv};
constexpr std::array<std::string_view, 6> k_beach_words{"beach"sv, "beaches"sv, "seaside"sv,
                                                        "sea"sv,   "ocean"sv,   "coast"sv};
constexpr std::array<std::string_view, 5> k_beach_labels{"beach"sv, "ocean"sv, "shore"sv, "sand"sv,
                                                         "surfing"sv};
constexpr std::array<std::string_view, 8> k_snow_words{"snow"sv,   "snowy"sv,     "ski"sv,
                                                       "skiing"sv, "snowboard"sv, "snowboarding"sv,
                                                       "sled"sv,   "sledding"sv};
constexpr std::array<std::string_view, 6> k_snow_labels{"snow"sv, "snowman"sv,  "snowboarding"sv,
                                                        "sled"sv, "snowball"sv, "snowshoe"sv};
constexpr std::array<std::string_view, 6> k_hiking_words{"hike"sv,     "hikes"sv,     "hiking"sv,
                                                         "mountain"sv, "mountains"sv, "trail"sv};
constexpr std::array<std::string_view, 4> k_hiking_labels{"hiking"sv, "mountain"sv, "forest"sv,
                                                          "lake"sv};
constexpr std::array<std::string_view, 5> k_city_words{"city"sv, "skyline"sv, "street"sv,
                                                       "streets"sv, "downtown"sv};
constexpr std::array<std::string_view, 4> k_city_labels{"cityscape"sv, "street"sv, "bridge"sv,
                                                        "building"sv};
constexpr std::array<std::string_view, 6> k_flowers_words{"flower"sv,  "flowers"sv, "garden"sv,
                                                          "gardens"sv, "blossom"sv, "blossoms"sv};
constexpr std::array<std::string_view, 3> k_flowers_labels{"flower"sv, "garden"sv, "plant"sv};
constexpr std::array<std::string_view, 4> k_camping_words{"camping"sv, "campsite"sv, "tent"sv,
                                                          "campfire"sv};
constexpr std::array<std::string_view, 2> k_camping_labels{"camping"sv, "tent"sv};
constexpr std::array<std::string_view, 3> k_pool_words{"pool"sv, "swimming"sv, "swim"sv};
constexpr std::array<std::string_view, 2> k_pool_labels{"pool"sv, "swimming"sv};
constexpr std::array<std::string_view, 4> k_sunset_words{"sunset"sv, "sunsets"sv, "sunrise"sv,
                                                         "sunrises"sv};
// One identifier covers both events, so "sunrise" and "sunset" lead to the same label.
constexpr std::array<std::string_view, 1> k_sunset_labels{"sunset_sunrise"sv};
constexpr std::array<std::string_view, 4> k_dog_words{"dog"sv, "dogs"sv, "puppy"sv, "puppies"sv};
constexpr std::array<std::string_view, 3> k_dog_labels{"dog"sv, "bulldog"sv, "sheepdog"sv};
constexpr std::array<std::string_view, 4> k_cat_words{"cat"sv, "cats"sv, "kitten"sv, "kittens"sv};
constexpr std::array<std::string_view, 2> k_cat_labels{"cat"sv, "adult_cat"sv};
constexpr std::array<std::string_view, 4> k_animals_words{"animal"sv, "animals"sv, "zoo"sv,
                                                          "wildlife"sv};
// "dog" and "cat" are repeated from their own rows because the table knows no hierarchy: a
// question about animals covers just what is listed here. In the same way food repeats "pizza" and
// "coffee", and people repeats "child".
constexpr std::array<std::string_view, 10> k_animals_labels{
    "zoo"sv,  "elephant"sv, "lion"sv, "horse"sv,     "bird"sv,
    "fish"sv, "dog"sv,      "cat"sv,  "butterfly"sv, "insect"sv};
constexpr std::array<std::string_view, 4> k_baby_words{"baby"sv, "babies"sv, "newborn"sv,
                                                       "toddler"sv};
constexpr std::array<std::string_view, 1> k_baby_labels{"baby"sv};
constexpr std::array<std::string_view, 4> k_kids_words{"kid"sv, "kids"sv, "child"sv, "children"sv};
constexpr std::array<std::string_view, 1> k_kids_labels{"child"sv};
constexpr std::array<std::string_view, 11> k_people_words{
    "people"sv,  "person"sv,   "friends"sv,   "family"sv, "group"sv,   "selfie"sv,
    "selfies"sv, "portrait"sv, "portraits"sv, "crowd"sv,  "everyone"sv};
constexpr std::array<std::string_view, 4> k_people_labels{"people"sv, "adult"sv, "child"sv,
                                                          "crowd"sv};
constexpr std::array<std::string_view, 10> k_food_words{
    "food"sv,      "meal"sv,   "meals"sv,   "dinner"sv,   "lunch"sv,
    "breakfast"sv, "brunch"sv, "dessert"sv, "desserts"sv, "restaurant"sv};
constexpr std::array<std::string_view, 7> k_food_labels{
    "food"sv, "dessert"sv, "restaurant"sv, "pizza"sv, "seafood"sv, "drink"sv, "coffee"sv};
constexpr std::array<std::string_view, 2> k_pizza_words{"pizza"sv, "pizzas"sv};
constexpr std::array<std::string_view, 1> k_pizza_labels{"pizza"sv};
// Both spellings are needed, as the lookup does not fold accents: in UTF-8 "café" is five bytes
// long and cannot equal "cafe".
constexpr std::array<std::string_view, 3> k_coffee_words{"coffee"sv, "cafe"sv, "café"sv};
constexpr std::array<std::string_view, 1> k_coffee_labels{"coffee"sv};
constexpr std::array<std::string_view, 6> k_concert_words{"concert"sv, "concerts"sv, "gig"sv,
                                                          "gigs"sv,    "festival"sv, "festivals"sv};
constexpr std::array<std::string_view, 1> k_concert_labels{"concert"sv};
constexpr std::array<std::string_view, 2> k_fireworks_words{"firework"sv, "fireworks"sv};
constexpr std::array<std::string_view, 1> k_fireworks_labels{"fireworks"sv};
constexpr std::array<std::string_view, 4> k_graduation_words{"graduation"sv, "graduations"sv,
                                                             "graduate"sv, "graduating"sv};
constexpr std::array<std::string_view, 1> k_graduation_labels{"graduation"sv};
constexpr std::array<std::string_view, 8> k_sports_words{"sport"sv,    "sports"sv,     "soccer"sv,
                                                         "football"sv, "basketball"sv, "tennis"sv,
                                                         "golf"sv,     "hockey"sv};
constexpr std::array<std::string_view, 7> k_sports_labels{
    "soccer"sv, "football"sv, "basketball"sv, "tennis"sv, "golf"sv, "hockey"sv, "ball"sv};
constexpr std::array<std::string_view, 8> k_museum_words{"museum"sv, "museums"sv,  "gallery"sv,
                                                         "art"sv,    "painting"sv, "paintings"sv,
                                                         "statue"sv, "statues"sv};
constexpr std::array<std::string_view, 4> k_museum_labels{"museum"sv, "art"sv, "painting"sv,
                                                          "statue"sv};
constexpr std::array<std::string_view, 2> k_car_words{"car"sv, "cars"sv};
constexpr std::array<std::string_view, 1> k_car_labels{"car"sv};
constexpr std::array<std::string_view, 4> k_boat_words{"boat"sv, "boats"sv, "sailing"sv, "yacht"sv};
constexpr std::array<std::string_view, 1> k_boat_labels{"boat"sv};
constexpr std::array<std::string_view, 7> k_plane_words{
    "plane"sv, "planes"sv, "airplane"sv, "airplanes"sv, "flight"sv, "flights"sv, "airport"sv};
constexpr std::array<std::string_view, 1> k_plane_labels{"airplane"sv};
constexpr std::array<std::string_view, 6> k_screenshot_words{"screenshot"sv,  "screenshots"sv,
                                                             "screengrab"sv,  "screengrabs"sv,
                                                             "screen-shot"sv, "screen-shots"sv};
constexpr std::array<std::string_view, 1> k_screenshot_labels{"screenshot"sv};
constexpr std::array<std::string_view, 16> k_document_words{
    "document"sv,   "documents"sv,   "receipt"sv,     "receipts"sv, "invoice"sv, "invoices"sv,
    "whiteboard"sv, "whiteboards"sv, "scan"sv,        "scans"sv,    "scanned"sv, "ticket"sv,
    "tickets"sv,    "passport"sv,    "handwriting"sv, "notes"sv};
constexpr std::array<std::string_view, 6> k_document_labels{
    "document"sv, "receipt"sv, "whiteboard"sv, "handwriting"sv, "ticket"sv, "passport"sv};

// The rows must follow the order of the enum, since row() uses the value as the index: birthday is
// 0, document is 32. A new subject needs an enumerator, a row at the same position and a larger
// array size. With a row too few the code still compiles, and the array ends in an empty row whose
// subject reads as birthday.
const std::array<SubjectRow, 33> kSubjectRows{{
    {PhotoSubject::birthday, "birthday", k_birthday_words, k_birthday_labels},
    {PhotoSubject::party, "party", k_party_words, k_party_labels},
    {PhotoSubject::balloons, "balloons", k_balloons_words, k_balloons_labels},
    {PhotoSubject::wedding, "wedding", k_wedding_words, k_wedding_labels},
    {PhotoSubject::christmas, "christmas", k_christmas_words, k_christmas_labels},
    {PhotoSubject::halloween, "halloween", k_halloween_words, k_halloween_labels},
    {PhotoSubject::beach, "beach", k_beach_words, k_beach_labels},
    {PhotoSubject::snow, "snow", k_snow_words, k_snow_labels},
    {PhotoSubject::hiking, "hiking", k_hiking_words, k_hiking_labels},
    {PhotoSubject::city, "city", k_city_words, k_city_labels},
    {PhotoSubject::flowers, "flowers", k_flowers_words, k_flowers_labels},
    {PhotoSubject::camping, "camping", k_camping_words, k_camping_labels},
    {PhotoSubject::pool, "pool", k_pool_words, k_pool_labels},
    {PhotoSubject::sunset, "sunset", k_sunset_words, k_sunset_labels},
    {PhotoSubject::dog, "dog", k_dog_words, k_dog_labels},
    {PhotoSubject::cat, "cat", k_cat_words, k_cat_labels},
    {PhotoSubject::animals, "animals", k_animals_words, k_animals_labels},
    {PhotoSubject::baby, "baby", k_baby_words, k_baby_labels},
    {PhotoSubject::kids, "kids", k_kids_words, k_kids_labels},
    {PhotoSubject::people, "people", k_people_words, k_people_labels},
    {PhotoSubject::food, "food", k_food_words, k_food_labels},
    {PhotoSubject::pizza, "pizza", k_pizza_words, k_pizza_labels},
    {PhotoSubject::coffee, "coffee", k_coffee_words, k_coffee_labels},
    {PhotoSubject::concert, "concert", k_concert_words, k_concert_labels},
    {PhotoSubject::fireworks, "fireworks", k_fireworks_words, k_fireworks_labels},
    {PhotoSubject::graduation, "graduation", k_graduation_words, k_graduation_labels},
    {PhotoSubject::sports, "sports", k_sports_words, k_sports_labels},
    {PhotoSubject::museum, "museum", k_museum_words, k_museum_labels},
    {PhotoSubject::car, "car", k_car_words, k_car_labels},
    {PhotoSubject::boat, "boat", k_boat_words, k_boat_labels},
    {PhotoSubject::plane, "plane", k_plane_words, k_plane_labels},
    {PhotoSubject::screenshot, "screenshot", k_screenshot_words, k_screenshot_labels},
    {PhotoSubject::document, "document", k_document_words, k_document_labels},
}};

// Constant time and without a bounds check, so the argument has to be a declared enumerator. For
// example, dog has the value 14 and picks the fifteenth row.
const SubjectRow& row(PhotoSubject subject) {
    return kSubjectRows[static_cast<std::size_t>(subject)];
}

// The identifier form of a text: lower case, "-" and " " made "_".
std::string identifierForm(std::string_view text) {
    std::string lower = lowerCase(text);
    // Going byte by byte also works for UTF-8 text, because the bytes of a multi-byte character
    // are all 0x80 or above and cannot be taken for "-" or " ". "T-shirt" ends up as "t_shirt".
    for (char& c : lower)
        if (c == '-' || c == ' ') c = '_';
    return lower;
}

// Identifiers that no cut of a suffix could reach from the word. The key is the word as the caller
// gave it, so keys are lower case and a plural needs its own entry: "bikes" would not find
// "bicycle" through "bike". The order within an entry is the order in which its identifiers are
// tried and returned.
const std::unordered_map<std::string_view, std::vector<std::string_view>>& synonyms() {
    // Built on the first call, once even if several threads arrive together, and only read
    // afterwards. The views refer to string literals, so the table owns no text.
    static const std::unordered_map<std::string_view, std::vector<std::string_view>> table{
        {"bike", {"bicycle"}},
        {"bikes", {"bicycle"}},
        {"bicycles", {"bicycle"}},
        {"motorbike", {"motorcycle"}},
        {"motorbikes", {"motorcycle"}},
        {"tv", {"television"}},
        {"tvs", {"television"}},
        {"phone", {"mobile_phone", "telephone", "cellphone"}},
        {"phones", {"mobile_phone", "telephone"}},
        {"laptop", {"laptop", "computer"}},
        {"computer", {"computer", "laptop"}},
        {"computers", {"computer"}},
    };
    return table;
}

}  // namespace

// Copies the subject column of the table into a static array, so the returned span stays valid
// after the call. The array takes its size from the table and grows along with it.
std::span<const PhotoSubject> PhotoSubjects::all() {
    static const std::array<PhotoSubject, kSubjectRows.size()> subjects = [] {
        std::array<PhotoSubject, kSubjectRows.size()> out{};
        for (std::size_t i = 0; i < kSubjectRows.size(); ++i) out[i] = kSubjectRows[i].subject;
        return out;
    }();
    return subjects;
}

std::string_view PhotoSubjects::rawValue(PhotoSubject subject) {
    return row(subject).raw;
}

// Scans the rows for an exact, case-sensitive match with the case name. The question words are not
// consulted: "bday" gives nothing here, while byWord turns it into birthday.
std::optional<PhotoSubject> PhotoSubjects::fromRawValue(std::string_view text) {
    for (const SubjectRow& r : kSubjectRows)
        if (r.raw == text) return r.subject;
    return std::nullopt;
}

std::span<const std::string_view> PhotoSubjects::words(PhotoSubject subject) {
    return row(subject).words;
}

// Not filtered by what the classifier reports. None of the five labels of beach, for instance, is
// in PhotoLabelCatalogue::knownIdentifiers(), so a caller has to compare the two itself.
std::span<const std::string_view> PhotoSubjects::labels(PhotoSubject subject) {
    return row(subject).labels;
}

// Turns the word lists around into a map on the first call, so later calls cost one hash lookup.
// The word must already be lower case; "Coffee" finds nothing.
std::optional<PhotoSubject> PhotoSubjects::byWord(std::string_view word) {
    static const std::unordered_map<std::string_view, PhotoSubject> map = [] {
        std::unordered_map<std::string_view, PhotoSubject> m;
        // The first subject that lists a word keeps it.
        for (const SubjectRow& r : kSubjectRows)
            for (const std::string_view w : r.words) m.try_emplace(w, r.subject);
        return m;
    }();
    const auto it = map.find(word);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Gathers candidates in a fixed order and filters them only at the end. The cut forms are guesses
// from the spelling, and a wrong guess drops out unless it happens to be known. "bikes" gives
// "bikes", "bike", "bik" and "bicycle"; with only "bicycle" and "bike" known, the result is
// "bike", "bicycle".
std::vector<std::string> PhotoVisionWords::identifiers(
    std::string_view word, const std::unordered_set<std::string>& known) {
    // With nothing known the filter would drop every candidate, so the expansion is skipped.
    if (known.empty()) return {};
    std::vector<std::string> candidates;
    // Brings the text into identifier form before comparing, so two spellings of one identifier
    // count once. The linear search over a handful of entries keeps the order of insertion.
    // "laptop", which is listed among its own synonyms, is therefore returned only once.
    auto add = [&candidates](std::string_view text) {
        std::string form = identifierForm(text);
        if (form.empty()) return;
        for (const std::string& c : candidates)
            if (c == form) return;
        candidates.push_back(std::move(form));
    };
    add(word);
    // Counted in characters so that an accented letter does not lift a short word over the limits
    // below: "cafés" has five characters but six bytes.
    const std::size_t length = characterCount(word);
    // The suffixes are ASCII, so cutting their bytes cuts their characters.
    if (length >= 4 && word.ends_with("s")) add(word.substr(0, word.size() - 1));
    // The suffix tests are not alternatives, because spelling alone does not show which cut is
    // right: "buses" gives both "buse" and "bus", and "puppies" passes all three tests for
    // "puppie", "puppi" and "puppy". The lower limit of four keeps "bus" from becoming "bu".
    if (length >= 5 && word.ends_with("es")) add(word.substr(0, word.size() - 2));
    // The limit of five keeps "ties" from turning into "ty"; it only loses its "s". The joined
    // string is a temporary that lives until add returns, and add stores its own copy.
    if (length >= 5 && word.ends_with("ies"))
        add(std::string(word.substr(0, word.size() - 3)) + "y");
    // Searched with the original word, not with its cut forms, so "phones" gets the two
    // identifiers of its own entry and not the "cellphone" of "phone".
    if (const auto it = synonyms().find(word); it != synonyms().end())
        for (const std::string_view id : it->second) add(id);
    std::vector<std::string> found;
    // Walking the candidates, not the set, gives the result a stable order, as an unordered set
    // has none. Each string is moved out only after it has been checked, and the candidates are
    // not read again.
    for (std::string& c : candidates)
        if (known.contains(c)) found.push_back(std::move(c));
    return found;
}

// Meant to be passed as `known` to PhotoVisionWords::identifiers. Entries have to be lower case
// with underscores, since the candidates are compared in that form and another spelling could not
// match.
const std::unordered_set<std::string>& PhotoLabelCatalogue::knownIdentifiers() {
    static const std::unordered_set<std::string> known{"people", "crowd", "cat", "document",
                                                       "screenshot"};
    return known;
}

}  // namespace tarnix::photos
