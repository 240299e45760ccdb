// PreviewTable: CSV and TSV text as rows of fields, for the grid view.
//
// A record is one line: a line break (LF, CR, or CR LF) ends the row, the
// delimiter ends a field, a field that starts with a double quote runs to the
// closing quote (two quotes inside stand for one, and text after the closing
// quote joins the field). A line break inside quotes, or quotes never closed,
// mean the text is not a table of one-line records: the parse gives none and
// the file is shown as text. Rows keep their own lengths; nothing pads them.
#pragma once

#include <QChar>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

namespace tarnix::preview {

using TableRows = std::vector<QStringList>;

class PreviewTable {
  public:
    PreviewTable() = delete;

    // The rows of `text` (a leading U+FEFF is dropped), or none when it is
    // not a table. An empty text is a table of no rows.
    static std::optional<TableRows> parse(QStringView text, QChar delimiter);

    // The part of a text cut at a byte limit that a parse should see: up to
    // and including its last line break (the record after it is incomplete),
    // or the whole text when it holds none.
    static QStringView wholeRecords(QStringView text);
};

}  // namespace tarnix::preview
