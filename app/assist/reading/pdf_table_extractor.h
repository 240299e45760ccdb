// Grids of aligned text on one PDF page, written as Markdown tables, so that
// a model sees a table's rows and columns instead of the run-together text a
// PDF text layer gives. Pure geometry on the page's positioned characters.
//
//   for (const auto& table : PDFTableExtractor::tables(glyphs)) pageText += "\n\n" +
//   table.markdown;
#pragma once

#include <QRectF>
#include <QString>

#include <span>
#include <vector>

namespace tarnix::assist {

class PDFTableExtractor {
  public:
    // One positioned character of the page.
    struct Glyph {
        QString text;   // one character: one or two UTF-16 units
        QRectF bounds;  // points, origin at the lower left, y growing upwards
        int row = 1;    // the line of the page text it stands in, from 1

        bool operator==(const Glyph&) const = default;
    };

    struct Table {
        // "rows 4–6", the header row, the separator, the data rows.
        QString markdown;
        int rowStart = 0;  // smallest and largest `row` of its glyphs
        int rowEnd = 0;

        bool operator==(const Table&) const = default;
    };

    static constexpr int maxTables = 5;

    // The page's glyphs in any order; the tables from the top of the page,
    // at most `maxTables`. A table is at least two rows of at least two cells
    // whose left edges line up.
    static std::vector<Table> tables(std::span<const Glyph> glyphs);
};

}  // namespace tarnix::assist
