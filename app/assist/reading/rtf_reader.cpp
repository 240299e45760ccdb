/*
 * Turns RTF bytes into plain text in one forward pass, without building a tree of the document.
 * The scan loop sorts its input into braces, control sequences and characters: braces save and
 * restore the state of a group, control words change that state or give a character, and ordinary
 * characters go to the output. Code page bytes wait in a buffer that is decoded before anything
 * else is written, so the output keeps the order of the input. Whether text is left out is decided
 * when it would be written.
 */
#include "assist/reading/rtf_reader.h"

#include <QByteArrayView>

#include <algorithm>
#include <vector>

#include "assist/reading/text_decoding.h"

namespace tarnix::assist {

namespace {

// Destinations whose text is not the document's: tables, document
// information, pictures and embedded objects, headers and footers, field
// instructions (a field's result is kept).
bool isSkippedDestination(QByteArrayView word) {
    static constexpr const char* kSkipped[] = {"fonttbl",
                                               "colortbl",
                                               "stylesheet",
                                               "info",
                                               "pict",
                                               "object",
                                               "header",
                                               "headerl",
                                               "headerr",
                                               "headerf",
                                               "footer",
                                               "footerl",
                                               "footerr",
                                               "footerf",
                                               "fldinst",
                                               "listtable",
                                               "listoverridetable",
                                               "rsidtbl",
                                               "generator",
                                               "themedata",
                                               "colorschememapping",
                                               "datastore",
                                               "latentstyles",
                                               "filetbl",
                                               "revtbl",
                                               "xmlnstbl",
                                               "pgdsctbl",
                                               "private",
                                               "nonshppict",
                                               "shppict",
                                               "blipuid",
                                               "bkmkstart",
                                               "bkmkend",
                                               "annotation",
                                               "atnid",
                                               "atnauthor"};
    return std::any_of(std::begin(kSkipped), std::end(kSkipped),
                       [&](const char* name) { return word == QByteArrayView(name); });
}

// State that an opening brace copies and the matching closing brace drops, so a change made inside
// a group ends with it.
struct Group {
    bool skipped = false;
    int unicodeSkip = 1;  // \ucN: fallback characters after each \uN
};

// One pass over one document: the position, the buffer and the output are never reset, so an
// object serves a single run(). The bytes are held by reference and must outlive the reader.
class Reader {
  public:
    explicit Reader(const QByteArray& rtf) : in_(rtf) {}

    QString run() {
        // The base entry stands for text outside the braces; it is never popped, so group() has
        // something to return even after surplus closing braces.
        groups_.push_back({});
        while (at_ < in_.size()) {
            const char c = in_[at_];
            if (c == '{') {
                ++at_;
                // Flushed before the group changes, because the waiting bytes belong to the group
                // they were read in and skipping() is asked only when they are decoded.
                flushBytes();
                pendingSkip_ = 0;
                // The base entry counts too: with maxDepth 200 the stack grows to 201 entries, and
                // the 201st open brace is only counted in flattened_.
                if (groups_.size() > std::size_t(RtfReader::maxDepth))
                    ++flattened_;
                else
                    groups_.push_back(groups_.back());
            } else if (c == '}') {
                ++at_;
                flushBytes();
                pendingSkip_ = 0;
                if (flattened_ > 0) {
                    // Compared before the count goes down: a skip begun in flattened group 3 ends
                    // with the brace that closes group 3, not with those of groups 4 or 5 inside
                    // it.
                    if (skipFrom_ == flattened_) skipFrom_ = 0;
                    --flattened_;
                } else if (groups_.size() > 1) {
                    groups_.pop_back();
                }
            } else if (c == '\\') {
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                ++at_;
            } else {
                ++at_;
                if (consumeSkip()) continue;
                if (static_cast<unsigned char>(c) >= 0x80)
                    bytes_ += c;
                else
                    emit(QChar(c));
            }
        }
        flushBytes();
        return out_;
    }

  private:
    Group& group() { return groups_.back(); }

    // Whether the text here is left out.
    bool skipping() { return group().skipped || skipFrom_ > 0; }

    // A destination whose text is left out begins here: in a group kept
    // apart that group is marked, in a flattened one it lasts until the
    // flattened group ends.
    void skipGroup() {
        // The deepest kept entry is not marked in the flattened case, since the groups beyond it
        // share it and its own text must come back afterwards. An outer skip already running is
        // left as it is.
        if (flattened_ == 0)
            group().skipped = true;
        else if (skipFrom_ == 0)
            skipFrom_ = flattened_;
    }

    // A fallback character of the last \uN, if any is still owed.
    bool consumeSkip() {
        if (pendingSkip_ <= 0) return false;
        --pendingSkip_;
        return true;
    }

    void emit(QChar c) {
        flushBytes();
        if (!skipping()) out_ += c;
    }

    void emit(const QString& text) {
        flushBytes();
        if (!skipping()) out_ += text;
    }

