#include "preview/core/archive_listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnix::preview {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint64_t kZipEndRecordBytes = 22;
constexpr std::uint64_t kZipMaxTail = kZipEndRecordBytes + 0xFFFF;  // the record and its comment
constexpr std::uint64_t kZipCentralHeaderBytes = 46;
constexpr std::int64_t kZip64EndRecordBytes = 56;
constexpr std::uint64_t kZipMaxDirectoryBytes = std::uint64_t(1) << 26;  // 64 MiB
constexpr std::uint32_t kZipEndSignature = 0x06054B50;
constexpr std::uint32_t kZipCentralSignature = 0x02014B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint64_t kTarBlock = 512;
constexpr std::int64_t kTarMaxLongName = 1 << 20;

// A little-endian field of `width` bytes at `at`; 0 when any of its bytes
// lies outside `data`.
std::uint64_t field(Bytes data, std::size_t at, std::size_t width) {
    if (at > data.size() || data.size() - at < width) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | data[at + i];
    return v;
}
std::uint16_t u16(Bytes data, std::size_t at) {
    return std::uint16_t(field(data, at, 2));
}
std::uint32_t u32(Bytes data, std::size_t at) {
    return std::uint32_t(field(data, at, 4));
}
std::uint64_t u64(Bytes data, std::size_t at) {
    return field(data, at, 8);
}

// The end-of-central-directory record: the last position whose record and
// comment end exactly at the end of the tail.
std::optional<std::size_t> findEOCD(Bytes tail) {
    if (tail.size() < kZipEndRecordBytes) return std::nullopt;
    const std::size_t last = tail.size() - kZipEndRecordBytes;
    const std::size_t first = tail.size() > kZipMaxTail ? tail.size() - kZipMaxTail : 0;
    for (std::size_t p = last + 1; p-- > first;) {
        if (u32(tail, p) != kZipEndSignature) continue;
        if (p + kZipEndRecordBytes + u16(tail, p + 20) == tail.size()) return p;
    }
    return std::nullopt;
}

// The 64-bit size of a zip64 extra record (tag 1), or 0xFFFFFFFF when the
// extra field has none.
std::uint64_t zip64UncompressedSize(Bytes extra) {
    std::size_t at = 0;
    while (extra.size() - at >= 4) {
        const std::uint16_t tag = u16(extra, at);
        const std::size_t length = u16(extra, at + 2);
        if (extra.size() - at - 4 < length) break;
        if (tag == kZip64ExtraTag && length >= 8) return u64(extra, at + 4);
        at += 4 + length;
    }
    return 0xFFFFFFFF;
}

bool validUtf8(Bytes b) {
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (b.size() - i - 1 < n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// The bytes up to the first NUL.
Bytes cString(Bytes b) {
    const auto nul = std::find(b.begin(), b.end(), std::uint8_t(0));
    return b.first(std::size_t(nul - b.begin()));
}

// An octal field: NUL and space are skipped wherever they stand, the first
// other byte that is not an octal digit ends the number.
std::uint64_t parseOctal(Bytes b) {
    std::uint64_t v = 0;
    for (std::uint8_t c : b) {
        if (c == 0 || c == ' ') continue;
        if (c < '0' || c > '7') break;
        v = (v << 3) | std::uint64_t(c - '0');
    }
    return v;
}

// The size field: base-256 when the first byte's top bit is set (its low 64
// bits), else octal.
std::uint64_t tarSize(Bytes b) {
    if (b.empty()) return 0;
    if (!(b[0] & 0x80)) return parseOctal(b);
    std::uint64_t v = b[0] & 0x7F;
    for (std::uint8_t c : b.subspan(1)) v = (v << 8) + c;
    return v;
}

bool tarChecksumOK(Bytes block) {
    if (block.size() < kTarBlock) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i) sum += (i >= 148 && i < 156) ? 0x20 : block[i];
    return sum == parseOctal(block.subspan(148, 8));
}

std::string tarName(Bytes block) {
    std::string name = ArchiveListing::decodeName(cString(block.first(100)));
    // The prefix field belongs to the POSIX format ("ustar" and a NUL); the
    // GNU format ("ustar" and a space) keeps access and change times there.
    const bool posix =
        std::equal(block.begin() + 257, block.begin() + 262, "ustar") && block[262] == 0;
    if (posix) {
        const Bytes prefix = cString(block.subspan(345, 155));
        if (!prefix.empty()) return ArchiveListing::decodeName(prefix) + "/" + name;
    }
    return name;
}

bool allZero(Bytes b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c == 0; });
}

