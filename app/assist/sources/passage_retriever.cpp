/*
 * Chooses which passages of several sources go into a prompt of limited size, and reports for each
 * source how much of it got in. If everything fits, everything is taken; otherwise room is given
 * out greedily to tool results, then pinned passages, then BM25 matches and their neighbours, or
 * to the beginnings of the sources when nothing matched. Question and passages pass through the
 * same term scanner, which folds case and accents, so their terms can be compared directly.
 * Whatever order passages are chosen in, they are returned in source order.
 */
#include "assist/sources/passage_retriever.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include "assist/sources/text_units.h"

namespace tarnix::assist {

namespace {

// Hash tables of strings found by views, without making a string per lookup.
struct ViewHash {
    using is_transparent = void;
    // A stored QString converts to a view on the way in, so a key and a view with the same
    // characters get the same hash. Lookup by view depends on that.
    std::size_t operator()(QStringView s) const noexcept { return qHash(s); }
};
struct ViewEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};
// Lookups take a view, but the containers own their keys as QString, so inserting still needs a
// real string.
template <class V>
using ViewMap = std::unordered_map<QString, V, ViewHash, ViewEqual>;
using ViewSet = std::unordered_set<QString, ViewHash, ViewEqual>;

// Thai, kana, Han ideographs and Hangul syllables. The scanner asks this about folded text to
// decide on pairs, and budgetLength about raw text to weigh characters. budgetLength skips the
// call below U+0E00, so a lower range added here needs that bound lowered too.
bool isCJKLike(char32_t c) {
    return (c >= 0x0E00 && c <= 0x0E7F) || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}

// Built on first use and shared from then on. Words must be in lower case because they are
// compared with folded text. Request words are listed as well, so "Summarize this document" yields
// no terms and select falls back to the beginnings of the sources.
const ViewSet& stopWords() {
    static const ViewSet words = [] {
        ViewSet set;
        for (const char* w :
             {"a",     "about",    "after",   "all",   "also",   "am",        "an",
              "and",   "any",      "are",     "as",    "at",     "be",        "been",
              "but",   "by",       "can",     "could", "did",    "do",        "does",
              "for",   "from",     "had",     "has",   "have",   "he",        "her",
              "his",   "how",      "if",      "in",    "into",   "is",        "it",
              "its",   "me",       "my",      "no",    "not",    "of",        "on",
              "or",    "our",      "she",     "so",    "than",   "that",      "the",
              "their", "them",     "then",    "there", "these",  "they",      "this",
              "those", "to",       "was",     "we",    "were",   "what",      "when",
              "where", "which",    "who",     "why",   "will",   "with",      "would",
              "you",   "your",     "explain", "tell",  "please", "summarize", "summarise",
              "text",  "document", "passage", "say",   "says"})
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}
// The length of "summarize". Longer words skip the lookup, so a longer stop word has no effect
// unless this is raised with it.
constexpr qsizetype kLongestStopWord = 9;

// ASCII is decided without a call to ICU. Elsewhere marks count as part of a word, so a vowel sign
// that survives folding does not split it.
bool isWordPart(char32_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
    return u_isalnum(static_cast<UChar32>(c)) ||
           (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// There are no combining marks below U+0300, which spares most Latin text the property lookup.
bool isMark(char32_t c) {
    return c >= 0x300 && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// Folds text and hands out its terms as views into its own buffers. One
// scanner serves many texts; its break iterator is made on the first CJK-like word.
class TermScanner {
  public:
    // Walks the folded text run by run and calls onTerm for each term, in text order and with
    // repeats. The views point into folded_, which the next scan overwrites, so a caller that
    // keeps a term must copy it.
    template <class F>
    void scan(QStringView text, F&& onTerm) {
        const QStringView folded = fold(text);
        const qsizetype n = folded.size();
        qsizetype i = 0;
        while (i < n) {
            // Skip to the start of a word.
            char32_t c = 0;
            qsizetype next = i;
            while (i < n) {
                c = codePointAt(folded, i, next);
                if (isWordPart(c)) break;
                i = next;
            }
            if (i >= n) return;
            const qsizetype start = i;
            bool cjk = false;
            qsizetype characters = 0;
            while (i < n) {
                c = codePointAt(folded, i, next);
                if (!isWordPart(c)) break;
                // One CJK-like character makes the whole run CJK-like: "A4紙" is not split at the
                // script change but gives the pairs "a4" and "4紙".
                cjk = cjk || isCJKLike(c);
                // Marks are not counted, so one letter carrying marks is still a single character
                // and is dropped below.
                if (!isMark(c)) ++characters;
                i = next;
            }
            const QStringView word = folded.sliced(start, i - start);
            if (cjk) {
                pairs(word, onTerm);
            } else if (characters >= 2 && !(word.size() <= kLongestStopWord &&
                                            stopWords().find(word) != stopWords().end())) {
                onTerm(word);
            }
        }
    }

  private:
    static char32_t codePointAt(QStringView s, qsizetype i, qsizetype& next) {
        const char16_t u = s[i].unicode();
        // An unpaired surrogate falls through and is returned as it is. next moves forward by at
        // least one unit either way, which keeps the scanning loops from standing still.
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            next = i + 2;
            return QChar::surrogateToUcs4(u, s[i + 1].unicode());
        }
        next = i + 1;
        return u;
    }

    // Case and diacritics folded without a locale: decomposed, nonspacing
    // marks dropped, case folded.
    QStringView fold(QStringView text) {
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        // Plain ASCII has no marks to drop, so lowering A to Z is the whole job and ICU is not
        // needed. Empty text also takes this path.
        if (ascii) {
            folded_.resize(text.size());
            QChar* out = folded_.data();
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t c = text[i].unicode();
                out[i] = QChar(c >= u'A' && c <= u'Z' ? c + 32 : c);
            }
            return folded_;
        }
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        icu::UnicodeString decomposed;
        // The false flag makes a read-only alias of the caller's characters instead of a copy; it
        // lives just for this call, while the text is still there.
        if (U_SUCCESS(status))
            decomposed = nfd->normalize(
                icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()),
                                   int32_t(text.size())),
                status);
        // If normalizing fails, go on with the text as it came: precomposed accents then stay, but
        // case is still folded.
        if (U_FAILURE(status))
            decomposed = icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                                            int32_t(text.size()));
        // Nonspacing marks out.
        bare_.resize(decomposed.length());
        qsizetype kept = 0;
        const UChar* d = decomposed.getBuffer();
        for (int32_t i = 0; i < decomposed.length();) {
            UChar32 c;
            const int32_t at = i;
            U16_NEXT(d, i, decomposed.length(), c);
            // "é" decomposes to "e" and U+0301, and the mark is skipped, so "Résumé" and "resume"
            // become the same term.
            if (u_charType(c) == U_NON_SPACING_MARK) continue;
            for (int32_t k = at; k < i; ++k) bare_[kept++] = QChar(d[k]);
        }
        // Full case folding may lengthen the text (ß folds to ss).
        for (int attempt = 0; attempt < 2; ++attempt) {
            status = U_ZERO_ERROR;
            folded_.resize(std::max<qsizetype>(kept * (attempt + 1) + 16, 16));
            const int32_t length =
                u_strFoldCase(reinterpret_cast<UChar*>(folded_.data()), int32_t(folded_.size()),
                              reinterpret_cast<const UChar*>(bare_.constData()), int32_t(kept),
                              U_FOLD_CASE_DEFAULT, &status);
            // On overflow ICU still returns the length it needs, so the second call fits exactly.
            // Twenty ß give a buffer of 36 units but need 40: the buffer grows to 40 and the fold
            // is repeated.
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                folded_.resize(length);
                status = U_ZERO_ERROR;
                u_strFoldCase(reinterpret_cast<UChar*>(folded_.data()), length,
                              reinterpret_cast<const UChar*>(bare_.constData()), int32_t(kept),
                              U_FOLD_CASE_DEFAULT, &status);
            }
            // A buffer filled to the last unit has no room for a closing zero. ICU reports that as
            // a warning, and the text is complete.
            if (U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
                folded_.resize(length);
                return folded_;
            }
        }
        // Case folding failed, so the terms keep their case. bare_ may be longer than what was
        // kept, hence the cut.
        folded_ = bare_.first(kept);
        return folded_;
    }

    // A CJK-like word: one term when it is one character, else every pair
    // of adjacent characters.
    template <class F>
    void pairs(QStringView word, F&& onTerm) {
        // bounds_ holds the offsets where characters begin, plus the end of the word, so a word of
        // three characters has four bounds. Reusing the vector avoids an allocation per word.
        bounds_.clear();
        bounds_.push_back(0);
        if (graphemes()) {
            UErrorCode status = U_ZERO_ERROR;
            UText text = UTEXT_INITIALIZER;
            utext_openUChars(&text, reinterpret_cast<const UChar*>(word.utf16()), word.size(),
                             &status);
            graphemes_->setText(&text, status);
            if (U_SUCCESS(status)) {
                for (int32_t b = graphemes_->next(); b != icu::BreakIterator::DONE;
                     b = graphemes_->next())
                    bounds_.push_back(b);
            }
            // Point the iterator, which outlives this call, at an empty string before the text it
            // was reading is closed.
            graphemes_->setText(icu::UnicodeString());
            utext_close(&text);
        }
        if (bounds_.back() != word.size()) {  // no iterator: code points stand in for characters
            bounds_.assign(1, 0);
            for (qsizetype i = 0, next = 0; i < word.size(); i = next) {
                codePointAt(word, i, next);
                bounds_.push_back(next);
            }
        }
        // Two bounds enclose a single character, which has no neighbour to pair with.
        if (bounds_.size() == 2) {
            onTerm(word);
            return;
        }
        // Pairs overlap: "東京都" has bounds 0, 1, 2, 3 and gives "東京" and "京都". A search for either
        // finds it without knowing where words begin.
        for (std::size_t k = 0; k + 2 < bounds_.size(); ++k)
            onTerm(word.sliced(bounds_[k], bounds_[k + 2] - bounds_[k]));
    }

    // Creates the iterator on first need and remembers a failure, so it is not tried again for
    // each word. The root locale keeps terms independent of the user's language settings.
    bool graphemes() {
        if (!graphemes_ && !noGraphemes_) {
            UErrorCode status = U_ZERO_ERROR;
            graphemes_.reset(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status)) graphemes_.reset();
            noGraphemes_ = !graphemes_;
        }
        return graphemes_ != nullptr;
    }

    QString folded_;
    QString bare_;
    std::vector<qsizetype> bounds_;
    std::unique_ptr<icu::BreakIterator> graphemes_;
    bool noGraphemes_ = false;
};