    // Bytes of the document's code page, decoded together so that the two
    // bytes of a double-byte character meet.
    void flushBytes() {
        if (bytes_.isEmpty()) return;
        if (!skipping()) {
            // Code page 1251 gives the name "windows-1251". When the converter is unknown or
            // refuses the bytes, each byte becomes the Latin-1 character of the same value instead
            // of being dropped.
            const QByteArray name = codePage_ == 65001 ? QByteArray("UTF-8")
                                                       : "windows-" + QByteArray::number(codePage_);
            out_ += TextDecoding::strict(name.constData(), bytes_)
                        .value_or(QString::fromLatin1(bytes_));
        }
        bytes_.clear();
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    void controlSequence() {
        ++at_;  // the backslash
        if (at_ >= in_.size()) return;
        const char c = in_[at_];
        if (!isLetter(c)) {
            ++at_;
            controlSymbol(c);
            return;
        }
        const qsizetype start = at_;
        while (at_ < in_.size() && isLetter(in_[at_]) && at_ - start < 32) ++at_;
        const QByteArrayView word(in_.constData() + start, at_ - start);
        bool hasParameter = false;
        long long parameter = 0;
        bool negative = false;
        if (at_ < in_.size() && in_[at_] == '-') {
            negative = true;
            ++at_;
        }
        while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9') {
            // Stops growing at nine digits, so a long run of digits cannot overflow; the remaining
            // digits are still passed over.
            if (parameter < 100'000'000) parameter = parameter * 10 + (in_[at_] - '0');
            hasParameter = true;
            ++at_;
        }
        if (negative) parameter = -parameter;
        if (at_ < in_.size() && in_[at_] == ' ') ++at_;
        controlWord(word, hasParameter, parameter);
    }

    void controlSymbol(char c) {
        if (c == '\'') {
            const int high = at_ < in_.size() ? hex(in_[at_]) : -1;
            const int low = at_ + 1 < in_.size() ? hex(in_[at_ + 1]) : -1;
            if (high < 0 || low < 0) return;
            at_ += 2;
            if (consumeSkip()) return;
            bytes_ += static_cast<char>(high * 16 + low);
            return;
        }
        if (c == '*') {
            skipGroup();
            return;
        }
        if (consumeSkip()) return;
        switch (c) {
            case '\\':
            case '{':
            case '}':
                emit(QChar(c));
                break;
            case '~':
                emit(QChar(0x00A0));
                break;
            case '_':
                emit(QChar(0x2011));
                break;
            // An escaped line break gives a line break in the text. With "\r\n" only the first
            // character is used here, and run() drops the second.
            case '\n':
            case '\r':
                emit(QChar(u'\n'));
                break;
            default:
                break;  // \- (optional hyphen), \| and the like: nothing
        }
    }

    void controlWord(QByteArrayView word, bool hasParameter, long long parameter) {
        if (word == "bin") {
            // Raw data of the given length follows; none of it is text.
            const qsizetype length =
                hasParameter ? std::clamp<long long>(parameter, 0, in_.size()) : 0;
            // The length was clamped to the size of the input, so the sum cannot overflow, and
            // data said to be longer than the document ends the scan.
            at_ = std::min(in_.size(), at_ + length);
            return;
        }
        if (word == "uc") {
            group().unicodeSkip = int(std::clamp<long long>(parameter, 0, 16));
            return;
        }
        if (word == "ansicpg") {
            if (parameter > 0 && parameter < 100'000) codePage_ = int(parameter);
            return;
        }
        if (word == "u" && hasParameter) {
            const auto unit = static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter);
            pendingSkip_ = 0;
            emit(QChar(unit));
            pendingSkip_ = group().unicodeSkip;
            return;
        }
        if (isSkippedDestination(word)) {
            skipGroup();
            return;
        }
        if (consumeSkip()) return;
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row")
            emit(QChar(u'\n'));
        else if (word == "tab" || word == "cell")
            emit(QChar(u'\t'));
        else if (word == "emdash")
            emit(QChar(0x2014));
        else if (word == "endash")
            emit(QChar(0x2013));
        else if (word == "bullet")
            emit(QChar(0x2022));
        else if (word == "lquote")
            emit(QChar(0x2018));
        else if (word == "rquote")
            emit(QChar(0x2019));
        else if (word == "ldblquote")
            emit(QChar(0x201C));
        else if (word == "rdblquote")
            emit(QChar(0x201D));
    }

    const QByteArray& in_;
    qsizetype at_ = 0;
    std::vector<Group> groups_;
    int flattened_ = 0;  // groups open beyond maxDepth, read as the deepest kept one
    int skipFrom_ = 0;   // the flattened group a skipped destination began in; 0: none
    int pendingSkip_ = 0;
    int codePage_ = 1252;
    // Bytes not decoded yet; they must be flushed before anything is appended to out_, or
    // characters change places.
    QByteArray bytes_;
    QString out_;
};

}  // namespace

std::optional<QString> RtfReader::plainText(const QByteArray& rtf) {
    if (!rtf.startsWith("{\\rtf")) return std::nullopt;
    return Reader(rtf).run();
}

}  // namespace tarnix::assist
