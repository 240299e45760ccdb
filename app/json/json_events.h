// JsonEvents: a quick strict reader of JSON texts for code that reads them
// with nlohmann-json's event (SAX) interface.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarnix {

// A strict RFC 8259 reader of a JSON text that hands nlohmann-json's SAX
// events to `Events`, with the values the library's own parser would give
// (integers as signed or unsigned 64-bit when they fit, else doubles; doubles
// correctly rounded). The library's lexer copies every byte twice through
// single-character appends and keeps its own copy of each token: a hundred
// instructions a byte, which made reading a 50,000-entry photo cache take as
// long as a photo question may wait and kept an assistant answer's receiver
// milliseconds behind its last byte. This one copies runs. Anything that is
// not JSON (a stray byte, bad UTF-8, a control character in a string, a
// number beyond a double's range) stops it with false, and so does a handler
// that refuses an event.
template <class Events>
class JsonEvents {
  public:
    JsonEvents(std::string_view text, Events& events)
        : p_(text.data()), end_(p_ + text.size()), events_(events) {
        if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;  // the library skips a byte-order mark too
    }

    bool run() {
        Containers open;
        skipSpace();
        for (;;) {
            // At a value.
            if (p_ == end_) return false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                ++p_;
                const bool object = c == '{';
                if (!(object ? events_.start_object(std::size_t(-1))
                             : events_.start_array(std::size_t(-1))))
                    return false;
                skipSpace();
                if (p_ != end_ && *p_ == (object ? '}' : ']')) {
                    ++p_;
                    if (!(object ? events_.end_object() : events_.end_array())) return false;
                } else {
                    open.push_back(object);
                    if (object && !key()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: a comma, or the ends of containers.
            for (;;) {
                skipSpace();
                if (open.empty()) return p_ == end_;
                if (p_ == end_) return false;
                const bool object = open.back();
                if (*p_ == ',') {
                    ++p_;
                    skipSpace();
                    if (object && !key()) return false;
                    break;
                }
                if (*p_ != (object ? '}' : ']')) return false;
                ++p_;
                open.pop_back();
                if (!(object ? events_.end_object() : events_.end_array())) return false;
            }
        }
    }

  private:
    // Each open container, true for an object: the first 64 in a word, as
    // deep as texts usually go, so a short text costs no allocation.
    class Containers {
      public:
        bool empty() const { return depth_ == 0; }
        bool back() const { return depth_ <= 64 ? (near_ >> (depth_ - 1)) & 1 : deeper_.back(); }
        void push_back(bool object) {
            if (depth_ < 64) {
                near_ = (near_ & ~(std::uint64_t(1) << depth_)) | (std::uint64_t(object) << depth_);
            } else {
                deeper_.push_back(object);
            }
            ++depth_;
        }
        void pop_back() {
            if (depth_ > 64) deeper_.pop_back();
            --depth_;
        }

      private:
        std::uint64_t near_ = 0;
        std::size_t depth_ = 0;
        std::vector<bool> deeper_;
    };

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // A member's name and its colon; the value follows.
    bool key() {
        if (p_ == end_ || *p_ != '"' || !string()) return false;
        if (!events_.key(text_)) return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skipSpace();
        return true;
    }

    bool scalar() {
        switch (*p_) {
            case '"':
                return string() && events_.string(text_);
            case 't':
                return literal("true") && events_.boolean(true);
            case 'f':
                return literal("false") && events_.boolean(false);
            case 'n':
                return literal("null") && events_.null();
            default:
                return number();
        }
    }

    bool literal(std::string_view word) {
        if (std::string_view(p_, std::size_t(end_ - p_)).substr(0, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const char* const start = p_;
        const char* q = p_;
        if (q != end_ && *q == '-') ++q;
        if (q == end_ || !digit(*q)) return false;
        if (*q == '0')
            ++q;
        else
            while (q != end_ && digit(*q)) ++q;
        bool integral = true;
        if (q != end_ && *q == '.') {
            integral = false;
            if (++q == end_ || !digit(*q)) return false;
            while (q != end_ && digit(*q)) ++q;
        }
        if (q != end_ && (*q == 'e' || *q == 'E')) {
            integral = false;
            if (++q != end_ && (*q == '+' || *q == '-')) ++q;
            if (q == end_ || !digit(*q)) return false;
            while (q != end_ && digit(*q)) ++q;
        }
        p_ = q;
        if (integral) {
            if (*start == '-') {
                std::int64_t v = 0;
                if (std::from_chars(start, q, v).ec == std::errc())
                    return events_.number_integer(v);
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(start, q, v).ec == std::errc())
                    return events_.number_unsigned(v);
            }
        }
        // Too long for an integer, as the library reads it, or a fraction.
        double v = 0;
        if (std::from_chars(start, q, v).ec != std::errc()) return false;
        return events_.number_float(v, text_);
    }

    // The bytes a string holds as they stand: printable ASCII but the quote
    // and the backslash. One look-up each, for the megabytes of paths.
    static constexpr std::array<bool, 256> kCopied = [] {
        std::array<bool, 256> copied{};
        for (int c = 0x20; c < 0x80; ++c) copied[std::size_t(c)] = c != '"' && c != '\\';
        return copied;
    }();

    // The string at the opening quote, decoded into text_.
    bool string() {
        ++p_;
        text_.clear();
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && kCopied[static_cast<unsigned char>(*p_)]) ++p_;
            text_.append(run, std::size_t(p_ - run));
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape()) return false;
            } else if (!utf8()) {
                return false;
            }
        }
    }

    bool escape() {
        if (++p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                text_ += c;
                return true;
            case 'b':
                text_ += '\b';
                return true;
            case 'f':
                text_ += '\f';
                return true;
            case 'n':
                text_ += '\n';
                return true;
            case 'r':
                text_ += '\r';
                return true;
            case 't':
                text_ += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::optional<char32_t> unit = hex4();
        if (!unit) return false;
        char32_t code = *unit;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a trailing half alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const std::optional<char32_t> low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (code < 0x80) {
            text_ += char(code);
        } else if (code < 0x800) {
            text_ += char(0xC0 | (code >> 6));
            text_ += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text_ += char(0xE0 | (code >> 12));
            text_ += char(0x80 | ((code >> 6) & 0x3F));
            text_ += char(0x80 | (code & 0x3F));
        } else {
            text_ += char(0xF0 | (code >> 18));
            text_ += char(0x80 | ((code >> 12) & 0x3F));
            text_ += char(0x80 | ((code >> 6) & 0x3F));
            text_ += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    std::optional<char32_t> hex4() {
        if (end_ - p_ < 4) return std::nullopt;
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= char32_t(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    // One well-formed UTF-8 sequence of two to four bytes, copied.
    bool utf8() {
        const auto at = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const auto follows = [&](std::ptrdiff_t i, unsigned char lo = 0x80,
                                 unsigned char hi = 0xBF) {
            return p_ + i < end_ && at(i) >= lo && at(i) <= hi;
        };
        const unsigned char c = at(0);
        std::ptrdiff_t length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = follows(1) ? 2 : 0;
        else if (c == 0xE0)
            length = follows(1, 0xA0) && follows(2) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            length = follows(1) && follows(2) ? 3 : 0;
        else if (c == 0xED)
            length = follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
        else if (c == 0xF0)
            length = follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3)
            length = follows(1) && follows(2) && follows(3) ? 4 : 0;
        else if (c == 0xF4)
            length = follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
        if (length == 0) return false;
        text_.append(p_, std::size_t(length));
        p_ += length;
        return true;
    }

    const char* p_;
    const char* end_;
    Events& events_;
    std::string text_;
};

}  // namespace tarnix
