#include "assist/compare_convert/comparison_builder.h"

#include <algorithm>
#include <limits>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace tarnix::assist {
namespace {

bool isSpacing(char16_t c) {
    return c == u' ' || c == u'\t' || c == 0x00A0 || c == 0x3000;
}

const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return instance;
}

}  // namespace

bool isCanonical(QStringView text) {
    // Every unit below U+0300 is NFC as it stands and starts no composition
    // with what follows it: most texts are decided in this one scan.
    const auto* t = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype i = 0;
    while (i < text.size() && t[i] < 0x300) ++i;
    if (i == text.size()) return true;
    const icu::Normalizer2* n = nfc();
    if (!n) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source(false, t, int32_t(text.size()));
    return n->quickCheck(source, status) == UNORM_YES && U_SUCCESS(status);
}

namespace {

// `text` in NFC, for a text `isCanonical` turned down; the text unchanged
// when ICU fails.
QString normalised(QStringView text) {
    const icu::Normalizer2* n = nfc();
    if (!n) return text.toString();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t*>(text.utf16()),
                                    int32_t(text.size()));
    const icu::UnicodeString normal = n->normalize(source, status);
    if (U_FAILURE(status)) return text.toString();
    return QString(reinterpret_cast<const QChar*>(normal.getBuffer()), normal.length());
}

// FNV-1a over the units, for the short tokens the in-line diffs number by
// the million (Qt's hash costs about a hundred instructions to set up), and
// Qt's own for longer texts such as whole lines, which it reads faster. Equal
// texts have equal lengths, so they always meet the same function.
std::uint32_t hashOf(QStringView text) {
    if (text.size() > 16) return std::uint32_t(qHash(text, 0));
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const QChar c : text) h = (h ^ c.unicode()) * 0x100000001b3ULL;
    // The high half depends on every unit: folded into the low bits, which
    // choose the slot.
    return std::uint32_t(h ^ (h >> 32));
}

}  // namespace

QString canonicalText(const QString& text) {
    return isCanonical(text) ? text : normalised(text);
}

TextDiff::Id AssistTextIds::id(const QString& text) {
    if (isCanonical(text)) return idOfCanonical(text, &text);
    const QString normal = normalised(text);
    return idOfCanonical(normal, &normal);
}

TextDiff::Id AssistTextIds::idOfView(QStringView text) {
    if (isCanonical(text)) return idOfCanonical(text, nullptr);
    const QString normal = normalised(text);
    return idOfCanonical(normal, &normal);
}

TextDiff::Id AssistTextIds::idOfCanonical(QStringView key, const QString* keep) {
    if (std::size_t(count_ + 1) * 2 > slots_.size()) grow();
    const std::uint32_t hash = hashOf(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.generation != generation_) {
            // New: the slot looks at the kept string's own units, which stay
            // where they are when the list of kept strings grows.
            const char16_t* data = reinterpret_cast<const char16_t*>(key.utf16());
            if (keep) {
                kept_.push_back(*keep);
                data = reinterpret_cast<const char16_t*>(kept_.back().constData());
            }
            s = {data, key.size(), count_, hash, generation_};
            return count_++;
        }
        if (s.hash == hash && QStringView(s.data, s.size) == key) return s.id;
    }
}

void AssistTextIds::grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.generation != generation_) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].generation == generation_) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void AssistTextIds::clear() {
    kept_.clear();
    count_ = 0;
    // A slot of an earlier generation counts as free; after four billion
    // clears every slot is reset once.
    if (++generation_ == 0) {
        std::fill(slots_.begin(), slots_.end(), Slot{});
        generation_ = 1;
    }
}

std::vector<TextDiff::Id> AssistTextIds::ids(std::span<const AssistComparison::Token> tokens) {
    return *ids(tokens, nullptr);
}

