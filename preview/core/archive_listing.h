// ArchiveListing: the entries of a ZIP archive (zip64 included) or a TAR
// archive (ustar, old-style headers, GNU long names; pax records skipped),
// read straight from the file without decompressing anything and without any
// outside archive tool.
//
// The reader is bounded: a ZIP costs one read of at most the last 65,557
// bytes, at most one 56-byte zip64 record and one central directory below
// 64 MiB; a TAR costs one 512-byte block per header (at most 10,000 headers,
// or `limit` when that is larger) and at most 1 MiB of each long-name record,
// and skips entry data. Every size and offset is 64-bit and checked before it
// is added to, and no read allocates more than the file holds from where it
// starts, whatever the archive claims.
//
// Names are made safe for one line: UTF-8 when the bytes are valid UTF-8,
// else Latin-1; CR, LF and tab become \r, \n and \t, every other control
// character (and DEL) \u{XXXX}.
//
// Plain C++ without Qt, so the fuzz target links only this. Pure functions of
// the file's bytes: any thread, no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::preview {

class ArchiveListing {
  public:
    ArchiveListing() = delete;

    // A TAR walk reads at most this many headers (or `limit`, when larger).
    static constexpr std::size_t kTarHeaderCap = 10'000;

    struct Entry {
        std::string name;  // UTF-8, escaped; ZIP folders keep their trailing "/"
        // ZIP: the uncompressed size; TAR: the header's size, 0 for a folder.
        std::uint64_t size = 0;
        bool operator==(const Entry&) const = default;
    };

    struct Listing {
        std::vector<Entry> entries;  // at most `limit`, in archive order
        // How many entries the archive holds as far as the reader found out;
        // never fewer than `entries`.
        std::uint64_t total = 0;
        // The TAR walk stopped at its header cap with another header after
        // it: the archive holds more than `total`.
        bool totalCapped = false;
        bool operator==(const Listing&) const = default;
    };

    // The bytes both readers see: an open file (not owned) or memory.
    class FileBytes {
      public:
        // The length is the position of the file's end; 0 when that seek fails.
        explicit FileBytes(int fd);
        explicit FileBytes(std::span<const std::uint8_t> memory);

        std::uint64_t length() const { return length_; }
        // Up to `count` bytes from `offset` (fewer at the end); none when
        // `count` is not positive, the offset is at or past the end, or the
        // read fails.
        std::vector<std::uint8_t> read(std::uint64_t offset, std::int64_t count) const;

      private:
        int fd_ = -1;
        std::span<const std::uint8_t> memory_;
        std::uint64_t length_ = 0;
    };

    struct TarHeader {
        std::string name;  // prefix "/" name for ustar, decoded, not escaped
        std::uint64_t size = 0;
        char type = '0';  // the type flag; a NUL flag reads as '0'
    };

    // The listing of the regular file at `path` (opened without following a
    // link): "zip" and "tar" (exactly) choose the reader; anything else, a
    // file that cannot be opened, or bytes the reader refuses give none.
    static std::optional<Listing> list(const std::string& path, std::string_view extension,
                                       std::size_t limit);

    static std::optional<Listing> listZip(const FileBytes& bytes, std::size_t limit);
    static std::optional<Listing> listTar(const FileBytes& bytes, std::size_t limit);

    // One 512-byte block as a TAR header; none when its checksum fails.
    static std::optional<TarHeader> parseTarHeader(std::span<const std::uint8_t> block);
    // Name bytes as text: UTF-8 when valid, else Latin-1 (as UTF-8).
    static std::string decodeName(std::span<const std::uint8_t> bytes);
    // A decoded name made safe for one line (see above).
    static std::string escapedName(std::string_view utf8);
};

}  // namespace tarnix::preview
