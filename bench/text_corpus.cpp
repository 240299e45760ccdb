/*
 * Builds a fixed word list, turns rank weights into a cumulative table and joins drawn words into
 * sentences. A drawn rank indexes the word list directly, so makeBody needs a Zipf built for at
 * least one rank and at most words.size() of them. The bodies draw from the caller's generator,
 * whose state moves on from one body to the next.
 */
#include "text_corpus.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace benchtext {

std::vector<std::string> vocabulary() {
    static const char kLetters[] =
        "eeeeeeeeeeeetttttttttaaaaaaaaoooooooiiiiiiinnnnnnnsssssshhhhhhrrrrrr"
        "ddddlllluuucccmmmwwffggyyppbbvkjxqz";
    std::mt19937_64 rng(11);
    std::vector<std::string> words;
    std::map<std::string, bool> seen;
    while (words.size() < 20'000) {
        std::string w;
        const std::size_t len = 3 + rng() % 8;
        for (std::size_t i = 0; i < len; ++i) w += kLetters[rng() % (sizeof(kLetters) - 1)];
        if (rng() % 50 == 0) w += "\xC3\xA9";  // an accented letter now and then
        // A repeated word is skipped without counting, so the result holds 20,000 distinct words.
        if (seen[w]) continue;
        seen[w] = true;
        words.push_back(w);
    }
    return words;
}

Zipf::Zipf(std::size_t n) {
    double sum = 0;
    for (std::size_t r = 0; r < n; ++r)
        cdf_.push_back(sum += 1.0 / (static_cast<double>(r) + 10.0));
    for (double& c : cdf_) c /= sum;
}

std::size_t Zipf::pick(std::mt19937_64& rng) const {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // The first entry not below u is the rank: with two ranks the table is about 0.524 and 1.0, so
    // u = 0.6 gives rank 1.
    return static_cast<std::size_t>(std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin()) %
           cdf_.size();
}

std::string makeBody(const std::vector<std::string>& words, const Zipf& z, std::mt19937_64& rng,
                     std::size_t bytes) {
    std::string t;
    t.reserve(bytes + 64);
    // The size is tested only between sentences, so a body can run past `bytes` by part of a
    // sentence.
    while (t.size() < bytes) {
        const int len = 6 + static_cast<int>(rng() % 14);
        for (int i = 0; i < len; ++i) {
            std::string w = words[z.pick(rng)];
            if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
            t += w;
            t += i + 1 == len ? ". " : (rng() % 9 == 0 ? ", " : " ");
        }
        if (rng() % 6 == 0) t += "\n\n";
    }
    return t;
}

}  // namespace benchtext
