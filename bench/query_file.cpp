/*
 * Parses class-tagged queries in file order and picks quantiles from a sorted copy.
 */
#include "query_file.h"

#include <algorithm>
#include <fstream>

bool readQueries(const char* path, std::vector<Query>& out) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line, cls = "default";
    while (std::getline(f, line)) {
        // Stripped first, so a CRLF header still ends in ']' and a blank line is empty.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            cls = line.substr(1, line.size() - 2);
            continue;
        }
        out.push_back({cls, line == "<empty>" ? std::string() : line});
    }
    return true;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Adding 0.5 rounds to nearest: four values at q 0.5 give 2.0, the third.
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}