std::optional<ArchiveListing::Listing> parseCentralDirectory(Bytes dir, std::uint64_t totalHint,
                                                             std::size_t limit) {
    ArchiveListing::Listing out;
    std::size_t pos = 0;
    std::uint64_t parsed = 0;
    while (dir.size() - pos >= kZipCentralHeaderBytes && u32(dir, pos) == kZipCentralSignature) {
        const std::uint32_t size32 = u32(dir, pos + 24);
        const std::size_t nameLength = u16(dir, pos + 28);
        const std::size_t extraLength = u16(dir, pos + 30);
        const std::size_t commentLength = u16(dir, pos + 32);
        const std::size_t headerLength =
            kZipCentralHeaderBytes + nameLength + extraLength + commentLength;
        if (dir.size() - pos < headerLength) break;
        if (out.entries.size() < limit) {
            const Bytes name = dir.subspan(pos + kZipCentralHeaderBytes, nameLength);
            const std::uint64_t size =
                size32 == 0xFFFFFFFF ? zip64UncompressedSize(dir.subspan(
                                           pos + kZipCentralHeaderBytes + nameLength, extraLength))
                                     : size32;
            out.entries.push_back(
                {ArchiveListing::escapedName(ArchiveListing::decodeName(name)), size});
        }
        ++parsed;
        pos += headerLength;
        // Once `limit` entries are held, an end record that promises more
        // headers is trusted as the total; one that promises no more than
        // were seen is not, and the rest of the directory is counted.
        if (out.entries.size() >= limit && parsed < totalHint) break;
    }
    if (parsed > 0) {
        out.total = std::max(totalHint, parsed);
        return out;
    }
    if (totalHint == 0) return out;
    if (dir.size() >= kZipCentralHeaderBytes) return std::nullopt;  // not a central header
    out.total = totalHint;
    return out;
}

}  // namespace

// FileBytes

ArchiveListing::FileBytes::FileBytes(int fd) : fd_(fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    length_ = end > 0 ? std::uint64_t(end) : 0;
}

ArchiveListing::FileBytes::FileBytes(std::span<const std::uint8_t> memory)
    : memory_(memory), length_(memory.size()) {}

std::vector<std::uint8_t> ArchiveListing::FileBytes::read(std::uint64_t offset,
                                                          std::int64_t count) const {
    if (count <= 0 || offset >= length_) return {};
    // Never more than the file holds from the offset, whatever was asked.
    const std::uint64_t n = std::min(std::uint64_t(count), length_ - offset);
    if (fd_ < 0) {
        const auto* start = memory_.data() + offset;
        return std::vector<std::uint8_t>(start, start + n);
    }
    std::vector<std::uint8_t> out(n);
    std::uint64_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, out.data() + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += std::uint64_t(r);
    }
    if (got == 0) return {};
    out.resize(got);
    return out;
}

// Names