// Sources of these kinds are never ranked against the question: select takes their passages first
// and in order, and reports them as pinned.
bool isKeptKind(const AssistSource& source) {
    switch (source.kind.kind()) {
        case AssistSourceKind::Case::calculation:
        case AssistSourceKind::Case::comparison:
        case AssistSourceKind::Case::check:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Measures text in budget units: a CJK-like character weighs 3, anything else 1, so "Tokyo 東京" is
// 6 + 6 = 12. A surrogate pair counts as one character, which is why the loop steps over its
// second half.
qsizetype PassageRetriever::budgetLength(QStringView text) {
    qsizetype units = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x0E00) {
            ++units;
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(u, text[++i].unicode());
        units += isCJKLike(c) ? 3 : 1;
    }
    return units;
}

// The price of a passage as select charges it: trimmed text, id, line label and a flat 8. A
// passage of 100 Latin letters with an id of 2 and a label of 7 characters costs 117. Even an
// empty passage costs something, so none fits into a budget of zero.
qsizetype PassageRetriever::cost(const AssistPassage& passage) {
    return budgetLength(trimmedSpaces(passage.text)) + passage.id.size() +
           passage.lineLabel().size() + 8;
}

std::vector<QString> PassageRetriever::terms(QStringView text) {
    std::vector<QString> out;
    // Each view is copied because it points into the buffers of a scanner that is gone after this
    // statement.
    TermScanner().scan(text, [&](QStringView term) { out.push_back(term.toString()); });
    return out;
}

// Scores passages by the query terms they contain, keyed by passage id. A passage without any
// query term has no entry, and a word repeated in the query counts once.
std::unordered_map<QString, double> PassageRetriever::bm25(
    QStringView query, std::span<const AssistPassage> passages) {
    std::unordered_map<QString, double> scores;
    TermScanner scanner;
    ViewMap<std::size_t> queryTerms;
    scanner.scan(query, [&](QStringView term) {
        // The number given to a term is its column in the count table below, so numbers must run
        // from 0 without gaps.
        if (queryTerms.find(term) == queryTerms.end())
            queryTerms.emplace(term.toString(), queryTerms.size());
    });
    // Without terms or passages there is nothing to rank; leaving here also keeps n from being 0
    // in the average below.
    if (queryTerms.empty() || passages.empty()) return scores;

    const std::size_t q = queryTerms.size();
    std::vector<int> tf(passages.size() * q, 0);  // term counts, passage by passage
    std::vector<qsizetype> length(passages.size(), 0);
    for (std::size_t p = 0; p < passages.size(); ++p) {
        int* counts = tf.data() + p * q;
        qsizetype dl = 0;
        scanner.scan(passages[p].text, [&](QStringView term) {
            // The length counts all terms of the passage, not just those of the query, since it is
            // used to judge how long the passage is.
            ++dl;
            if (const auto it = queryTerms.find(term); it != queryTerms.end()) ++counts[it->second];
        });
        length[p] = dl;
    }
    const double n = double(passages.size());
    double sum = 0;
    for (qsizetype dl : length) sum += double(dl);
    // At least 1, because passages made up of stop words alone would give an average of 0 to
    // divide by.
    const double averageLength = std::max(1.0, sum / n);
    std::vector<double> idf(q, 0);
    for (std::size_t t = 0; t < q; ++t) {
        double df = 0;
        for (std::size_t p = 0; p < passages.size(); ++p) df += tf[p * q + t] > 0 ? 1 : 0;
        // Rare terms weigh more: found in 1 of 12 passages, a term gets ln(11.5 / 1.5 + 1), about
        // 2.16. The added 1 keeps the weight above zero even for a term found in all passages.
        idf[t] = std::log((n - df + 0.5) / (df + 0.5) + 1);
    }
    for (std::size_t p = 0; p < passages.size(); ++p) {
        double score = 0;
        bool any = false;
        for (std::size_t t = 0; t < q; ++t) {
            const double f = tf[p * q + t];
            if (f == 0) continue;
            any = true;
            // BM25 with k1 = 1.2 and b = 0.75; 2.2 is k1 + 1. At average length one occurrence
            // gives a factor of 1 and two give 1.375, so repeats add less and less. At twice the
            // average length one occurrence gives about 0.71.
            score +=
                idf[t] * f * 2.2 / (f + 1.2 * (0.25 + 0.75 * double(length[p]) / averageLength));
        }
        if (any) scores[passages[p].id] = score;
    }
    return scores;
}

// The budget covers passages alone, so callers take other prompt costs off first. Passage ids must
// be unique across all sources, because the chosen set and the position lookup go by id.
PassageRetriever::Selection PassageRetriever::select(std::span<const SourcePassages> sources,
                                                     QStringView query, qsizetype characterBudget,
                                                     const Pins& pins) {
    // The pool: every source's passages in source order.
    std::vector<AssistPassage> pool;
    // sourceOf and costs run parallel to pool: index i means the same passage in all three.
    std::vector<std::size_t> sourceOf;
    std::vector<qsizetype> costs;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        for (const AssistPassage& p : sources[s].passages) {
            pool.push_back(p);
            sourceOf.push_back(s);
            costs.push_back(cost(p));
        }
    }
    qsizetype total = 0;
    for (qsizetype c : costs) total += c;

    Selection selection;
    std::unordered_set<QString> chosen;
    bool ranked = false;
    // An exact fit counts as fitting, and an empty pool with a budget of 0 also ends up here. No
    // scoring is done in this case.
    if (characterBudget >= total) {
        selection.passages = pool;
        selection.characterCount = total;
        for (const AssistPassage& p : pool) chosen.insert(p.id);
    } else {
        // Scoring the whole pool at once gives all sources the same term weights, so their scores
        // can be ranked against each other.
        const std::unordered_map<QString, double> scores = bm25(query, pool);
        std::unordered_map<QString, std::size_t> position;
        for (std::size_t i = 0; i < pool.size(); ++i) position.emplace(pool[i].id, i);
        qsizetype used = 0;
        // The one place that spends budget, so the total cannot pass it. A passage that is too
        // large is refused without ending the search, and a smaller one tried later can still fit.
        auto tryAt = [&](std::size_t i) {
            if (chosen.count(pool[i].id) || used + costs[i] > characterBudget) return false;
            chosen.insert(pool[i].id);
            used += costs[i];
            return true;
        };
        // Pins may name passages that are not in the pool; those are ignored.
        auto tryID = [&](const QString& id) {
            if (const auto it = position.find(id); it != position.end()) tryAt(it->second);
        };

        // Tool results, in order from their beginning; a comparison or check
        // whose first two passages do not fit together starts at its second.
        std::size_t offset = 0;
        for (const SourcePassages& entry : sources) {
            const std::size_t count = entry.passages.size();
            if (isKeptKind(entry.source)) {
                std::size_t from = 0;
                // With 100 units left and first passages of 70 and 60, starting at the first would
                // leave 30 and shut out the second. Starting at the second takes the 60.
                if (entry.source.kind.kind() != AssistSourceKind::Case::calculation && count >= 2 &&
                    used + costs[offset] + costs[offset + 1] > characterBudget)
                    from = 1;
                for (std::size_t k = from; k < count; ++k) tryAt(offset + k);
            }
            // Advances for sources of other kinds too, or the next tool result would be looked up
            // at the wrong place in the pool.
            offset += count;
        }
        // The order is the priority when room is short: cited passages, then the open one, then
        // those of the page.
        for (const QString& id : pins.citedIDs) tryID(id);
        if (pins.openPassageID) tryID(*pins.openPassageID);
        for (const QString& id : pins.pagePassageIDs) tryID(id);

        // Matches of all sources ranked together, then their neighbours.
        std::vector<std::pair<double, std::size_t>> matches;
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if (isKeptKind(sources[sourceOf[i]].source)) continue;
            if (const auto it = scores.find(pool[i].id); it != scores.end() && it->second > 0)
                matches.emplace_back(it->second, i);
        }
        // Stable, so passages with equal scores stay in source order and the same question gives
        // the same selection.
        std::stable_sort(matches.begin(), matches.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        // Records that something matched, not that a match fitted; with no room left the coverage
        // still says "matched", with 0 passages sent.
        ranked = !matches.empty();
        // Two passes, so that even the weakest match is offered room before the neighbour of the
        // strongest.
        for (const auto& [score, i] : matches) tryAt(i);
        for (const auto& [score, i] : matches) {
            const std::size_t at = position.at(pool[i].id);
            // Next to each other in the pool is not enough: the last passage of one source sits
            // beside the first of the next, so the source is compared as well.
            if (at > 0 && sourceOf[at - 1] == sourceOf[i]) tryAt(at - 1);
            if (at + 1 < pool.size() && sourceOf[at + 1] == sourceOf[i]) tryAt(at + 1);
        }

        // Nothing matched: the beginnings of all sources in turn.
        if (!ranked) {
            struct Cursor {
                std::size_t offset, count, next = 0;
                bool taking = true;
            };
            std::vector<Cursor> cursors;
            offset = 0;
            for (const SourcePassages& entry : sources) {
                cursors.push_back({offset, entry.passages.size(), 0, !isKeptKind(entry.source)});
                offset += entry.passages.size();
            }
            // Each round offers every remaining source one passage, and the loop ends after a
            // round that adds nothing. With equal costs and room for four, three sources get 2, 1
            // and 1. A refused source leaves the rotation, so no smaller passage from further on
            // is taken instead.
            for (bool added = true; added;) {
                added = false;
                for (Cursor& c : cursors) {
                    if (!c.taking || c.next >= c.count) continue;
                    if (tryAt(c.offset + c.next++))
                        added = true;
                    else
                        c.taking = false;
                }
            }
        }
        // Going through the pool again puts the passages back in source order, whatever order they
        // were chosen in.
        for (const AssistPassage& p : pool) {
            if (chosen.count(p.id)) selection.passages.push_back(p);
        }
        selection.characterCount = used;
    }

    // Coverage per source.
    const bool everything = characterBudget >= total;
    for (const SourcePassages& entry : sources) {
        AssistSourceCoverage coverage;
        coverage.sourceID = entry.source.id;
        coverage.sourceTitle = entry.source.title;
        coverage.totalPassages = int(entry.passages.size());
        std::unordered_set<QString> own;
        for (const AssistPassage& p : entry.passages) {
            own.insert(p.id);
            if (chosen.count(p.id)) ++coverage.sentPassages;
        }
        auto keptPin = [&](const QString& id) { return own.count(id) && chosen.count(id); };
        bool keptAnyPin = false;
        for (const QString& id : pins.citedIDs) {
            // Pins cover all sources together; an id from another source is skipped here and
            // counted there.
            if (!own.count(id)) continue;
            keptAnyPin = keptAnyPin || keptPin(id);
            ++(chosen.count(id) ? coverage.keptCited : coverage.droppedCited);
        }
        if (pins.openPassageID && own.count(*pins.openPassageID)) {
            coverage.keptOpenPassage = chosen.count(*pins.openPassageID) > 0;
            coverage.droppedOpenPassage = !coverage.keptOpenPassage;
            keptAnyPin = keptAnyPin || coverage.keptOpenPassage;
        }
        for (const QString& id : pins.pagePassageIDs) {
            if (!own.count(id)) continue;
            // Set even when every passage of the page was dropped, so the coverage still shows
            // that the page was asked about.
            coverage.askedAboutPage = true;
            keptAnyPin = keptAnyPin || keptPin(id);
            if (!chosen.count(id)) ++coverage.droppedPagePassages;
        }
        using Strategy = AssistSourceCoverage::Strategy;
        // The order of these tests matters. Completeness comes first, so a tool result sent whole
        // is "all" and not "pinned"; a source with no passages is also "all", as 0 equals 0. Pins
        // decide the label just when nothing matched anywhere: a source that kept a cited passage
        // is then "kept", the others "leading".
        if (everything || coverage.sentPassages == coverage.totalPassages)
            coverage.strategy = Strategy::all;
        else if (isKeptKind(entry.source))
            coverage.strategy = Strategy::pinned;
        else if (!ranked && keptAnyPin)
            coverage.strategy = Strategy::kept;
        else
            coverage.strategy = ranked ? Strategy::matched : Strategy::leading;
        selection.coverage.push_back(std::move(coverage));
    }
    return selection;
}

}  // namespace tarnix::assist
