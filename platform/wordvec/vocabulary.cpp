/*
 * Compiles vocabulary text that arrives in pieces. feed() cuts it into lines and carries an
 * unfinished one over in pending_; consumeLine() checks a line and stores its word and row;
 * finish() handles an unterminated last line and passes the result to buildModel(). A refusal at
 * any step goes through refuse(), whose failed_ flag stops later calls and makes finish() fail.
 * compileVocabularyFile() drives these calls from a file.
 */
#include "platform/wordvec/vocabulary.h"

#include <fcntl.h>
#include <unistd.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "core/fsutil.h"
#include "platform/wordvec/model_compiler.h"
#include "platform/wordvec/word_embedder.h"

namespace tarnix::platform::wordvec {
namespace {

constexpr std::size_t kChunk = 65'536;

// `bytes` with each ill-formed UTF-8 sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes) {
    // Well-formed input, the plain case, is copied without decoding.
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto n = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < n;) {
        std::int32_t from = i;
        UChar32 cp;
        // Moves i past one code point or one ill-formed sequence and sets cp negative for the
        // latter, so the loop always advances.
        U8_NEXT(s, i, n, cp);
        if (cp < 0)
            out += "\xef\xbf\xbd";
        else
            out.append(bytes.data() + from, static_cast<std::size_t>(i - from));
    }
    return out;
}

}  // namespace

VocabularyCompiler::VocabularyCompiler(VocabularyLimits limits) : limits_(limits) {
    // Space for a full vocabulary is taken up front: by default 400,000 rows of 50 floats, 80 MB,
    // so rows up to that limit are added without regrowing the array.
    words_.reserve(limits_.maxWords);
    rows_.reserve(limits_.maxWords);
    vectors_.reserve(limits_.maxWords * limits_.dim);
}

bool VocabularyCompiler::refuse(std::string reason) {
    failed_ = true;
    problem_ = VocabularyProblem{line_, std::move(reason)};
    // A line passed to consumeLine() may be a view of pending_, so it must not be read after this
    // call.
    pending_.clear();
    return false;
}

bool VocabularyCompiler::feed(std::string_view chunk) {
    if (failed_) return false;
    // Whole lines straight from the chunk; only a line cut by the chunk's end
    // is copied into pending_.
    while (!chunk.empty()) {
        std::size_t nl = chunk.find('\n');
        if (nl == std::string_view::npos) {
            pending_.append(chunk);
            if (pending_.size() >= limits_.maxLineBytes) {
                // This line has not reached consumeLine(), which does the counting, so it is
                // counted here to report the right number.
                ++line_;
                return refuse("line longer than " + std::to_string(limits_.maxLineBytes) +
                              " bytes");
            }
            return true;
        }
        bool ok;
        if (pending_.empty()) {
            ok = consumeLine(chunk.substr(0, nl));
        } else {
            pending_.append(chunk.substr(0, nl));
            ok = consumeLine(pending_);
            pending_.clear();
        }
        if (!ok) return false;
        chunk.remove_prefix(nl + 1);
    }
    return true;
}

bool VocabularyCompiler::consumeLine(std::string_view line) {
    ++line_;
    // A line completed within one chunk has not met the length test in feed(). By default 16,383
    // bytes pass and 16,384 are refused.
    if (line.size() >= limits_.maxLineBytes)
        return refuse("line longer than " + std::to_string(limits_.maxLineBytes) + " bytes");
    std::string_view wordPiece;
    std::size_t count = 0;
    std::size_t at = 0;
    std::vector<float>& v = vectors_;
    const std::size_t row = v.size();
    // The numbers are parsed straight into a new row at the end of vectors_. `fail` removes that
    // row again, which keeps vectors_ at words_.size() * dim floats.
    v.resize(row + limits_.dim);
    auto fail = [&](std::string reason) {
        v.resize(row);
        return refuse(std::move(reason));
    };
    while (true) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at == line.size()) break;
        std::size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        std::string_view piece = line.substr(at, end - at);
        at = end;
        if (count == 0) {
            wordPiece = piece;
        } else if (count <= limits_.dim) {
            double d = 0;
            auto [next, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), d);
            auto f = static_cast<float>(d);
            // The end test refuses leftovers such as "1.5x". 1e99 is finite as a double but not as
            // a float, so both are tested; 1e-50 becomes 0 and is accepted.
            if (ec != std::errc() || next != piece.data() + piece.size() || !std::isfinite(d) ||
                !std::isfinite(f))
                return fail("number " + std::to_string(count) + " is not a finite decimal number");
            // Piece 0 is the word, so number 1 goes to v[row]. Pieces beyond dim are counted but
            // not stored, which keeps the write inside the row.
            v[row + count - 1] = f;
        }
        ++count;
    }
    if (count != std::size_t{limits_.dim} + 1)
        return fail("expected a word and " + std::to_string(limits_.dim) + " numbers, found " +
                    std::to_string(count) + " pieces");
    // Tested before the word is looked up, so on a full vocabulary even a line repeating a known
    // word is refused.
    if (words_.size() >= limits_.maxWords)
        return fail("more than " + std::to_string(limits_.maxWords) + " words");

    std::string word = repairUtf8(wordPiece);
    // The key is a copy, so `word` can still be moved into words_. Its value is the row index, the
    // size of words_ before the push. Words that become equal through repair share one row.
    auto [it, fresh] = rows_.try_emplace(word, static_cast<std::uint32_t>(words_.size()));
    if (fresh) {
        words_.push_back(std::move(word));
    } else {
        // A repeated word: its new numbers replace the old row.
        std::copy(v.begin() + static_cast<std::ptrdiff_t>(row), v.end(),
                  v.begin() + static_cast<std::ptrdiff_t>(std::size_t{it->second} * limits_.dim));
        v.resize(row);
    }
    return true;
}

Result<std::string> VocabularyCompiler::finish() {
    if (!failed_ && !pending_.empty()) {
        // Moved out first because refuse() clears pending_ while the line is being consumed. The
        // return value can be ignored, since failed_ records a refusal.
        std::string last = std::move(pending_);
        pending_.clear();
        (void)consumeLine(last);
    }
    if (failed_) return Error::InvalidArg;
    if (words_.size() < limits_.minWords) {
        line_ = 0;
        refuse("only " + std::to_string(words_.size()) + " words, at least " +
               std::to_string(limits_.minWords) + " needed");
        return Error::InvalidArg;
    }
    // words_ holds no duplicates by now, so buildModel()'s rule that the first vector wins has no
    // effect here.
    auto model = buildModel(words_, vectors_, limits_.dim);
    if (!model) {
        line_ = 0;
        refuse("the vocabulary does not fit a model file");
    }
    return model;
}

Result<std::string> compileVocabularyFile(const std::string& path, const VocabularyLimits& limits,
                                          VocabularyProblem* problem) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errorFromErrno(errno);
    VocabularyCompiler compiler(limits);
    std::string chunk(kChunk, '\0');
    while (true) {
        ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            return Error::IoError;
        }
        if (n == 0) break;
        // A refusal just ends the reading; finish() then returns InvalidArg and the reason is
        // copied out below.
        if (!compiler.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) break;
    }
    auto model = compiler.finish();
    if (!model && problem != nullptr) *problem = compiler.problem();
    return model;
}

}  // namespace tarnix::platform::wordvec
