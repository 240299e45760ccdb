/*
 * Finds a headword in a dictd index and returns its entry from the data file. lookup() maps the
 * index, uses lowerBound() to find the first candidate line and walks on while the sort key stays
 * the same; a line that matches gives an offset and a length, which readData() turns into text.
 * readData() maps the data file for that one read and copies the bytes directly or, if the file is
 * gzip, inflates just the chunks the entry touches. definition() strips the layout from what
 * lookup() returns. Between calls nothing is kept but the two paths.
 */
#include "launcher/quick/wordnet_dictionary.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/fsutil.h"
#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

namespace {

// A whole entry of WordNet is a few kilobytes; anything near this is no entry.
constexpr std::uint64_t kEntryMax = 1u << 20;

// Maps a whole regular file read-only for as long as the object lives. The destructor unmaps it,
// so a view taken from view() must not outlive the object, and copying is deleted because two
// owners would unmap the same range twice. A file that cannot be opened, is not regular or is
// empty leaves the object false.
class Mapped {
  public:
    explicit Mapped(const std::string& path) {
        const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
        // mmap rejects a length of zero, hence the size check above. The mapping stays valid after
        // fd is closed at the end of the constructor.
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE,
                         fd.get(), 0);
        if (p == MAP_FAILED) return;
        data_ = static_cast<const char*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
    }
    ~Mapped() {
        if (data_) ::munmap(const_cast<char*>(data_), size_);
    }
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;