std::optional<std::vector<TextDiff::Id>> AssistTextIds::ids(
    std::span<const AssistComparison::Token> tokens, const std::function<bool()>& isCancelled) {
    constexpr std::size_t kPollTokens = 1024;
    std::vector<TextDiff::Id> out;
    out.reserve(tokens.size());
    for (const AssistComparison::Token& t : tokens) {
        if (isCancelled && out.size() % kPollTokens == 0 && isCancelled()) return std::nullopt;
        out.push_back(id(t.text));
    }
    return out;
}

QString AssistComparison::spacingNormalised(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpacing(text[i].unicode())) ++i;
        const qsizetype start = i;
        while (i < text.size() && !isSpacing(text[i].unicode())) ++i;
        if (i == start) break;
        if (!out.isEmpty()) out += u' ';
        out += text.mid(start, i - start);
    }
    return out;
}

AssistComparison::Builder::Builder(AssistComparisonInput a, AssistComparisonInput b,
                                   Options options, std::int64_t workLimit,
                                   std::function<bool()> isCancelled)
    : a_(std::move(a)),
      b_(std::move(b)),
      options_(options),
      workLimit_(workLimit),
      isCancelled_(std::move(isCancelled)),
      detailBudget_(workLimit <= std::numeric_limits<std::int64_t>::max() / 6
                        ? workLimit * 6
                        : std::numeric_limits<std::int64_t>::max()) {
    const std::span<const AssistPageSpan> pagesA =
        a_.pages ? *a_.pages : std::span<const AssistPageSpan>{};
    const std::span<const AssistPageSpan> pagesB =
        b_.pages ? *b_.pages : std::span<const AssistPageSpan>{};
    // Long texts take a while to cut into lines: a cancel meanwhile leaves the
    // tables empty and `build` answers nothing.
    auto linesA = AssistTextLines::lines(a_.text, pagesA, isCancelled_);
    auto linesB = linesA ? AssistTextLines::lines(b_.text, pagesB, isCancelled_) : std::nullopt;
    if (linesA && linesB) {
        linesA_ = std::move(*linesA);
        linesB_ = std::move(*linesB);
    } else {
        tablesCancelled_ = true;
    }
}

std::optional<TextDiff::Result> AssistComparison::Builder::detailDiff(
    std::span<const TextDiff::Id> x, std::span<const TextDiff::Id> y) {
    if (detailBudget_ <= 0) return std::nullopt;
    std::optional<TextDiff::Result> result = TextDiff::diff(x, y, kDetailWorkLimit, isCancelled_);
    if (!result) {
        // Cancelled: the builder stops at its next poll, and until then no
        // pair is worth cutting into tokens.
        detailBudget_ = 0;
        return result;
    }
    // Numbering the tokens costs about as much as one step per token.
    detailBudget_ -= Index(x.size() + y.size()) + result->work;
    return result;
}

QString AssistComparison::Builder::lineText(const QString& text, const AssistTextLine& line) const {
    return text.mid(line.range.location, line.range.length);
}

std::optional<AssistPassage> AssistComparison::Builder::passage(
    QString id, const AssistComparisonInput& input, std::span<const AssistTextLine> table,
    std::optional<Span> lines) const {
    if (!lines || lines->empty() || lines->hi > Index(table.size())) return std::nullopt;
    return AssistTextLines::passage(std::move(id), input, table, std::size_t(lines->lo),
                                    std::size_t(lines->hi - 1));
}

QString AssistComparison::Builder::location(Span lines, std::span<const AssistTextLine> table) {
    const Index n = Index(table.size());
    if (lines.empty()) {
        if (lines.lo <= 0 || table.empty()) return QStringLiteral("at the start");
        const AssistTextLine& before = table[std::size_t(std::min(lines.lo, n) - 1)];
        return u"after "_qs + AssistTextLines::label(before, before);
    }
    const Index hi = std::min(lines.hi, n);
    if (lines.lo >= hi) return QStringLiteral("at the start");
    return AssistTextLines::label(table[std::size_t(lines.lo)], table[std::size_t(hi - 1)]);
}

}  // namespace tarnix::assist
