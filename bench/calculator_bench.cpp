// calculator-bench: the calculator as each keystroke runs it.
//
//   calculator-bench [--rounds N]
//
// Evaluates a table of expressions (arithmetic with every operator, the
// percent forms, functions, deep nesting, unit conversions, failures) N
// times (default 100,000), timing every evaluation, and prints p50, p99 and
// the maximum per expression over all of them. The goal: p99 at most 50 µs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/calculator/calculator.h"
#include "percentile.h"

using tarnix::bench::percentile;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> expressions() {
    std::vector<std::string> e = {
        "0.1+0.2",
        "2+3*4",
        "(2+3)*4",
        "10-4-3",
        "2^3^2",
        "-2^2",
        "1,000 × 2",
        "12 ÷ 4",
        "2x3",
        "2 x sin(0)",
        "1/3",
        "1/3*3",
        "2/3",
        "sqrt(2)",
        "pi",
        "SQRT(16)",
        "log2(8)",
        "round(-2.5)",
        "floor(-2.5)",
        "abs(-3)",
        "50%",
        "200 + 10%",
        "15% of 80",
        "(10%) of 50",
        "-7 % 3",
        "1920 x 1080 / 7",
        "9999999999999999999 * 9999999999999999999",
        "99999999999999999999 * 99999999999999999999",
        "10 km to mi",
        "100 °f to c",
        "1 gigabyte to mib",
        "1 kb to b",
        "5 usd to eur",
        "(1+2",
        "1e3",
        "foo(1)",
        "1/0",
        "sqrt(-1)",
        "-10% of 50",
    };
    e.push_back(std::string(41, '(') + "7" + std::string(41, ')'));
    e.push_back(std::string(42, '(') + "7" + std::string(42, ')'));
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 100'000;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    const std::vector<std::string> table = expressions();
    std::vector<double> micros;
    micros.reserve(table.size() * std::size_t(rounds));
    std::size_t answers = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const std::string& text : table) {
            const Clock::time_point start = Clock::now();
            const auto outcome = tarnix::launcher::Calculator::evaluate(text);
            micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            answers += outcome.index() == 0;
        }
    }
    const double max = *std::max_element(micros.begin(), micros.end());
    const double p50 = percentile(micros, 0.5);
    const double p99 = percentile(micros, 0.99);
    std::printf(
        "%zu evaluations (%d rounds of %zu expressions, %zu answers): p50 %.2f µs, p99 %.2f µs, "
        "max %.2f µs\n",
        micros.size(), rounds, table.size(), answers, p50, p99, max);
    return 0;
}
