// The preview's CSV and TSV grid on arbitrary bytes, read as the classifier
// reads a file of either extension: it must never crash, a grid keeps every
// field on its line and no more text than the file holds, and a grid written
// out again with every field quoted reads back as the same rows. The text of
// a read cut at its limit is parsed up to its last line break.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "fuzz_qt_app.h"
#include "preview/core/classifier.h"
#include "preview/core/file_readers.h"
#include "preview/core/preview_table.h"

using namespace tarnix::preview;
using tarnix::fuzz::require;

namespace {

void checkRows(const TableRows& rows, qsizetype textSize, QChar delimiter) {
    qsizetype units = 0;
    QString written;
    for (const QStringList& row : rows) {
        require(!row.isEmpty());
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QString& field = row[i];
            require(!field.contains(u'\n') && !field.contains(u'\r'));
            units += field.size();
            if (i) written += delimiter;
            written += u'"' + QString(field).replace(u"\""_qs, u"\"\""_qs) + u'"';
        }
        written += u'\n';
    }
    require(units <= textSize);
    const std::optional<TableRows> again = PreviewTable::parse(written, delimiter);
    require(again && *again == rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool tsv = data[0] & 1;
    const QChar delimiter = tsv ? u'\t' : u',';
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    // The file as the pane classifies it.
    const std::string path = tarnix::fuzz::writeScratchFile(tsv ? "table.tsv" : "table.csv", bytes);
    const PreviewKind kind = PreviewClassifier::classify(QString::fromStdString(path));
    if (const auto* grid = std::get_if<kind::Grid>(&kind))
        checkRows(grid->rows, qsizetype(bytes.size()), delimiter);

    // The same bytes as a read cut at its limit.
    const std::span<const char> chars(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::optional<QString> text =
        readers::decodeText(chars.first(readers::wholeCharacterPrefix(chars)));
    if (!text) return 0;
    const QStringView whole = PreviewTable::wholeRecords(*text);
    require(whole.size() <= text->size());
    if (const std::optional<TableRows> rows = PreviewTable::parse(whole, delimiter))
        checkRows(*rows, whole.size(), delimiter);
    return 0;
}
