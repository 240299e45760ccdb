// The engine's own small regular-expression dialect for re: and pathre: atoms.
//
// Patterns work on bytes: no captures, no flags beyond a leading "(?i)", no
// Unicode. A pattern compiles into a fixed-size Program (no allocation) and a
// backtracking matcher runs it against a record's name or path under a step
// budget, so a pattern built to blow up costs at most 40,000 steps per record
// and 4,000,000 per search.
//
//   regex::Program prog;
//   if (prog.compile("(?i)invoice-\\d+")) { ... }
//   regex::Budget budget;                     // one per search
//   bool hit = regex::testRecord(prog, name, budget, patternText, atomPos, q.filter_error);
//
// Compilation and matching touch only the program, the subject and the budget;
// a Program and a Budget belong to one search on one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace tarnix::regex {

inline constexpr std::size_t kMaxPatternLen = 256;
inline constexpr std::size_t kMaxInsts = 384;
inline constexpr std::size_t kMaxClasses = 16;
inline constexpr std::uint32_t kMaxCount = 64;     // {n,m}: n and m at most this
inline constexpr std::size_t kMaxUnitInsts = 64;   // a counted repetition's unit
inline constexpr std::size_t kMaxBacktrack = 256;  // remembered alternatives
inline constexpr std::uint64_t kRecordSteps = 40'000;
inline constexpr std::uint64_t kSearchSteps = 4'000'000;

// Values of Program::status.
inline constexpr std::uint16_t kStatusOk = 0;
inline constexpr std::uint16_t kStatusBadPattern = 1;

enum class Op : std::uint8_t {
    byte = 0,               // subject byte == x (x stored lowered with icase)
    any = 1,                // any byte but a line feed
    class_ = 2,             // subject byte in class x
    split = 3,              // continue at x, remember y
    jump = 4,               // continue at x
    start = 5,              // position 0
    end = 6,                // end of subject
    word_boundary = 7,      // exactly one of the bytes around the position is a word byte
    not_word_boundary = 8,  // both or neither are
    match = 9,
};

struct Inst {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    Op op = Op::match;
};

// A 256-bit byte set.
struct ByteSet {
    std::array<std::uint64_t, 4> bits{};
    bool has(std::uint8_t b) const noexcept { return (bits[b >> 6] >> (b & 63)) & 1u; }
    void add(std::uint8_t b) noexcept { bits[b >> 6] |= std::uint64_t{1} << (b & 63); }
};

// The search's shared step budget (and whether its exhaustion was logged yet).
struct Budget {
    std::uint64_t steps = kSearchSteps;
    bool logged = false;
};

// What one run of a program on a subject came to, budget aside: whether it
// matched, whether it ran out of its 40,000 steps (then no match), and the
// steps a budget pays for it when it did not.
struct Trial {
    bool match = false;
    bool capped = false;
    std::uint64_t cost = 0;
};

struct Program {
    std::uint64_t inst_count = 0;
    std::uint64_t class_count = 0;
    std::array<Inst, kMaxInsts> insts{};
    std::array<ByteSet, kMaxClasses> classes{};
    bool icase = false;
    bool capped = false;  // set by the matcher when this program ran out of steps
    std::uint16_t status = kStatusBadPattern;

    // Compiles `pattern` (1 to 256 bytes). On failure the program holds no
    // instructions, matches nothing, and the result is Error::BadPattern.
    tarnix::Status compile(std::string_view pattern) noexcept;
    bool ok() const noexcept { return status == kStatusOk; }

    // Runs the program on one record's subject, charging the search budget:
    // the record may use min(40,000, budget.steps) steps. Running out counts
    // as no match, sets `capped` and takes the whole allowance. A program that
    // did not compile matches nothing and costs nothing.
    bool matches(std::string_view subject, Budget& budget) noexcept;
    // The same run with the whole record allowance and no budget, changing
    // nothing: what matches answers and charges whenever the budget holds
    // more than the allowance and the cost. Threads may try records side by
    // side.
    Trial trial(std::string_view subject) const noexcept;

    // Recursive-descent compiler over the pattern bytes (after "(?i)").
    struct Parser {
        std::string_view pat;
        std::size_t pos = 0;
        Program* prog = nullptr;

        bool parseAlt() noexcept;
        // One atom and its optional quantifier.
        bool parseRepeat() noexcept;
        // Appends a copy of `unit` (which was compiled at index `from`), moving
        // its split and jump targets to the copy's place.
        bool emitUnit(const Inst* unit, std::size_t len, std::size_t from) noexcept;
        bool emit(Op op, std::uint32_t x = 0, std::uint32_t y = 0) noexcept;

      private:
        bool parseSeq() noexcept;
        bool parseAtom() noexcept;
        bool parseEscape() noexcept;
        bool parseBracket() noexcept;
        bool parseCount(std::uint32_t& n, std::uint32_t& m, bool& bounded, bool& isCount) noexcept;
        bool repeatCounted(std::size_t unitStart, std::uint32_t n, std::uint32_t m, bool bounded,
                           bool lazy) noexcept;
        bool insertAt(std::size_t at, Inst inst) noexcept;
        bool newClass(const ByteSet& set) noexcept;
        std::uint8_t literal(std::uint8_t b) const noexcept;
    };
};

// After a record was tested against a program: when the program is capped or
// the search budget is spent, logs the step-cap warning once per search (the
// budget remembers it) and sets `filterError` to atomPos + 1 if it is still 0.
void noteStepCap(const Program& prog, Budget& budget, std::string_view pattern,
                 std::uint32_t atomPos, std::uint32_t& filterError) noexcept;

// Program::matches followed by noteStepCap: the whole test of one record.
bool testRecord(Program& prog, std::string_view subject, Budget& budget, std::string_view pattern,
                std::uint32_t atomPos, std::uint32_t& filterError) noexcept;

}  // namespace tarnix::regex
