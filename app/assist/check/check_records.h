// The plain records the requirements check passes between its stages: the
// texts handed to a check, the limits and dates read from a brief, and the
// requirements with their typed checks. Values, compared field by field,
// safe to pass between threads; the reader fills a requirement's `notes` and
// `conflicting` in its last pass and nothing changes them afterwards.
//
// Every range counts UTF-16 code units of the text it refers to.
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <variant>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

// One text given to the check: the brief or the draft, taken from a source.
struct AssistCheckInput {
    Uuid id;  // of the source
    QString title;
    int revision = 0;  // the source's revision when the input was made
    QString text;
    std::optional<std::vector<AssistPageSpan>> pages;  // a paged document's spans
    std::optional<int> pageCount;
    std::optional<QString> fileName;  // the file's last path component

    bool operator==(const AssistCheckInput&) const = default;
};

// A word or character limit. At least one of min, max and target is set, and
// min ≤ max when both are (contradicting bounds become two limits).
struct AssistLengthLimit {
    enum class Unit { words, characters };

    // What the limit counts: a named part of the draft, the whole draft, or
    // the brief leaves it unclear.
    class Scope {
      public:
        enum class Case { part, whole, unclear };
        static Scope part(QString name) { return {Case::part, std::move(name)}; }
        static Scope whole() { return {Case::whole, {}}; }
        static Scope unclear() { return {Case::unclear, {}}; }
        Case kind() const { return kind_; }
        const QString& name() const { return name_; }  // empty unless a part
        bool operator==(const Scope&) const = default;

      private:
        Scope(Case c, QString name) : kind_(c), name_(std::move(name)) {}
        Case kind_;
        QString name_;
    };

    Unit unit = Unit::words;
    std::optional<int> min;
    std::optional<int> max;
    std::optional<int> target;
    Scope scope = Scope::whole();
    std::vector<QString> excluded;         // what the brief does not count, as found
    bool excludesSpaces = false;           // only for characters
    std::optional<QString> toleranceNote;  // "2,000 ± 10%"

    // "1,800–2,200 words (2,000 ± 10%)", "at least 300 words", "at most 500
    // characters", "about 1,500 words"; counts grouped in the ICU default
    // locale.
    QString description() const;

    bool operator==(const AssistLengthLimit&) const = default;
};

// A page limit; at least one field is set.
struct AssistPageLimit {
    std::optional<int> min;
    std::optional<int> max;
    std::optional<int> target;

    // "1 page", "at most 12 pages", "2–3 pages"; plain digits.
    QString description() const;

    bool operator==(const AssistPageLimit&) const = default;
};

// A date a brief names.
struct AssistBriefDate {
    enum class Kind { due, closing, other };
    struct MonthDay {
        int month = 1;
        int day = 1;
        bool operator==(const MonthDay&) const = default;
    };

    Kind kind = Kind::other;
    std::optional<int> year;
    int month = 1;  // 1…12
    int day = 1;
    std::optional<int> hour;              // 0…23
    std::optional<int> minute;            // 0…59
    std::optional<int> weekday;           // 1 Sunday … 7 Saturday, as named beside the date
    std::optional<MonthDay> alternative;  // the swapped reading of an all-numeric date

    // "14 March 2025, 17:00", "3 May (no year given), 09:00".
    QString description() const;
    // [year, month, day, minutes]: minutes of the day, 1440 without a time;
    // nothing without a year.
    std::optional<std::array<int, 4>> sortKey() const;

    bool operator==(const AssistBriefDate&) const = default;
};

// One requirement of a brief, in reading order.
struct AssistRequirement {
    // One checkable part of a requirement.
    class Check {
      public:
        enum class Case { length, pages, fileType, fileName, section, phrase, date };

        static Check length(AssistLengthLimit limit) { return {Case::length, std::move(limit)}; }
        static Check pages(AssistPageLimit limit) { return {Case::pages, limit}; }
        // Lower-case extensions without dots ("pdf", "docx").
        static Check fileType(std::vector<QString> types) {
            return {Case::fileType, std::move(types)};
        }
        static Check fileName(QString name) { return {Case::fileName, std::move(name)}; }
        static Check section(QString heading) { return {Case::section, std::move(heading)}; }
        static Check phrase(QString phrase) { return {Case::phrase, std::move(phrase)}; }
        static Check date(AssistBriefDate date) { return {Case::date, date}; }

        Case kind() const { return kind_; }
        // The payload of the matching case; null for another case.
        const AssistLengthLimit* lengthLimit() const {
            return std::get_if<AssistLengthLimit>(&payload_);
        }
        const AssistPageLimit* pageLimit() const { return std::get_if<AssistPageLimit>(&payload_); }
        const std::vector<QString>* fileTypes() const {
            return std::get_if<std::vector<QString>>(&payload_);
        }
        // The file name, heading or phrase.
        const QString* text() const { return std::get_if<QString>(&payload_); }
        const AssistBriefDate* briefDate() const { return std::get_if<AssistBriefDate>(&payload_); }

        bool operator==(const Check&) const = default;

      private:
        using Payload = std::variant<AssistLengthLimit, AssistPageLimit, std::vector<QString>,
                                     QString, AssistBriefDate>;
        Check(Case c, Payload payload) : kind_(c), payload_(std::move(payload)) {}
        Case kind_;
        Payload payload_;
    };

    int id = 1;  // 1 for the first requirement of the brief
    QString text;
    QString location;       // "page 2, lines 4–6"
    AssistPassage passage;  // the brief's lines of the requirement, id "R1", "R2" …
    std::vector<Check> checks;
    std::vector<QString> notes;  // relations to other requirements
    bool conflicting = false;

    // "R" and the id: how notes, issues and evidence name it.
    QString label() const { return u"R"_qs + QString::number(id); }

    bool operator==(const AssistRequirement&) const = default;
};

}  // namespace tarnix::assist
