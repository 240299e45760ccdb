// The fixed vocabulary that joins the words of a photo question to what the
// image classifier can see: 33 subjects with the words that name them and
// the classifier identifiers that show them, the synonyms and word forms of
// any other label word, and the identifiers this system's classifier
// reports. Every table is built once, on first use, and read-only after.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarnix::photos {

enum class PhotoSubject {
    birthday,
    party,
    balloons,
    wedding,
    christmas,
    halloween,
    beach,
    snow,
    hiking,
    city,
    flowers,
    camping,
    pool,
    sunset,
    dog,
    cat,
    animals,
    baby,
    kids,
    people,
    food,
    pizza,
    coffee,
    concert,
    fireworks,
    graduation,
    sports,
    museum,
    car,
    boat,
    plane,
    screenshot,
    document,
};

struct PhotoSubjects {
    // Every subject, in table order.
    static std::span<const PhotoSubject> all();
    // The case name ("birthday").
    static std::string_view rawValue(PhotoSubject subject);
    // The subject whose case name this is; none for any other text ("birthdays").
    static std::optional<PhotoSubject> fromRawValue(std::string_view text);
    // The words that name the subject, lower case, in table order.
    static std::span<const std::string_view> words(PhotoSubject subject);
    // The classifier identifiers that show the subject, in table order.
    static std::span<const std::string_view> labels(PhotoSubject subject);
    // The subject a lower-case word names, compared as a whole string.
    static std::optional<PhotoSubject> byWord(std::string_view word);
};

struct PhotoVisionWords {
    // The classifier identifiers a word that names no subject stands for:
    // the word, its singular forms and its synonyms, those of `known` only,
    // in that order. Empty when the word is no label word (always with an
    // empty `known`).
    static std::vector<std::string> identifiers(std::string_view word,
                                                const std::unordered_set<std::string>& known);
};

struct PhotoLabelCatalogue {
    // The identifiers this system's image classifier reports: its face
    // detectors give "people" and "crowd", its cat-face detector "cat", its
    // text-density test "document".
    static const std::unordered_set<std::string>& knownIdentifiers();
};

}  // namespace tarnix::photos
