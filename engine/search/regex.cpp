#include "search/regex.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/log.h"

namespace tarnix::regex {

namespace {

constexpr bool isUpper(std::uint8_t c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isLower(std::uint8_t c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
constexpr std::uint8_t toLower(std::uint8_t c) {
    return isUpper(c) ? c + 32 : c;
}
constexpr std::uint8_t toUpper(std::uint8_t c) {
    return isLower(c) ? c - 32 : c;
}
constexpr bool isWordByte(std::uint8_t c) {
    return isDigit(c) || isUpper(c) || isLower(c) || c == '_';
}

bool isShorthand(std::uint8_t e) {
    switch (e) {
        case 'd':
        case 's':
        case 'w':
        case 'D':
        case 'S':
        case 'W':
            return true;
        default:
            return false;
    }
}

// \d \s \w and their complements over all 256 byte values.
ByteSet shorthandSet(std::uint8_t e) {
    ByteSet set;
    const std::uint8_t base = toLower(e);
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<std::uint8_t>(b);
        bool in = false;
        if (base == 'd') in = isDigit(c);
        if (base == 's') in = c == ' ' || (c >= '\t' && c <= '\r');  // \t \n \v \f \r
        if (base == 'w') in = isWordByte(c);
        if (in != isUpper(e)) set.add(c);
    }
    return set;
}

void addAll(ByteSet& into, const ByteSet& from) {
    for (std::size_t i = 0; i < into.bits.size(); ++i) into.bits[i] |= from.bits[i];
}

// Escapes that ECMAScript-style patterns give a meaning we do not support
// (back-references, anchors, Unicode properties, named references).
bool isRefusedEscape(std::uint8_t e) {
    if (e >= '1' && e <= '9') return true;
    switch (e) {
        case 'A':
        case 'G':
        case 'P':
        case 'Z':
        case 'k':
        case 'p':
        case 'z':
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- compiler

bool Program::Parser::emit(Op op, std::uint32_t x, std::uint32_t y) noexcept {
    if (prog->inst_count >= kMaxInsts) return false;
    prog->insts[prog->inst_count++] = Inst{x, y, op};
    return true;
}

// Moves the unit [at, end) up by one and puts `inst` at `at`. Targets inside
// the moved unit that pointed at or after `at` move with it; a target from
// before the unit that pointed at `at` now reaches the inserted instruction,
// which is what wrapping a unit in a quantifier needs.
bool Program::Parser::insertAt(std::size_t at, Inst inst) noexcept {
    auto& p = *prog;
    if (p.inst_count >= kMaxInsts) return false;
    for (std::size_t i = p.inst_count; i > at; --i) {
        Inst moved = p.insts[i - 1];
        if (moved.op == Op::split || moved.op == Op::jump) {
            if (moved.x >= at) ++moved.x;
            if (moved.op == Op::split && moved.y >= at) ++moved.y;
        }
        p.insts[i] = moved;
    }
    p.insts[at] = inst;
    ++p.inst_count;
    return true;
}

bool Program::Parser::emitUnit(const Inst* unit, std::size_t len, std::size_t from) noexcept {
    auto& p = *prog;
    if (p.inst_count + len > kMaxInsts) return false;
    const auto base = static_cast<std::uint32_t>(p.inst_count);
    const auto origin = static_cast<std::uint32_t>(from);
    for (std::size_t k = 0; k < len; ++k) {
        Inst c = unit[k];
        if (c.op == Op::split || c.op == Op::jump) {
            c.x = c.x - origin + base;
            if (c.op == Op::split) c.y = c.y - origin + base;
        }
        p.insts[p.inst_count++] = c;
    }
    return true;
}

bool Program::Parser::newClass(const ByteSet& set) noexcept {
    auto& p = *prog;
    if (p.class_count >= kMaxClasses) return false;
    p.classes[p.class_count] = set;
    return emit(Op::class_, static_cast<std::uint32_t>(p.class_count++));
}

std::uint8_t Program::Parser::literal(std::uint8_t b) const noexcept {
    return prog->icase ? toLower(b) : b;
}

bool Program::Parser::parseAlt() noexcept {
    const std::size_t start = prog->inst_count;
    if (!parseSeq()) return false;
    while (pos < pat.size() && pat[pos] == '|') {
        ++pos;
        if (!insertAt(start, Inst{0, 0, Op::split})) return false;
        const std::size_t j = prog->inst_count;
        if (!emit(Op::jump)) return false;
        prog->insts[start].x = static_cast<std::uint32_t>(start + 1);
        prog->insts[start].y = static_cast<std::uint32_t>(j + 1);
        if (!parseSeq()) return false;
        prog->insts[j].x = static_cast<std::uint32_t>(prog->inst_count);
    }
    return true;
}

bool Program::Parser::parseSeq() noexcept {
    while (pos < pat.size() && pat[pos] != '|' && pat[pos] != ')') {
        if (!parseRepeat()) return false;
    }
    return true;
}

bool Program::Parser::parseRepeat() noexcept {
    auto& p = *prog;
    const std::size_t unit = p.inst_count;
    if (!parseAtom()) return false;
    // An atom that produced nothing takes no quantifier: the next round reads
    // the quantifier as an atom and fails there.
    if (p.inst_count == unit || pos >= pat.size()) return true;

    const char q = pat[pos];
    if (q == '{') {
        std::uint32_t n = 0, m = 0;
        bool bounded = false, isCount = false;
        if (!parseCount(n, m, bounded, isCount)) return false;
        if (!isCount) return true;  // the "{" is an ordinary byte
        const bool lazy = pos < pat.size() && pat[pos] == '?';
        if (lazy) ++pos;
        if (bounded && m < n) return false;
        return repeatCounted(unit, n, m, bounded, lazy);
    }
    if (q != '*' && q != '+' && q != '?') return true;
    ++pos;
    const bool lazy = pos < pat.size() && pat[pos] == '?';
    if (lazy) ++pos;

    const auto body = static_cast<std::uint32_t>(unit + 1);
    if (q == '*') {
        if (!insertAt(unit, Inst{0, 0, Op::split})) return false;
        if (!emit(Op::jump, static_cast<std::uint32_t>(unit))) return false;
        const auto out = static_cast<std::uint32_t>(p.inst_count);
        p.insts[unit].x = lazy ? out : body;
        p.insts[unit].y = lazy ? body : out;
    } else if (q == '+') {
        const auto s = static_cast<std::uint32_t>(p.inst_count);
        const auto back = static_cast<std::uint32_t>(unit);
        if (!emit(Op::split, lazy ? s + 1 : back, lazy ? back : s + 1)) return false;
    } else {
        if (!insertAt(unit, Inst{0, 0, Op::split})) return false;
        const auto out = static_cast<std::uint32_t>(p.inst_count);
        p.insts[unit].x = lazy ? out : body;
        p.insts[unit].y = lazy ? body : out;
    }
    return true;
}

// Reads {n}, {n,} or {n,m} at pos. Leaves pos alone and clears isCount when
// the bytes are no counted form; fails only for a count above 64, at once.
bool Program::Parser::parseCount(std::uint32_t& n, std::uint32_t& m, bool& bounded,
                                 bool& isCount) noexcept {
    std::size_t j = pos + 1;
    auto number = [&](std::uint32_t& out, bool& any) {
        out = 0;
        any = false;
        while (j < pat.size() && isDigit(static_cast<std::uint8_t>(pat[j]))) {
            out = out * 10 + static_cast<std::uint32_t>(pat[j] - '0');
            any = true;
            ++j;
            if (out > kMaxCount) return false;
        }
        return true;
    };
    isCount = false;
    bool any = false;
    if (!number(n, any)) return false;
    if (!any || j >= pat.size()) return true;
    if (pat[j] == '}') {
        m = n;
        bounded = true;
    } else if (pat[j] == ',') {
        ++j;
        if (!number(m, any)) return false;
        if (j >= pat.size() || pat[j] != '}') return true;
        bounded = any;
    } else {
        return true;
    }
    pos = j + 1;
    isCount = true;
    return true;
}

bool Program::Parser::repeatCounted(std::size_t unitStart, std::uint32_t n, std::uint32_t m,
                                    bool bounded, bool lazy) noexcept {
    auto& p = *prog;
    const std::size_t len = p.inst_count - unitStart;
    if (len > kMaxUnitInsts) return false;
    std::array<Inst, kMaxUnitInsts> unit;
    std::copy_n(p.insts.begin() + static_cast<std::ptrdiff_t>(unitStart), len, unit.begin());
    p.inst_count = unitStart;

    for (std::uint32_t i = 0; i < n; ++i) {
        if (!emitUnit(unit.data(), len, unitStart)) return false;
    }
    if (!bounded) {
        const auto s = static_cast<std::uint32_t>(p.inst_count);
        if (!emit(Op::split) || !emitUnit(unit.data(), len, unitStart) || !emit(Op::jump, s)) {
            return false;
        }
        const auto out = static_cast<std::uint32_t>(p.inst_count);
        p.insts[s].x = lazy ? out : s + 1;
        p.insts[s].y = lazy ? s + 1 : out;
        return true;
    }
    const std::size_t first = p.inst_count;
    for (std::uint32_t i = n; i < m; ++i) {
        if (!emit(Op::split) || !emitUnit(unit.data(), len, unitStart)) return false;
    }
    const auto out = static_cast<std::uint32_t>(p.inst_count);
    for (std::size_t s = first; s < out; s += len + 1) {
        const auto into = static_cast<std::uint32_t>(s + 1);
        p.insts[s].x = lazy ? out : into;
        p.insts[s].y = lazy ? into : out;
    }
    return true;
}

bool Program::Parser::parseAtom() noexcept {
    const auto c = static_cast<std::uint8_t>(pat[pos]);
    switch (c) {
        case '.':
            ++pos;
            return emit(Op::any);
        case '^':
            ++pos;
            return emit(Op::start);
        case '$':
            ++pos;
            return emit(Op::end);
        case '[':
            return parseBracket();
        case '\\':
            return parseEscape();
        case '*':
        case '+':
        case '?':
            return false;
        case '(': {
            ++pos;
            if (pos < pat.size() && pat[pos] == '?') {
                if (pos + 1 >= pat.size() || pat[pos + 1] != ':') return false;
                pos += 2;
            }
            if (!parseAlt()) return false;
            if (pos >= pat.size() || pat[pos] != ')') return false;
            ++pos;
            return true;
        }
        default:
            ++pos;
            return emit(Op::byte, literal(c));
    }
}

bool Program::Parser::parseEscape() noexcept {
    if (pos + 1 >= pat.size()) return false;
    const auto e = static_cast<std::uint8_t>(pat[pos + 1]);
    pos += 2;
    if (isShorthand(e)) return newClass(shorthandSet(e));
    if (isRefusedEscape(e)) return false;
    switch (e) {
        case 'b':
            return emit(Op::word_boundary);
        case 'B':
            return emit(Op::not_word_boundary);
        case 'n':
            return emit(Op::byte, '\n');
        case 'r':
            return emit(Op::byte, '\r');
        case 't':
            return emit(Op::byte, '\t');
        case '0':
            return emit(Op::byte, 0);
        default:
            return emit(Op::byte, literal(e));
    }
}

bool Program::Parser::parseBracket() noexcept {
    ++pos;  // "["
    bool negate = false;
    if (pos < pat.size() && pat[pos] == '^') {
        negate = true;
        ++pos;
    }
    // One member byte at pos: a plain byte or an escape (\n \r \t, else the
    // escaped byte itself, so \0 is the digit and \b the letter).
    auto memberByte = [&](std::uint8_t& out) {
        const auto c = static_cast<std::uint8_t>(pat[pos]);
        if (c != '\\') {
            out = c;
            ++pos;
            return true;
        }
        if (pos + 1 >= pat.size()) return false;
        const auto e = static_cast<std::uint8_t>(pat[pos + 1]);
        if (isShorthand(e)) return false;
        out = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        pos += 2;
        return true;
    };

    ByteSet set;
    bool first = true;
    for (;;) {
        if (pos >= pat.size()) return false;
        const auto c = static_cast<std::uint8_t>(pat[pos]);
        if (c == ']' && !first) {
            ++pos;
            break;
        }
        first = false;
        if (c == '\\' && pos + 1 < pat.size() &&
            isShorthand(static_cast<std::uint8_t>(pat[pos + 1]))) {
            addAll(set, shorthandSet(static_cast<std::uint8_t>(pat[pos + 1])));
            pos += 2;
            continue;
        }
        std::uint8_t lo = 0;
        if (!memberByte(lo)) return false;
        if (pos + 1 < pat.size() && pat[pos] == '-' && pat[pos + 1] != ']') {
            ++pos;
            std::uint8_t hi = 0;
            if (!memberByte(hi) || hi < lo) return false;
            for (unsigned b = lo; b <= hi; ++b) set.add(static_cast<std::uint8_t>(b));
        } else {
            set.add(lo);
        }
    }
    if (prog->icase) {
        for (unsigned b = 'a'; b <= 'z'; ++b) {
            const auto lower = static_cast<std::uint8_t>(b);
            const auto upper = toUpper(lower);
            if (set.has(lower) || set.has(upper)) {
                set.add(lower);
                set.add(upper);
            }
        }
    }
    if (negate) {
        for (auto& w : set.bits) w = ~w;
        set.bits['/' >> 6] &= ~(std::uint64_t{1} << ('/' & 63));
    }
    return newClass(set);
}

tarnix::Status Program::compile(std::string_view pattern) noexcept {
    inst_count = 0;
    class_count = 0;
    icase = false;
    capped = false;
    status = kStatusBadPattern;
    auto fail = [this]() -> tarnix::Status {
        inst_count = 0;
        class_count = 0;
        status = kStatusBadPattern;
        return tarnix::Error::BadPattern;
    };
    if (pattern.empty() || pattern.size() > kMaxPatternLen) return fail();
    if (pattern.starts_with("(?i)")) {
        icase = true;
        pattern.remove_prefix(4);
        if (pattern.empty()) return fail();
    }
    Parser parser{pattern, 0, this};
    if (!parser.parseAlt() || parser.pos != pattern.size() || !parser.emit(Op::match)) {
        return fail();
    }
    status = kStatusOk;
    return {};
}

// ---------------------------------------------------------------- matcher

namespace {

enum class Outcome { Match, NoMatch, Capped };

// A backtracking run over one subject.
//
// The remembered alternatives live in a ring of 256: when it is full, the
// oldest one is given up, not the newest. A greedy loop over a long name
// remembers one way out per byte, and what follows the loop needs the most
// recent of them; keeping the oldest instead would leave a loop that ran more
// than 256 times no way out at all, so ^a*$ or .*\.txt$ would miss every path
// longer than that.
//
// Besides the alternatives, the run keeps for each loop back-edge the position
// at which the current path last ran it. Running it again at that position
// would repeat a state with nothing consumed, so that way is refused. Without
// this, a loop around something that can match empty, as in (a*)*b, would spin
// until the step cap and never find the match that skipping the empty round
// gives. Refusing only repeated states never loses a match, since a shortest
// accepting path repeats none. A record belongs to the path it was made on:
// it is tied to the alternative on top of the stack when it was made (stale
// once that one is gone), and the record it replaced is kept with the newest
// alternative, to be put back when the run backtracks past it.
class Runner {
  public:
    Runner(const Program& prog, const std::uint8_t* s, std::uint32_t n, std::uint64_t allowance)
        : prog_(prog), s_(s), n_(n), allowance_(allowance) {
        for (std::size_t i = 0; i < prog.inst_count; ++i) guards_[i].depth = kNoGuard;
    }

    Outcome run() noexcept {
        for (std::uint32_t start = 0; start <= n_; ++start) {
            if (!skipBarrenStarts(start)) return Outcome::Capped;
            if (start > n_) break;
            if (!step()) return Outcome::Capped;
            startSerial_ = ++serial_;
            depth_ = 0;
            live_ = 0;
            const Outcome o = fromStart(start);
            if (o != Outcome::NoMatch) return o;
        }
        return Outcome::NoMatch;
    }

    std::uint64_t used() const noexcept { return used_; }

  private:
    static constexpr std::uint32_t kNoGuard = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

    // Made on the current path while `depth` alternatives lay below it, the
    // top one (or the start, at depth 0) carrying `serial`.
    struct Guard {
        std::uint32_t pos;
        std::uint32_t depth;
        std::uint32_t serial;
    };
    struct Frame {
        std::uint32_t pc;  // kNone: the frame only carries a record to put back
        std::uint32_t pos;
        std::uint32_t serial;
        std::uint32_t undo;  // back-edge whose replaced record `saved` holds, or kNone
        Guard saved;
    };

    bool step() noexcept {
        if (used_ == allowance_) return false;
        ++used_;
        return true;
    }

    // A start whose first instruction fails at once costs two steps (the
    // start's and the instruction's) and changes nothing else. When the
    // program begins with a byte or "^", such starts are found without
    // running them: `start` moves to the next one that can match (n_ + 1 when
    // none is left) and their steps are charged as if each had run, so the
    // budget and the outcome are those of running every start. False when the
    // steps run out on the way.
    bool skipBarrenStarts(std::uint32_t& start) noexcept {
        if (prog_.inst_count == 0) return true;
        const Inst& first = prog_.insts[0];
        std::uint32_t next = start;
        if (first.op == Op::start) {
            if (start > 0) next = n_ + 1;
        } else if (first.op == Op::byte) {
            if (!prog_.icase || toLower(static_cast<std::uint8_t>(first.x)) ==
                                    toUpper(static_cast<std::uint8_t>(first.x))) {
                const void* at =
                    start < n_ ? std::memchr(s_ + start, static_cast<int>(first.x), n_ - start)
                               : nullptr;
                next = at != nullptr
                           ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(at) - s_)
                           : n_ + 1;
            } else {
                while (next < n_ && toLower(s_[next]) != first.x) ++next;
                if (next == n_) next = n_ + 1;
            }
        } else {
            return true;
        }
        const std::uint64_t skipped = next - start;
        if (skipped == 0) return true;
        if (allowance_ - used_ < 2 * skipped) {
            used_ = allowance_;
            return false;
        }
        used_ += 2 * skipped;
        serial_ += static_cast<std::uint32_t>(skipped);
        start = next;
        return true;
    }

    void push(std::uint32_t pc, std::uint32_t pos) noexcept {
        stack_[depth_ % kMaxBacktrack] = Frame{pc, pos, ++serial_, kNone, {}};
        ++depth_;
        if (live_ < kMaxBacktrack) ++live_;
    }

    bool isLive(const Guard& g) const noexcept {
        if (g.depth == 0) return g.serial == startSerial_;
        return g.depth != kNoGuard && g.depth <= depth_ &&
               stack_[(g.depth - 1) % kMaxBacktrack].serial == g.serial;
    }

    // Whether back-edge `pc` already ran at `pos` on the current path; if not,
    // records this run.
    bool repeated(std::uint32_t pc, std::uint32_t pos) noexcept {
        Guard& g = guards_[pc];
        const bool live = isLive(g);
        if (live && g.pos == pos) return true;
        if (live && g.depth < depth_ && live_ > 0) {
            // Alternatives were pushed since the old record: backtracking to
            // them must bring it back.
            Frame* top = &stack_[(depth_ - 1) % kMaxBacktrack];
            if (top->undo != kNone) {
                push(kNone, 0);
                top = &stack_[(depth_ - 1) % kMaxBacktrack];
            }
            top->undo = pc;
            top->saved = g;
        }
        g = Guard{pos, depth_, depth_ ? stack_[(depth_ - 1) % kMaxBacktrack].serial : startSerial_};
        return false;
    }

    // Resumes the newest alternative; false when none is left.
    bool backtrack(std::uint32_t& pc, std::uint32_t& pos) noexcept {
        while (live_ > 0) {
            --live_;
            const Frame& f = stack_[--depth_ % kMaxBacktrack];
            if (f.undo != kNone) guards_[f.undo] = f.saved;
            if (f.pc == kNone) continue;
            pc = f.pc;
            pos = f.pos;
            return true;
        }
        return false;
    }

    bool byteIs(std::uint32_t pos, std::uint32_t want) const noexcept {
        if (pos >= n_) return false;
        std::uint8_t c = s_[pos];
        if (prog_.icase) c = toLower(c);
        return c == want;
    }

    bool inClass(std::uint32_t pos, std::uint32_t cls) const noexcept {
        if (pos >= n_) return false;
        const std::uint8_t c = s_[pos];
        const ByteSet& set = prog_.classes[cls];
        if (set.has(c)) return true;
        return prog_.icase && (set.has(toLower(c)) || set.has(toUpper(c)));
    }

    bool wordAt(std::uint32_t pos) const noexcept { return pos < n_ && isWordByte(s_[pos]); }
    bool wordBefore(std::uint32_t pos) const noexcept { return pos > 0 && isWordByte(s_[pos - 1]); }

    Outcome fromStart(std::uint32_t start) noexcept {
        std::uint32_t pc = 0;
        std::uint32_t pos = start;
        for (;;) {
            if (!step()) return Outcome::Capped;
            const Inst& in = prog_.insts[pc];
            bool ok = false;
            switch (in.op) {
                case Op::byte:
                    ok = byteIs(pos, in.x);
                    break;
                case Op::any:
                    ok = pos < n_ && s_[pos] != '\n';
                    break;
                case Op::class_:
                    ok = inClass(pos, in.x);
                    break;
                case Op::start:
                    ok = pos == 0;
                    break;
                case Op::end:
                    ok = pos == n_;
                    break;
                case Op::word_boundary:
                    ok = wordBefore(pos) != wordAt(pos);
                    break;
                case Op::not_word_boundary:
                    ok = wordBefore(pos) == wordAt(pos);
                    break;
                case Op::match:
                    return Outcome::Match;
                case Op::jump:
                    if (in.x <= pc && repeated(pc, pos)) break;
                    pc = in.x;
                    continue;
                case Op::split: {
                    const bool back = in.x <= pc || in.y <= pc;
                    if (back && repeated(pc, pos)) {
                        // Go on only the forward way.
                        pc = in.x <= pc ? in.y : in.x;
                        continue;
                    }
                    push(in.y, pos);
                    pc = in.x;
                    continue;
                }
            }
            if (ok) {
                if (in.op == Op::byte || in.op == Op::any || in.op == Op::class_) ++pos;
                ++pc;
                continue;
            }
            if (live_ == 0) return Outcome::NoMatch;
            if (!step()) return Outcome::Capped;
            if (!backtrack(pc, pos)) return Outcome::NoMatch;
        }
    }

    const Program& prog_;
    const std::uint8_t* s_;
    std::uint32_t n_;
    std::uint64_t allowance_;
    std::uint64_t used_ = 0;
    std::uint32_t serial_ = 0;
    std::uint32_t startSerial_ = 0;
    std::uint32_t depth_ = 0;  // alternatives pushed and not taken back, given-up ones included
    std::uint32_t live_ = 0;   // the newest of them, still held in the ring
    std::array<Frame, kMaxBacktrack> stack_;
    std::array<Guard, kMaxInsts> guards_;
};

}  // namespace

namespace {

// One run of `prog` on `subject` within `allowance` steps (at least 1).
Trial runWithin(const Program& prog, std::string_view subject, std::uint64_t allowance) noexcept {
    // Positions are 32-bit; no name or path comes near that.
    if (subject.size() >= std::numeric_limits<std::uint32_t>::max()) return Trial{false, true, 0};
    Runner runner(prog, reinterpret_cast<const std::uint8_t*>(subject.data()),
                  static_cast<std::uint32_t>(subject.size()), allowance);
    const Outcome o = runner.run();
    return Trial{o == Outcome::Match, o == Outcome::Capped, runner.used() + 1};
}

}  // namespace

bool Program::matches(std::string_view subject, Budget& budget) noexcept {
    if (!ok()) return false;
    const std::uint64_t allowance = std::min(kRecordSteps, budget.steps);
    const Trial t = allowance == 0 ? Trial{false, true, 0} : runWithin(*this, subject, allowance);
    if (t.capped) {
        capped = true;
        budget.steps -= allowance;
        return false;
    }
    budget.steps -= std::min(budget.steps, t.cost);
    return t.match;
}

Trial Program::trial(std::string_view subject) const noexcept {
    if (!ok()) return {};
    return runWithin(*this, subject, kRecordSteps);
}

void noteStepCap(const Program& prog, Budget& budget, std::string_view pattern,
                 std::uint32_t atomPos, std::uint32_t& filterError) noexcept {
    if (!prog.capped && budget.steps != 0) return;
    if (!budget.logged) {
        budget.logged = true;
        tlog::warn("re: pattern '", tlog::Path{pattern},
                   "' hit the step cap; remaining records are not tested");
    }
    if (filterError == 0) filterError = atomPos + 1;
}

bool testRecord(Program& prog, std::string_view subject, Budget& budget, std::string_view pattern,
                std::uint32_t atomPos, std::uint32_t& filterError) noexcept {
    const bool hit = prog.matches(subject, budget);
    noteStepCap(prog, budget, pattern, atomPos, filterError);
    return hit;
}

}  // namespace tarnix::regex
