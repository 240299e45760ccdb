// Standard input and output of the helper.
//
// InputReader: the one buffered reader (4,096 bytes) over the input
// descriptor, shared by the policy line, the command lines and the raw bytes
// of TEXT bodies, so that bytes read ahead are never lost between them. One
// thread only (the command loop).
//
// Output: whole lines to the output descriptor under one lock, so that the
// command loop's replies and the content indexer's PDF requests never
// interleave. A write is repeated until every byte is out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnix::helper {

class InputReader {
  public:
    explicit InputReader(int fd) noexcept : fd_(fd) {}

    enum class Line {
        Complete,  // ended by a newline (not kept)
        Last,      // the input ended after some bytes without a newline
        End,       // the input ended before any byte
        TooLong,   // `limit` bytes without a newline; those bytes are consumed
    };
    // Appends to `out` (cleared first) up to a newline. Errors: the read's.
    Result<Line> readLine(std::string& out, std::size_t limit);
    // Consumes bytes through the next newline. End: the input ended first.
    Result<Line> skipLine();
    // Exactly `n` bytes into `out`; EndOfStream when the input ends first.
    Status readExact(char* out, std::size_t n);
    // Reads and drops `n` bytes; EndOfStream when the input ends first.
    Status discard(std::uint64_t n);

  private:
    // Refills an empty buffer; false at the end of input.
    Result<bool> fill();

    int fd_;
    char buf_[4096];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

class Output {
  public:
    explicit Output(int fd) noexcept : fd_(fd) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Writes `line` and a newline in one piece under the lock. BrokenPipe
    // when the reader has gone; other errors by name.
    Status writeLine(std::string_view line);
    // Writes `bytes` as they are under the lock.
    Status write(std::string_view bytes);

  private:
    int fd_;
    std::mutex lock_;
};

// The helper output lock's owner for standard output: the one Output the
// command loop and the content indexer's PDF requests share.
Output& standardOutput() noexcept;

// Writes `text` to standard error without a lock; failures are ignored.
void writeStderr(std::string_view text) noexcept;

}  // namespace tarnix::helper
