// Generated text for the content benchmarks: sentences of words drawn with
// a Zipf-like law from a fixed vocabulary (English letter frequencies, a few
// accented letters), so that common words match most bodies and rare ones a
// handful, like real documents. Deterministic for a given generator seed.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace benchtext {

// A fixed vocabulary of 20,000 words of 3 to 10 letters.
std::vector<std::string> vocabulary();

// Picks word ranks with P(rank r) ~ 1 / (r + 10).
class Zipf {
  public:
    explicit Zipf(std::size_t n);
    std::size_t pick(std::mt19937_64& rng) const;

  private:
    std::vector<double> cdf_;
};

// About `bytes` of sentences, with a paragraph break now and then.
std::string makeBody(const std::vector<std::string>& words, const Zipf& z, std::mt19937_64& rng,
                     std::size_t bytes);

}  // namespace benchtext
