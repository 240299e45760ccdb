// The PDF table finder on a page's characters made from arbitrary bytes
// (boxes of any size, place and sign, infinite and not-a-number ones as a
// damaged page's text layer may give; characters of one or two units; lines
// in any order): it must never crash or hang, finds at most its five tables,
// each spanning the lines of its own characters, written as Markdown with a
// header row and its separator.
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "assist/reading/pdf_table_extractor.h"
#include "fuzz_check.h"

using tarnix::assist::PDFTableExtractor;
using tarnix::fuzz::require;

namespace {

// One character a record: a flags byte, its UTF-16 unit, its box (x, y,
// width, height) as four 16-bit quarters of a point, its line. Flags of 0x1F
// in the low bits take the box from four raw doubles after the record
// instead; 0x20 adds a low surrogate after the unit.
struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    std::size_t left() const { return std::size_t(end - at); }
    template <class T>
    T take() {
        T v;
        std::memcpy(&v, at, sizeof v);
        at += sizeof v;
        return v;
    }
};

constexpr std::size_t kRecord = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader input{data, data + size};
    std::vector<PDFTableExtractor::Glyph> glyphs;
    int firstRow = std::numeric_limits<int>::max(), lastRow = std::numeric_limits<int>::min();
    while (input.left() >= kRecord) {
        const std::uint8_t flags = input.take<std::uint8_t>();
        PDFTableExtractor::Glyph g;
        g.text = QString(QChar(input.take<char16_t>()));
        if (flags & 0x20) g.text += QChar(0xDC00);
        double box[4];
        for (double& v : box) v = input.take<std::int16_t>() / 4.0;
        g.row = input.take<std::int8_t>();
        if ((flags & 0x1F) == 0x1F && input.left() >= sizeof box)
            for (double& v : box) v = input.take<double>();
        g.bounds = QRectF(box[0], box[1], box[2], box[3]);
        firstRow = std::min(firstRow, g.row);
        lastRow = std::max(lastRow, g.row);
        glyphs.push_back(std::move(g));
    }

    const std::vector<PDFTableExtractor::Table> tables = PDFTableExtractor::tables(glyphs);
    require(tables.size() <= std::size_t(PDFTableExtractor::maxTables));
    for (const PDFTableExtractor::Table& t : tables) {
        require(firstRow <= t.rowStart && t.rowStart <= t.rowEnd && t.rowEnd <= lastRow);
        const QStringList lines = t.markdown.split(u'\n');
        require(lines.size() >= 3);  // the rows line, the header and its separator
        require(lines[1].startsWith(u'|') && lines[2].startsWith(u'|'));
    }
    return 0;
}
