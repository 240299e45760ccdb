// Build-time generator of the fold tables (a host tool, not part of the engine).
//
//   gen_unicode_tables UnicodeData.txt CaseFolding.txt out.cpp
//
// Writes two sorted, binary-searchable tables:
//   - full compatibility decompositions (NFKD of one code point, applied to
//     completion, canonically ordered), keyed by code point, pointing into one
//     pool of code points. Hangul syllables are left out: the fold decomposes
//     them arithmetically.
//   - simple case folding of status C (one code point to one).
// Any parse problem ends the program with status 1, so a broken data file
// fails the build instead of producing a silently smaller table.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CodePointData {
    std::vector<char32_t> decomposition;  // one level, as listed
    int combiningClass = 0;
};

[[noreturn]] void fail(const std::string& why) {
    std::cerr << "gen_unicode_tables: " << why << "\n";
    std::exit(1);
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ';')) fields.push_back(field);
    if (!line.empty() && line.back() == ';') fields.emplace_back();
    return fields;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

char32_t parseHex(const std::string& s) {
    if (s.empty()) fail("empty code point");
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (*end != '\0' || v > 0x10FFFF) fail("bad code point '" + s + "'");
    return static_cast<char32_t>(v);
}

std::vector<char32_t> parseSequence(const std::string& text) {
    std::vector<char32_t> out;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        if (item.front() == '<') continue;  // the <compat>-style tag
        out.push_back(parseHex(item));
    }
    return out;
}

constexpr char32_t kHangulBase = 0xAC00;
constexpr char32_t kHangulCount = 11172;

void appendHangul(char32_t cp, std::vector<char32_t>& out) {
    const char32_t s = cp - kHangulBase;
    out.push_back(0x1100 + s / 588);
    out.push_back(0x1161 + (s % 588) / 28);
    if (s % 28 != 0) out.push_back(0x11A7 + s % 28);
}

void expand(char32_t cp, const std::map<char32_t, CodePointData>& data, std::vector<char32_t>& out,
            int depth) {
    if (depth > 32) fail("decomposition cycle");
    if (cp >= kHangulBase && cp < kHangulBase + kHangulCount) {
        appendHangul(cp, out);
        return;
    }
    const auto it = data.find(cp);
    if (it == data.end() || it->second.decomposition.empty()) {
        out.push_back(cp);
        return;
    }
    for (char32_t part : it->second.decomposition) expand(part, data, out, depth + 1);
}

int combiningClass(char32_t cp, const std::map<char32_t, CodePointData>& data) {
    const auto it = data.find(cp);
    return it == data.end() ? 0 : it->second.combiningClass;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: gen_unicode_tables UnicodeData.txt CaseFolding.txt out.cpp");

    std::map<char32_t, CodePointData> data;
    {
        std::ifstream in(argv[1]);
        if (!in) fail(std::string("cannot read ") + argv[1]);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            const auto f = splitFields(line);
            if (f.size() < 6) fail("short UnicodeData line: " + line);
            CodePointData d;
            d.combiningClass = std::atoi(f[3].c_str());
            d.decomposition = parseSequence(f[5]);
            data[parseHex(f[0])] = std::move(d);
        }
    }
    if (data.size() < 10000) fail("UnicodeData.txt looks truncated");

    std::string version = "unknown";
    std::vector<std::pair<char32_t, char32_t>> folds;
    {
        std::ifstream in(argv[2]);
        if (!in) fail(std::string("cannot read ") + argv[2]);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("# CaseFolding-", 0) == 0) {
                version = trim(line.substr(14));
                if (version.size() > 4 && version.substr(version.size() - 4) == ".txt")
                    version.resize(version.size() - 4);
            }
            const auto hash = line.find('#');
            const std::string body = trim(line.substr(0, hash));
            if (body.empty()) continue;
            const auto f = splitFields(body);
            if (f.size() < 3) fail("short CaseFolding line: " + line);
            if (trim(f[1]) != "C") continue;
            const auto to = parseSequence(f[2]);
            if (to.size() != 1) fail("status C mapping of more than one code point: " + line);
            folds.emplace_back(parseHex(trim(f[0])), to[0]);
        }
    }
    std::sort(folds.begin(), folds.end());
    if (folds.size() < 1000) fail("CaseFolding.txt looks truncated");

    // Full decompositions, canonically ordered (stable sort of each run of
    // non-starters by combining class), as NFKD leaves a single code point.
    std::vector<char32_t> keys;
    std::vector<std::uint32_t> spans;
    std::vector<char32_t> pool;
    for (const auto& [cp, d] : data) {
        if (d.decomposition.empty()) continue;
        std::vector<char32_t> full;
        for (char32_t part : d.decomposition) expand(part, data, full, 0);
        for (std::size_t i = 0; i < full.size();) {
            if (combiningClass(full[i], data) == 0) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < full.size() && combiningClass(full[j], data) != 0) ++j;
            std::stable_sort(full.begin() + static_cast<std::ptrdiff_t>(i),
                             full.begin() + static_cast<std::ptrdiff_t>(j),
                             [&](char32_t a, char32_t b) {
                                 return combiningClass(a, data) < combiningClass(b, data);
                             });
            i = j;
        }
        if (full.size() >= 32) fail("decomposition longer than 31 code points");
        if (pool.size() >= (1u << 26)) fail("decomposition pool too large");
        keys.push_back(cp);
        spans.push_back(static_cast<std::uint32_t>(pool.size() << 5 | full.size()));
        pool.insert(pool.end(), full.begin(), full.end());
    }

    std::ofstream out(argv[3]);
    if (!out) fail(std::string("cannot write ") + argv[3]);
    out << "// Generated by gen_unicode_tables from UnicodeData.txt and CaseFolding.txt.\n"
           "// Do not edit: the build regenerates it.\n"
           "#include \"index/unicode_tables.h\"\n\n"
           "namespace tarnix::unicode::tables {\n\n";
    out << "const char kUnicodeVersion[] = \"" << version << "\";\n\n";
    auto writeArray = [&](const char* type, const char* name, const auto& values) {
        out << "const " << type << " " << name << "[] = {";
        for (std::size_t i = 0; i < values.size(); ++i) {
            out << (i % 8 == 0 ? "\n    " : " ") << "0x" << std::hex
                << static_cast<std::uint32_t>(values[i]) << std::dec << ",";
        }
        out << "\n};\n";
    };
    writeArray("char32_t", "kDecompositionKeys", keys);
    writeArray("std::uint32_t", "kDecompositionSpans", spans);
    out << "const std::size_t kDecompositionCount = " << keys.size() << ";\n\n";
    writeArray("char32_t", "kDecompositionPool", pool);
    out << "const std::size_t kDecompositionPoolSize = " << pool.size() << ";\n\n";
    std::vector<char32_t> foldFrom;
    std::vector<char32_t> foldTo;
    for (const auto& [from, to] : folds) {
        foldFrom.push_back(from);
        foldTo.push_back(to);
    }
    writeArray("char32_t", "kCaseFoldKeys", foldFrom);
    writeArray("char32_t", "kCaseFoldValues", foldTo);
    out << "const std::size_t kCaseFoldCount = " << foldFrom.size() << ";\n\n";
    out << "}  // namespace tarnix::unicode::tables\n";
    if (!out) fail(std::string("write failed: ") + argv[3]);
    return 0;
}
