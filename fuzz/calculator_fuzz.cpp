// The calculator on arbitrary text, as typed into the search field: it must
// never crash or hang, whatever the nesting, the length or the bytes, and an
// answer it gives is never empty. The unit conversion sees every line first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "launcher/calculator/calculator.h"
#include "numeric/units.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarnix::launcher::Calculator;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Calculator::Outcome outcome = Calculator::evaluate(text);
    if (const auto* result = std::get_if<Calculator::Result>(&outcome);
        result && result->display.empty())
        std::abort();
    (void)Calculator::looksLikeExpression(text);
    (void)tarnix::numeric::AssistUnits::convert(text);
    return 0;
}
