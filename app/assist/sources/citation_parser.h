// Finds the passage citations of an answer ([P3], [P3, P7], [P3–P5]),
// expands them into passage ids, sorts them into sent and not sent, and flags
// the marks whose claim states a number or a quotation the cited passage
// does not hold. Pure functions, callable from any thread; the two citation
// expressions are compiled once per process and only read after.
#pragma once

#include <QString>
#include <QStringView>

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "assist/sources/assist_prompt.h"
#include "assist/sources/assist_source.h"

namespace tarnix::assist {

struct CitationParser {
    CitationParser() = delete;

    // One citation mark: the whole bracket and the ids it names, expanded,
    // each once.
    struct Reference {
        TextRange range;
        std::vector<QString> ids;
        bool operator==(const Reference&) const = default;
    };
    // A mark with the ids whose passages lack its sentence's claims.
    struct Mark {
        TextRange range;
        std::vector<QString> ids;
        bool operator==(const Mark&) const = default;
    };
    struct Sentence {
        TextRange range;
        QString text;  // untrimmed
        bool operator==(const Sentence&) const = default;
    };
    // What a sentence asserts that a cited passage must hold.
    struct Claim {
        enum class Kind { number, quote };
        Kind kind;
        QString text;
        bool operator==(const Claim&) const = default;
    };

    // The ids one mark names: "[P3–P5]" P3, P4, P5; "[P5–P3]" P5, P3; a
    // range wider than 20 names its two ends only.
    static std::vector<QString> ids(QStringView bracket);
    // Every mark of a text, in order.
    static std::vector<Reference> references(QStringView text);
    // The cited ids split into sent (valid) and not sent (invalid), in order
    // of first citation; `unsupported` stays empty.
    static AssistCitations validate(QStringView answer, const std::unordered_set<QString>& sent);
    // `passages`: the sent passages' texts by id. Ids without a text are not
    // judged. A mark is judged by the claim it ends: the numbers and
    // quotations written since the mark before it in its sentence (or the
    // sentence's start); marks with only a comma or "and" between them end
    // one claim together, each of their ids holding some of it and every part
    // of it held by one of them; a mark that ends no claim takes what follows
    // it in its sentence; a line of marks alone takes the sentence before.
    static std::vector<Mark> unsupportedMarks(QStringView answer,
                                              const std::unordered_map<QString, QString>& passages);
    // The ids of unsupportedMarks in order of first appearance, each once.
    static std::vector<QString> unsupportedIDs(
        QStringView answer, const std::unordered_map<QString, QString>& passages);

    // Sentences end after ".", "!" or "?" followed by whitespace or the end,
    // and after a line break; blank ones are left out.
    static std::vector<Sentence> sentences(QStringView text);
    // Numbers as written ("1,200.50"); none inside words or from dotted
    // versions and dates (1.2.3, 12.05.2024).
    static std::vector<QString> numberTokens(QStringView text);
    // Texts between “ ”, « » or straight double quotes, trimmed, not empty.
    static std::vector<QString> quotations(QStringView text);
    // The numbers and then the quotations of a sentence, marks removed.
    static std::vector<Claim> claimStrings(QStringView sentence);
    // A sentence of citation marks and nothing else.
    static bool isCitationOnly(QStringView sentence);
};

}  // namespace tarnix::assist
