// Patterns come from query texts: any bytes either fail to compile or give a
// program whose jumps and classes stay inside it, and running it on any
// subject stays within the step budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "search/regex.h"

namespace regex = tarnix::regex;

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

void checkProgram(const regex::Program& p) {
    require(p.inst_count >= 1 && p.inst_count <= regex::kMaxInsts);
    require(p.class_count <= regex::kMaxClasses);
    require(p.insts[p.inst_count - 1].op == regex::Op::match);
    for (std::size_t i = 0; i < p.inst_count; ++i) {
        const regex::Inst& in = p.insts[i];
        switch (in.op) {
            case regex::Op::split:
                require(in.y < p.inst_count);
                [[fallthrough]];
            case regex::Op::jump:
                require(in.x < p.inst_count && in.x != i);
                break;
            case regex::Op::class_:
                require(in.x < p.class_count);
                break;
            case regex::Op::byte:
                require(in.x < 256);
                break;
            default:
                break;
        }
    }
}

}  // namespace

// Input: one length byte, that many pattern bytes, and the subject.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t len = std::min<std::size_t>(data[0] + 1u, size - 1);
    const std::string_view pattern(reinterpret_cast<const char*>(data + 1), len);
    const std::string_view subject(reinterpret_cast<const char*>(data + 1 + len), size - 1 - len);

    regex::Program p;
    if (!p.compile(pattern).ok()) {
        require(p.status == regex::kStatusBadPattern && p.inst_count == 0);
        regex::Budget budget;
        require(!p.matches(subject, budget) && budget.steps == regex::kSearchSteps);
        return 0;
    }
    checkProgram(p);

    regex::Budget budget;
    std::uint32_t filterError = 0;
    regex::testRecord(p, subject, budget, pattern, 5, filterError);
    const std::uint64_t spent = regex::kSearchSteps - budget.steps;
    require(spent >= 1 && spent <= regex::kRecordSteps + 1);
    require(!p.capped || spent == regex::kRecordSteps);
    require(filterError == (p.capped ? 6u : 0u));

    // A nearly spent search budget caps the record at what is left.
    regex::Budget low{3, false};
    p.capped = false;
    p.matches(subject, low);
    require(low.steps <= 3);
    return 0;
}