    std::string_view view() const { return {data_, size_}; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Reads two bytes, low byte first: 0x34 0x12 gives 0x1234. The casts keep a byte above 0x7f from
// being sign-extended into the high half. Bounds are not checked here, so callers must know that
// at + 1 lies inside b.
std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The chunk table of a dictzip file and where its compressed data begin.
struct DictZip {
    std::uint32_t chunkLength = 0;
    std::vector<std::uint16_t> chunkSizes;
    std::size_t dataStart = 0;
};

std::optional<DictZip> readDictZipHeader(std::string_view f) {
    // gzip: ID1 ID2 CM FLG MTIME(4) XFL OS, then the optional fields by FLG.
    if (f.size() < 10 || static_cast<unsigned char>(f[0]) != 0x1f ||
        static_cast<unsigned char>(f[1]) != 0x8b || f[2] != 8)
        return std::nullopt;
    const unsigned flags = static_cast<unsigned char>(f[3]);
    constexpr unsigned kHcrc = 2, kExtra = 4, kName = 8, kComment = 16;
    if (!(flags & kExtra)) return std::nullopt;
    std::size_t at = 10;
    if (at + 2 > f.size()) return std::nullopt;
    const std::size_t extraLength = le16(f, at);
    at += 2;
    if (at + extraLength > f.size()) return std::nullopt;
    std::optional<DictZip> out;
    // Subfields follow each other as two id bytes, a two-byte length and the payload. A payload
    // that would run past the extra field rejects the whole header.
    for (std::size_t sub = at; sub + 4 <= at + extraLength;) {
        const std::size_t len = le16(f, sub + 2);
        if (sub + 4 + len > at + extraLength) return std::nullopt;
        if (f[sub] == 'R' && f[sub + 1] == 'A' && len >= 6) {
            DictZip z;
            const std::size_t p = sub + 4;
            if (le16(f, p) != 1) return std::nullopt;  // version
            z.chunkLength = le16(f, p + 2);
            const std::size_t count = le16(f, p + 4);
            // The payload is three 16-bit numbers, then one compressed size per chunk, so three
            // chunks need 6 + 2 * 3 = 12 bytes. A chunk length of zero is refused because
            // readDictZip() divides by it.
            if (len < 6 + 2 * count || z.chunkLength == 0) return std::nullopt;
            for (std::size_t i = 0; i < count; ++i) z.chunkSizes.push_back(le16(f, p + 6 + 2 * i));
            out = std::move(z);
        }
        sub += 4 + len;
    }
    if (!out) return std::nullopt;
    at += extraLength;
    auto skipText = [&] {
        const std::size_t end = f.find('\0', at);
        if (end == std::string_view::npos) return false;
        at = end + 1;
        return true;
    };
    // gzip fixes the order of the optional parts as name, comment, header checksum; they must be
    // skipped in that order for dataStart to land on the first compressed byte.
    if ((flags & kName) && !skipText()) return std::nullopt;
    if ((flags & kComment) && !skipText()) return std::nullopt;
    if (flags & kHcrc) at += 2;
    if (at > f.size()) return std::nullopt;
    out->dataStart = at;
    return out;
}

// Inflates one chunk to at most `expected` bytes. The last chunk of a file may hold fewer, so the
// result is cut to what was produced.
std::optional<std::string> inflateChunk(std::string_view compressed, std::uint32_t expected) {
    z_stream z{};
    // Negative window bits select raw deflate, since a chunk carries no zlib or gzip header of its
    // own.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    std::string out(expected, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = expected;
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    const std::size_t produced = expected - z.avail_out;
    inflateEnd(&z);
    // A chunk in the middle of the stream ends at a flush point and gives Z_OK; Z_STREAM_END comes
    // from the chunk that holds the end of the stream.
    if (rc != Z_OK && rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

// Inflates the chunks from first to last and cuts the entry out of their joined text. With a chunk
// length of 1000, offset 2500 and length 700 need chunks 2 and 3 (3199 / 1000), and the entry
// starts 500 bytes into their text. The length must not be zero, or the - 1 below could wrap;
// readData() sees to that.
std::optional<std::string> readDictZip(std::string_view f, const DictZip& z, std::uint64_t offset,
                                       std::uint64_t length) {
    const std::uint64_t first = offset / z.chunkLength;
    const std::uint64_t last = (offset + length - 1) / z.chunkLength;
    if (last >= z.chunkSizes.size()) return std::nullopt;
    std::uint64_t at = z.dataStart;
    for (std::uint64_t i = 0; i < first; ++i) at += z.chunkSizes[i];
    std::string text;
    for (std::uint64_t i = first; i <= last; ++i) {
        if (at + z.chunkSizes[i] > f.size()) return std::nullopt;
        std::optional<std::string> chunk =
            inflateChunk(f.substr(at, z.chunkSizes[i]), z.chunkLength);
        if (!chunk) return std::nullopt;
        text += *chunk;
        at += z.chunkSizes[i];
    }
    const std::uint64_t skip = offset - first * z.chunkLength;
    if (skip + length > text.size()) return std::nullopt;
    return text.substr(skip, length);
}

// The order dictd sorts its index in and searches it by: letters folded to
// lower case, and, unless the index holds the "00-database-allchars" entry,
// only ASCII letters, digits and blanks counted (sort -df in the C locale).
std::string dictdOrderKey(std::string_view text, bool allChars) {
    std::string key;
    key.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z')
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        else if (allChars || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                 c == '\t')
            key.push_back(ch);
    }
    return key;
}

// Whether the index sorts every character: its "00-database-allchars" entry
// sorts among the first lines in either order.
bool sortsAllChars(std::string_view all) {
    constexpr std::string_view kEntry = "00-database-allchars\t";
    const std::string_view head = all.substr(0, 64 * 1024);
    return head.starts_with(kEntry) ||
           head.find("\n" + std::string(kEntry)) != std::string_view::npos;
}

std::string_view headwordAt(std::string_view all, std::size_t lineStart) {
    const std::string_view rest = all.substr(lineStart);
    return rest.substr(0, std::min(rest.find('\t'), rest.find('\n')));
}

// The start of the first line whose headword sorts at or after `key`.
std::size_t lowerBound(std::string_view all, const std::string& key, bool allChars) {
    std::size_t lo = 0, hi = all.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // lo is a line start, so the line holding mid starts at or after it.
        const std::size_t lineStart = mid == 0 ? 0 : all.rfind('\n', mid - 1) + 1;  // npos + 1 == 0
        // Both branches shrink the range: hi drops to a line start at or before mid, and lo moves
        // past the line that holds mid. Sort keys are compared, not raw headwords, because the
        // index is ordered by them.
        if (dictdOrderKey(headwordAt(all, lineStart), allChars) >= key) {
            hi = lineStart;
        } else {
            const std::size_t end = all.find('\n', lineStart);
            lo = end == std::string_view::npos ? all.size() : end + 1;
        }
    }
    return lo;
}

}  // namespace

DictdDictionary::DictdDictionary(std::string indexPath, std::string dataPath)
    : indexPath_(std::move(indexPath)), dataPath_(std::move(dataPath)) {}

DictdDictionary DictdDictionary::wordNet() {
    return DictdDictionary("/usr/share/dictd/wn.index", "/usr/share/dictd/wn.dict.dz");
}

bool DictdDictionary::installed() const {
    return ::access(indexPath_.c_str(), R_OK) == 0 && ::access(dataPath_.c_str(), R_OK) == 0;
}

std::optional<std::uint64_t> DictdDictionary::decodeNumber(std::string_view digits) {
    // Ten digits of six bits make 60 bits, so the sum below cannot overflow. "BA" is 1 * 64 + 0 =
    // 64.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : digits) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            return std::nullopt;
        n = n * 64 + static_cast<std::uint64_t>(v);
    }
    return n;
}

