/*
 * Checks a JSON text and rewrites its white space in a single pass, without building a tree or
 * recursing. A loop in JsonRun::run() skips white space and hands the position to value(), name()
 * or ended(), which check one step of the grammar, append to the output and choose the next state.
 * Strings, numbers and literals are copied as written, so their spelling survives. A stack of open
 * containers gives the indentation, the expected closing bracket and the names used so far. The
 * first failure ends the run with its offset and a message.
 */
#include "assist/compare_convert/json_formatter.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/uchar.h>

namespace tarnix::assist {
namespace {

// Counts both loop steps and UTF-16 units of output between two cancellation polls, so the
// callback costs little on large texts and is not called at all on short ones.
constexpr qint64 kFormatPollEvery = 65536;

bool isSurrogateUnit(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool isDigitUnit(char16_t c) {
    return c >= '0' && c <= '9';
}

// JSON allows just these four; other Unicode spaces, such as the no-break space, are reported as
// unexpected characters.
bool isJsonSpace(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Letters and marks (and, with `digits`, numbers) by general category; a
// surrogate is never one of them.
bool isWordUnit(char16_t c, bool digits) {
    // One half of a surrogate pair has no letter category of its own, so it is ruled out before
    // the lookup.
    if (isSurrogateUnit(c)) return false;
    const uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | (digits ? U_GC_N_MASK : 0);
    return (U_GET_GC_MASK(c) & mask) != 0;
}

QString curlyQuoted(QStringView text) {
    return u"“"_qs + text.toString() + u"”"_qs;
}

// How a found character is named in a message.
QString describe(char16_t c) {
    // Control and format characters would be invisible between quotes, and half a surrogate pair
    // cannot be shown, so these are named by number: a tab's neighbour 0x08 becomes "character
    // U+0008".
    if (!isSurrogateUnit(c) && (U_GET_GC_MASK(c) & (U_GC_CC_MASK | U_GC_CF_MASK)) == 0)
        return curlyQuoted(QStringView(&c, 1));
    return QString::asprintf("character U+%04X", unsigned(c));
}

// The names of one object, decoded. A name without escapes is viewed in the
// text itself, others in the run's decoded names; the set probes a flat
// table, so an object of a million names costs no allocation per name.
class NameSet {
  public:
    // Adds `name`; false when it was there already.
    bool insert(std::u16string_view name) {
        // Growing ahead of the probe keeps at least a quarter of the slots free, so the loop below
        // is sure to meet a free one. It also gives the empty table its first 16 slots before the
        // mask is computed. Those hold 12 names; the next insert doubles the table.
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        const auto hash = static_cast<std::uint32_t>(std::hash<std::u16string_view>{}(name));
        // Linear probing with wrap-around; the mask replaces a modulo and needs a power-of-two
        // size, which grow() keeps.
        for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[i];
            // Null can mean free because an empty name still has a non-null pointer, into the text
            // or into a decoded string.
            if (!slot.data) {
                slot = {name.data(), static_cast<std::uint32_t>(name.size()), hash};
                ++count_;
                return true;
            }
            // The stored hash is compared first, so the characters are read just for likely
            // matches.
            if (slot.hash == hash && slot.view() == name) return false;
        }
    }

  private:
    // Holds a view, not a copy: the characters must stay in place for as long as the set is used.
    struct Slot {
        const char16_t* data = nullptr;  // null: free
        std::uint32_t size = 0;
        std::uint32_t hash = 0;
        std::u16string_view view() const { return {data, size}; }
    };

    // Sizes run 16, 32, 64 and so on. The stored names are known to differ, so moving them needs
    // neither a comparison nor a new hash, just the next free slot.
    void grow() {
        std::vector<Slot> old =
            std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(16, slots_.size() * 2)));
        for (const Slot& slot : old) {
            if (!slot.data) continue;
            std::size_t i = slot.hash & (slots_.size() - 1);
            while (slots_[i].data) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// One open array or object on the stack; an empty container is written at once and gets no entry.
struct Container {
    bool isObject = false;
    // Names already read; made on the first name so that deep nesting of
    // arrays costs no set per level.
    std::unique_ptr<NameSet> keys;
    qint64 count = 0;
};

// What the grammar expects next: a value, a name with its colon, or whatever may follow a finished
// value.
enum class State { value, name, ended };

using Result = AssistJSONFormatter::Result;
using Failure = AssistJSONFormatter::Failure;

// Holds the state of a single run. The text and the callback are referred to, not copied, so both
// must outlive run(). Because run() moves the output away at the end, each text needs a new
// object.
class JsonRun {
  public:
    JsonRun(QStringView text, std::optional<QStringView> indent, qint64 maxOutput,
            const std::function<bool()>& isCancelled)
        : t_(reinterpret_cast<const char16_t*>(text.utf16())),
          n_(text.size()),
          indent_(indent),
          maxOutput_(maxOutput),
          isCancelled_(isCancelled) {
        // The output is about the input's size; a paste far over the cap
        // must not reserve for an output that can never be shown.
        const qint64 guess = qint64(n_) + qint64(n_) / 4;
        // One unit beyond the cap is enough room to notice an overflow, and the test against
        // INT64_MAX keeps that addition from overflowing itself. A text of 1,000 units reserves
        // 1,250 when the cap is higher.
        out_.reserve(qsizetype(std::min(guess, maxOutput_ < INT64_MAX ? maxOutput_ + 1 : guess)));
    }

    std::optional<Result> run() {
        // A leading byte order mark is skipped and not copied to the output, but offsets still
        // count it.
        qsizetype pos = (n_ > 0 && t_[0] == 0xFEFF) ? 1 : 0;
        State state = State::value;
        qint64 step = 0;
        qint64 nextPoll = kFormatPollEvery;
        for (;;) {
            ++step;
            // Output size is watched beside the steps because a single step can copy a very long
            // string. An empty callback is not called.
            if (isCancelled_ && (step % kFormatPollEvery == 0 || out_.size() >= nextPoll)) {
                if (isCancelled_()) return std::nullopt;
                nextPoll = out_.size() + kFormatPollEvery;
            }
            // Tested before each token, so the output can pass the cap by what one step writes.
            // The loop comes through here once more before it can succeed, so a finished output is
            // within the cap.
            if (out_.size() > maxOutput_)
                return Failure{pos, u"The formatted text would be too large."_qs, true};
            while (pos < n_ && isJsonSpace(t_[pos])) ++pos;
            std::optional<Failure> failure;
            switch (state) {
                case State::value:
                    failure = value(pos, state);
                    break;
                case State::name:
                    failure = name(pos, state);
                    break;
                case State::ended:
                    // The one way to succeed: a complete value, no open container and nothing but
                    // white space behind it.
                    if (stack_.empty() && pos >= n_) return Result(std::move(output_));
                    failure = ended(pos, state);
                    break;
            }
            if (failure) return Result(std::move(*failure));
        }
    }

  private:
    // Guesses a common mistake from the characters at the failure and explains it in an extra
    // sentence. The order matters: NaN, True and the like begin with letters and would otherwise
    // get the general advice about quotes.
    std::optional<QString> hint(qsizetype at) const {
        if (at >= n_) return std::nullopt;
        const char16_t c = t_[at];
        if (c == '/') return u"JSON does not allow comments."_qs;
        if (c == '\'')
            return u"JSON strings and names use double quotes (\"), not single quotes."_qs;
        if (c == ']' || c == '}') {
            // A closing bracket is blamed on a trailing comma just when a comma was the last
            // token; in "[}" nothing is added.
            if (!afterComma_) return std::nullopt;
            return u"A comma before "_qs + curlyQuoted(QStringView(&c, 1)) +
                   u" is not allowed in JSON (trailing comma)."_qs;
        }
        // Nine units are enough for the longest word tested, "-Infinity".
        const QStringView head(t_ + at, std::min<qsizetype>(9, n_ - at));
        if (head.startsWith(u"NaN") || head.startsWith(u"Infinity") ||
            head.startsWith(u"-Infinity"))
            return u"JSON has no NaN or Infinity; use null or a string."_qs;
        if (head.startsWith(u"True") || head.startsWith(u"False") || head.startsWith(u"None") ||
            head.startsWith(u"Null"))
            return u"JSON's literals are lowercase: true, false, null."_qs;
        if (isWordUnit(c, false)) return u"Text and names must be in double quotes."_qs;
        return std::nullopt;
    }

    QString withHint(QString message, qsizetype at) const {
        if (const auto sentence = hint(at)) message += u' ' + *sentence;
        return message;
    }

    void write(char16_t c) { out_.append(QChar(c)); }
    void copy(qsizetype from, qsizetype to) { out_.append(QStringView(t_ + from, to - from)); }
    // Indents by the current stack depth, so callers push or pop a container before calling it.
    // Without an indent it writes nothing, which is all that minifying needs here.
    void newLine() {
        if (!indent_) return;
        write('\n');
        for (std::size_t i = 0; i < stack_.size(); ++i) out_.append(*indent_);
    }

    // The end of the string that opens at `start`; with `decoded`, its value.
    qsizetype scanString(qsizetype start, std::u16string* decoded,
                         std::optional<Failure>& failure) const {
        // An unclosed string is reported at its opening quote, since the end of the text says
        // little about where the mistake is. Errors inside the string are reported where they
        // occur.
        const auto neverClosed = [&] {
            failure = Failure{start, u"This string is never closed (no closing \")."_qs};
            return qsizetype(-1);
        };
        qsizetype i = start + 1;
        for (;;) {
            if (i >= n_) return neverClosed();
            const char16_t c = t_[i];
            // The result is the offset just after the closing quote; -1 goes with a failure that
            // has been set.
            if (c == '"') return i + 1;
            if (c < 0x20) {
                failure = Failure{
                    i, (c == '\n' || c == '\r' ? u"A line break"_qs : u"A control character"_qs) +
                           u" inside a string must be escaped (\\n, \\t…). Is a "
                           u"closing quote missing?"_qs};
                return -1;
            }
            if (c != '\\') {
                if (decoded) decoded->push_back(c);
                ++i;
                continue;
            }
            if (i + 1 >= n_) return neverClosed();
            const char16_t e = t_[i + 1];
            char16_t unit = 0;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    unit = e;
                    break;
                case 'b':
                    unit = 0x08;
                    break;
                case 'f':
                    unit = 0x0C;
                    break;
                case 'n':
                    unit = 0x0A;
                    break;
                case 'r':
                    unit = 0x0D;
                    break;
                case 't':
                    unit = 0x09;
                    break;
                case 'u': {
                    // The escape is six units long, backslash included, and must fit into the text
                    // before its digits are read.
                    bool ok = i + 6 <= n_;
                    for (qsizetype k = i + 2; ok && k < i + 6; ++k) {
                        const char16_t h = t_[k];
                        int digit = -1;
                        if (h >= '0' && h <= '9')
                            digit = h - '0';
                        else if (h >= 'a' && h <= 'f')
                            digit = h - 'a' + 10;
                        else if (h >= 'A' && h <= 'F')
                            digit = h - 'A' + 10;
                        ok = digit >= 0;
                        // Builds the unit digit by digit: "00e9" gives 0, 0, 14, then 14 * 16 + 9
                        // = 233. A bad digit adds 0 here, and the cleared flag ends the loop.
                        unit = char16_t(unit * 16 + std::max(digit, 0));
                    }
                    if (!ok) {
                        failure = Failure{i, u"A \\u escape needs four hex digits."_qs};
                        return -1;
                    }
                    // A character beyond the 16-bit range is written as two such escapes, and each
                    // adds its half in turn.
                    if (decoded) decoded->push_back(unit);
                    i += 6;
                    continue;
                }
                default: {
                    // Half a surrogate pair would spoil the message, so a question mark stands for
                    // it.
                    const char16_t shown = isSurrogateUnit(e) ? char16_t('?') : e;
                    failure =
                        Failure{i, u"“\\"_qs + QChar(shown) +
                                       u"” is not a JSON escape. Use \\\\ for a backslash."_qs};
                    return -1;
                }
            }
            if (decoded) decoded->push_back(unit);
            i += 2;
        }
    }

    // The end of the number that starts at `start`.
    qsizetype scanNumber(qsizetype start, std::optional<Failure>& failure) const {
        // Checks the spelling without computing a value, so large numbers and long fractions lose
        // no precision when copied.
        qsizetype i = start;
        if (t_[i] == '-') ++i;
        if (i >= n_ || !isDigitUnit(t_[i])) {
            // The failure points at the minus sign, but the hint looks behind it, so "-Infinity"
            // is explained as a missing JSON feature.
            failure = Failure{start, withHint(u"A number needs digits after “-”."_qs, i)};
            return -1;
        }
        // Refuses "01" and "-01", while "0", "0.5" and "0e1" go on.
        if (t_[i] == '0' && i + 1 < n_ && isDigitUnit(t_[i + 1])) {
            failure = Failure{start, u"JSON numbers can't have leading zeros."_qs};
            return -1;
        }
        while (i < n_ && isDigitUnit(t_[i])) ++i;
        if (i < n_ && t_[i] == '.') {
            ++i;
            if (i >= n_ || !isDigitUnit(t_[i])) {
                failure = Failure{i, u"A number needs digits after the decimal point."_qs};
                return -1;
            }
            while (i < n_ && isDigitUnit(t_[i])) ++i;
        }
        if (i < n_ && (t_[i] == 'e' || t_[i] == 'E')) {
            ++i;
            if (i < n_ && (t_[i] == '+' || t_[i] == '-')) ++i;
            if (i >= n_ || !isDigitUnit(t_[i])) {
                failure = Failure{i, u"A number's exponent needs digits."_qs};
                return -1;
            }
            while (i < n_ && isDigitUnit(t_[i])) ++i;
        }
        if (i < n_) {
            const char16_t c = t_[i];
            // A number has no closing mark, so what follows must be able to end it: "12abc" fails
            // at offset 2 instead of being read as 12 and some text.
            if (!isJsonSpace(c) && c != ',' && c != ']' && c != '}') {
                failure = Failure{i, u"Unexpected "_qs + describe(c) + u" after a number."_qs};
                return -1;
            }
        }
        return i;
    }

    std::optional<Failure> value(qsizetype& pos, State& state) {
        if (pos >= n_)
            return Failure{pos, stack_.empty() ? u"There is no JSON here."_qs
                                               : u"The text ends where a value was expected."_qs};
        const char16_t c = t_[pos];
        if (c == '{' || c == '[') {
            const bool isObject = c == '{';
            ++(isObject ? output_.objects : output_.arrays);
            write(c);
            afterComma_ = false;
            ++pos;
            while (pos < n_ && isJsonSpace(t_[pos])) ++pos;
            const char16_t closer = isObject ? '}' : ']';
            // An empty container is closed on the spot, so "{ }" becomes "{}" even when
            // formatting. It is not pushed and so does not add to maxDepth: "[[]]" has depth 1.
            if (pos < n_ && t_[pos] == closer) {
                write(closer);
                ++pos;
                state = State::ended;
                return std::nullopt;
            }
            // Pushed before newLine() so that the first member is indented one level deeper than
            // its bracket.
            stack_.push_back(Container{isObject, nullptr, 0});
            output_.maxDepth = std::max(output_.maxDepth, qint64(stack_.size()));
            newLine();
            state = isObject ? State::name : State::value;
            return std::nullopt;
        }
        std::optional<Failure> failure;
        qsizetype end = -1;
        if (c == '"') {
            end = scanString(pos, nullptr, failure);
        } else if (c == '-' || isDigitUnit(c)) {
            end = scanNumber(pos, failure);
        } else if (c == 't' || c == 'f' || c == 'n') {
            const QStringView literal = c == 't' ? u"true" : (c == 'f' ? u"false" : u"null");
            // The length is cut to what is left of the text, so a truncated "tru" compares unequal
            // without reading past the end.
            if (QStringView(t_ + pos, std::min(n_ - pos, literal.size())) != literal)
                return Failure{pos,
                               withHint(u"Unexpected text where a value was expected."_qs, pos)};
            end = pos + literal.size();
            // Stops "nullable" from being taken as null followed by stray text.
            if (end < n_ && isWordUnit(t_[end], true))
                return Failure{pos,
                               u"Unexpected text where a value was expected. Text must be "
                               u"in double quotes."_qs};
        } else if (c == ']' || c == '}') {
            return Failure{
                pos,
                withHint(u"Found "_qs + describe(c) + u" where a value was expected."_qs, pos)};
        } else {
            return Failure{
                pos, withHint(u"Unexpected "_qs + describe(c) + u" where a value was expected."_qs,
                              pos)};
        }
        if (failure) return failure;
        // The token is copied unchanged, with its escapes, exponent and digits as written.
        copy(pos, end);
        afterComma_ = false;
        ++output_.scalars;
        pos = end;
        state = State::ended;
        return std::nullopt;
    }

    std::optional<Failure> name(qsizetype& pos, State& state) {
        if (pos >= n_) return Failure{pos, u"The text ends inside an object; a “}” is missing."_qs};
        const char16_t c = t_[pos];
        if (c != '"')
            return Failure{
                pos,
                withHint(u"Expected a name in double quotes, found "_qs + describe(c) + u'.', pos)};
        std::optional<Failure> failure;
        const qsizetype end = scanString(pos, nullptr, failure);
        if (failure) return failure;
        // Drops the two quotes: a name "ab" at offset 0 ends at 4 and leaves a view of two units.
        std::u16string_view decoded(t_ + pos + 1, std::size_t(end - pos - 2));
        if (decoded.find(u'\\') != std::u16string_view::npos) {
            // A deque leaves its elements in place when it grows. In a vector short strings would
            // move together with their characters and leave the views in NameSet dangling.
            std::u16string& held = decodedNames_.emplace_back();
            scanString(pos, &held, failure);
            decoded = held;
        }
        Container& top = stack_.back();
        if (!top.keys) top.keys = std::make_unique<NameSet>();
        // A repeat is recorded at its opening quote and then copied like any other name, so no
        // member is lost. In {"k":1,"k":2} the recorded offset is 7.
        if (!top.keys->insert(decoded))
            output_.duplicateKeys.push_back(
                {QString::fromUtf16(decoded.data(), qsizetype(decoded.size())), pos});
        copy(pos, end);
        afterComma_ = false;
        pos = end;
        while (pos < n_ && isJsonSpace(t_[pos])) ++pos;
        if (pos >= n_)
            return Failure{pos, u"The text ends after a name; “:” and a value are missing."_qs};
        if (t_[pos] != ':')
            return Failure{pos,
                           u"Expected “:” after the name, found "_qs + describe(t_[pos]) + u'.'};
        write(':');
        // Formatting puts one space after the colon; white space from the input around it is
        // dropped in both modes.
        if (indent_) write(' ');
        ++pos;
        state = State::value;
        return std::nullopt;
    }

    std::optional<Failure> ended(qsizetype& pos, State& state) {
        if (stack_.empty())
            return Failure{pos,
                           u"Unexpected text after the JSON value. (Several values, one per "
                           u"line, is JSON Lines — format each line separately.)"_qs};
        Container& top = stack_.back();
        if (pos >= n_)
            return Failure{pos, top.isObject
                                    ? u"The text ends inside an object; a “}” is missing."_qs
                                    : u"The text ends inside an array; a “]” is missing."_qs};
        const char16_t c = t_[pos];
        const char16_t closer = top.isObject ? '}' : ']';
        if (c == ',') {
            write(',');
            // Remembered for hint(): after a comma an object expects a name and an array a value,
            // so a closing bracket there fails in name() or value() and is explained as a trailing
            // comma.
            afterComma_ = true;
            ++top.count;
            newLine();
            state = top.isObject ? State::name : State::value;
            ++pos;
            return std::nullopt;
        }
        if (c == closer) {
            // Popped before newLine() so that the bracket lines up with the line that opened it.
            // The reference to the top entry ends here, which is why the closing character was
            // copied beforehand. The state stays "ended", as the container is now a finished value
            // of its parent.
            stack_.pop_back();
            newLine();
            write(closer);
            afterComma_ = false;
            ++pos;
            return std::nullopt;
        }
        QString message = u"Expected “,” or “"_qs + QChar(closer) + u"” after a value, found "_qs +
                          describe(c) + u'.';
        // A token that could start a value suggests a missing comma, as in "[1 2]"; a closing
        // bracket of the other kind, as in "[1}", suggests a mismatch.
        if (c == '"' || c == '[' || c == '{' || isDigitUnit(c))
            message += u" Is a comma missing?"_qs;
        else if (c == ']' || c == '}')
            message += u" The brackets don't match."_qs;
        return Failure{pos, withHint(std::move(message), pos)};
    }

    const char16_t* t_;
    const qsizetype n_;
    const std::optional<QStringView> indent_;
    const qint64 maxOutput_;
    const std::function<bool()>& isCancelled_;
    AssistJSONFormatter::Output output_;
    // Another name for the text inside output_, so moving output_ away empties what this refers
    // to.
    QString& out_ = output_.text;
    std::vector<Container> stack_;
    std::deque<std::u16string> decodedNames_;  // names with escapes, decoded; never moved
    bool afterComma_ = false;                  // the token written last was a comma
};

}  // namespace

// Each call works on its own JsonRun, so calls share no state. The empty optional means cancelled;
// an invalid or too large text comes back as a Failure.
std::optional<AssistJSONFormatter::Result> AssistJSONFormatter::format(
    QStringView text, std::optional<QStringView> indent, qint64 maxOutput,
    const std::function<bool()>& isCancelled) {
    return JsonRun(text, indent, maxOutput, isCancelled).run();
}

}  // namespace tarnix::assist
