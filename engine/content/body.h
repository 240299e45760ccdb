// Which files may hold indexable text, how one body is read, and how its
// secrets are blanked and its letter case folded before it is stored.
//
//   std::string buf;
//   auto r = content::readBody("/home/u/notes.md", content::kDefaultBodyCap, buf, false);
//   if (r && *r == content::ReadOutcome::read) ... // buf holds the stored form
//
// Everything here is a plain function without state: any thread may call any
// of them on its own buffers. The name filters look only at the base name
// and never touch the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnix::content {

// Most bytes read and stored per body unless the engine sets its own cap.
inline constexpr std::uint64_t kDefaultBodyCap = 2 * 1024 * 1024;
// Bytes the sniffers look at, and the most read before a file is refused.
inline constexpr std::size_t kSniffBytes = 512;

// The part after the last '/', trailing '/' removed first (one byte kept).
std::string_view baseName(std::string_view path) noexcept;

// Private keys, credential files and .env-style files: never stored.
bool isSecretName(std::string_view path) noexcept;
// The extension of the base name is "pdf" (any case).
bool isPdfName(std::string_view path) noexcept;
// `name` has an extension of 1 to 16 bytes from the text-extension table.
bool isTextExt(std::string_view name) noexcept;
// isTextExt, or a non-empty name without any '.' (Makefile, README).
bool isTextCandidate(std::string_view name) noexcept;

// One of the first 512 bytes is zero.
bool looksBinary(std::string_view bytes) noexcept;
// The first 512 bytes are valid UTF-8; a character cut at byte 512 is not
// held against the text, one cut at the end of a shorter text is.
bool looksUtf8(std::string_view bytes) noexcept;

// The length of the longest prefix of `bytes` that does not end inside a
// UTF-8 sequence: a trailing lead byte with fewer continuation bytes than it
// announces is cut off. Anything else is left to the fold.
std::size_t completeUtf8Prefix(std::string_view bytes) noexcept;

enum class ReadOutcome : std::uint8_t {
    read,      // the text was appended
    refused,   // nothing appended; the file is not remembered
    dataless,  // nothing appended; its data is not on this disk (never on Linux)
    notText,   // nothing appended; what this version of the file holds is not text
};

// Appends the redacted and folded text of the file at `path` to `body`: at
// most `cap` bytes (0 means kDefaultBodyCap), cut back to a whole character
// when the cap cuts the file. Refused: a secret or PDF name, anything that
// cannot be opened or read, a symbolic link or any other non-regular file
// (opened non-blocking, so a FIFO or device never stalls the reader). Not
// text: binary bytes in the first 512, and, with `sniff`, invalid UTF-8
// there. On every outcome but `read`, `body` is back at its length before
// the call. Errors
// (OutOfMemory) only when the buffer cannot grow or the fold cannot allocate.
Result<ReadOutcome> readBody(std::string_view path, std::uint64_t cap, std::string& body,
                             bool sniff);

// Secrets are blanked with the engine's rule (core/redact.h) before a
// body is folded.

// Folds body[start, end) in place: untouched when it is pure ASCII (stored
// with its letter case), otherwise ASCII lowered and the rest through the
// engine's Unicode fold, dropping bytes that are not valid UTF-8. The buffer
// grows or shrinks to start + the folded length. OutOfMemory leaves it as it was.
Status foldBody(std::string& body, std::size_t start);

}  // namespace tarnix::content