std::string ArchiveListing::decodeName(std::span<const std::uint8_t> bytes) {
    if (validUtf8(bytes)) return std::string(bytes.begin(), bytes.end());
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ArchiveListing::escapedName(std::string_view utf8) {
    // Every character to escape is ASCII, so the UTF-8 bytes are walked as
    // they are; bytes of longer characters are never below 0x80.
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const auto c = std::uint8_t(ch);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%04X}", unsigned(c));
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

// ZIP

std::optional<ArchiveListing::Listing> ArchiveListing::listZip(const FileBytes& bytes,
                                                               std::size_t limit) {
    const std::uint64_t length = bytes.length();
    if (length < kZipEndRecordBytes) return std::nullopt;
    const std::uint64_t tailLength = std::min(length, kZipMaxTail);
    const std::vector<std::uint8_t> tailBytes =
        bytes.read(length - tailLength, std::int64_t(tailLength));
    const Bytes tail(tailBytes);
    const auto end = findEOCD(tail);
    if (!end) return std::nullopt;
    const std::size_t p = *end;

    std::uint64_t totalHint = u16(tail, p + 10);
    std::uint64_t dirSize = u32(tail, p + 12);
    std::uint64_t dirOffset = u32(tail, p + 16);
    if (totalHint == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
        // The zip64 locator stands right before the end record and points at
        // the zip64 end record.
        if (p < 20 || u32(tail, p - 20) != kZip64LocatorSignature) return std::nullopt;
        const std::vector<std::uint8_t> record =
            bytes.read(u64(tail, p - 20 + 8), kZip64EndRecordBytes);
        if (std::int64_t(record.size()) != kZip64EndRecordBytes ||
            u32(record, 0) != kZip64EndSignature)
            return std::nullopt;
        totalHint =
            std::min(u64(record, 32), std::uint64_t(std::numeric_limits<std::int64_t>::max()));
        dirSize = u64(record, 40);
        dirOffset = u64(record, 48);
    }
    if (dirSize >= kZipMaxDirectoryBytes) return std::nullopt;
    const std::vector<std::uint8_t> directory = bytes.read(dirOffset, std::int64_t(dirSize));
    if (directory.empty() && totalHint != 0) return std::nullopt;
    return parseCentralDirectory(directory, totalHint, limit);
}

// TAR

std::optional<ArchiveListing::TarHeader> ArchiveListing::parseTarHeader(
    std::span<const std::uint8_t> block) {
    if (!tarChecksumOK(block)) return std::nullopt;
    TarHeader h;
    h.name = tarName(block);
    h.size = tarSize(block.subspan(124, 12));
    h.type = block[156] == 0 ? '0' : char(block[156]);
    return h;
}

std::optional<ArchiveListing::Listing> ArchiveListing::listTar(const FileBytes& bytes,
                                                               std::size_t limit) {
    const std::uint64_t length = bytes.length();
    const std::size_t cap = std::max(limit, kTarHeaderCap);
    Listing out;
    std::uint64_t pos = 0;
    std::optional<std::string> longName;
    bool seen = false;
    bool reachedCap = false;
    while (length >= kTarBlock && pos <= length - kTarBlock) {
        if (out.total >= cap) {
            reachedCap = true;
            break;
        }
        const std::vector<std::uint8_t> block = bytes.read(pos, kTarBlock);
        if (block.size() < kTarBlock || allZero(block)) break;
        const auto header = parseTarHeader(block);
        if (!header) {
            if (seen) break;
            return std::nullopt;
        }
        seen = true;
        const std::uint64_t dataStart = pos + kTarBlock;
        // The next header, unless the size cannot be rounded to a block or
        // the position past it does not fit in 64 bits: then this header is
        // the last one read.
        std::optional<std::uint64_t> next;
        if (header->size <= std::numeric_limits<std::uint64_t>::max() - (kTarBlock - 1)) {
            const std::uint64_t rounded = (header->size + kTarBlock - 1) / kTarBlock * kTarBlock;
            if (rounded <= std::numeric_limits<std::uint64_t>::max() - dataStart)
                next = dataStart + rounded;
        }
        switch (header->type) {
            case 'L': {
                const std::int64_t want = std::int64_t(
                    std::min<std::uint64_t>(header->size, std::uint64_t(kTarMaxLongName)));
                const std::vector<std::uint8_t> data = bytes.read(dataStart, want);
                // An empty record names nothing: the header's own name stays.
                std::string name = decodeName(cString(data));
                if (name.empty())
                    longName.reset();
                else
                    longName = std::move(name);
                break;
            }
            case 'K':
            case 'x':
            case 'g':
                longName.reset();
                break;
            default: {
                if (out.entries.size() < limit) {
                    const std::string& name = longName ? *longName : header->name;
                    out.entries.push_back(
                        {escapedName(name), header->type == '5' ? 0 : header->size});
                }
                ++out.total;
                longName.reset();
            }
        }
        if (!next) break;
        pos = *next;
    }
    if (seen) {
        // More than the cap: said only when another header really follows.
        if (reachedCap) {
            const auto block = bytes.read(pos, kTarBlock);
            out.totalCapped = !allZero(block) && parseTarHeader(block).has_value();
        }
        return out;
    }
    const std::vector<std::uint8_t> first = bytes.read(0, kTarBlock);
    if (allZero(first)) return Listing{};
    return std::nullopt;
}

// The file

std::optional<ArchiveListing::Listing> ArchiveListing::list(const std::string& path,
                                                            std::string_view extension,
                                                            std::size_t limit) {
    const bool zip = extension == "zip";
    if (!zip && extension != "tar") return std::nullopt;
    // Only a regular file is read: a FIFO or device could block or have
    // effects, and a link swapped in after the caller looked is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const FileBytes bytes(fd);
    return zip ? listZip(bytes, limit) : listTar(bytes, limit);
}

}  // namespace tarnix::preview