std::optional<std::string> DictdDictionary::readData(std::uint64_t offset,
                                                     std::uint64_t length) const {
    // The upper bound keeps a damaged index line from asking for a huge read.
    if (length == 0 || length > kEntryMax) return std::nullopt;
    const Mapped data(dataPath_);
    if (!data) return std::nullopt;
    const std::string_view f = data.view();
    if (f.size() >= 2 && static_cast<unsigned char>(f[0]) == 0x1f &&
        static_cast<unsigned char>(f[1]) == 0x8b) {
        const std::optional<DictZip> z = readDictZipHeader(f);
        if (!z)
            return std::nullopt;  // gzip without a chunk table: not a dictionary dictd could read
                                  // either
        return readDictZip(f, *z, offset, length);
    }
    if (offset > f.size() || length > f.size() - offset) return std::nullopt;
    return std::string(f.substr(offset, length));
}

std::optional<std::string> DictdDictionary::lookup(std::string_view word) const {
    const std::string key = quick::loweredTrimmed(word);
    if (key.empty()) return std::nullopt;
    const Mapped index(indexPath_);
    if (!index) return std::nullopt;
    const std::string_view all = index.view();
    const bool allChars = sortsAllChars(all);
    const std::string sortKey = dictdOrderKey(key, allChars);
    std::string out;
    // The first line whose headword does not sort before the word, then every
    // line that sorts level with it; of those, the headwords equal to the word.
    for (std::size_t at = lowerBound(all, sortKey, allChars); at < all.size();) {
        std::size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view line = all.substr(at, end - at);
        // Advanced before the checks, so that each continue below goes on to the next line.
        at = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        if (dictdOrderKey(line.substr(0, tab), allChars) != sortKey) break;
        // Different headwords can share a sort key: without the allchars entry, "ice-cream" and
        // "icecream" both become "icecream". A mismatch here therefore skips the line and does not
        // end the walk.
        if (quick::loweredTrimmed(line.substr(0, tab)) != key) continue;
        const std::string_view rest = line.substr(tab + 1);
        const std::size_t tab2 = rest.find('\t');
        if (tab2 == std::string_view::npos) continue;
        std::string_view lengthText = rest.substr(tab2 + 1);
        lengthText = lengthText.substr(0, lengthText.find('\t'));
        const std::optional<std::uint64_t> offset = decodeNumber(rest.substr(0, tab2));
        const std::optional<std::uint64_t> length = decodeNumber(lengthText);
        if (!offset || !length) continue;
        std::optional<std::string> entry = readData(*offset, *length);
        if (!entry) continue;
        if (!out.empty()) out += "\n\n";
        out += *entry;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> DictdDictionary::definition(std::string_view word) const {
    const std::optional<std::string> entry = lookup(word);
    if (!entry) return std::nullopt;
    std::string text;
    const icu::UnicodeString all = quick::toIcu(*entry);
    // When no newline is left, end is the text length and start becomes one more than that, which
    // ends the loop.
    for (int32_t start = 0; start <= all.length();) {
        int32_t end = all.indexOf(u'\n', start);
        if (end < 0) end = all.length();
        const icu::UnicodeString line = quick::trimmed(icu::UnicodeString(all, start, end - start));
        if (!line.isEmpty()) {
            if (!text.empty()) text += '\n';
            text += quick::toUtf8(line);
        }
        start = end + 1;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace tarnix::launcher
