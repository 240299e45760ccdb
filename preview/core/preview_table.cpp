/*
 * Splits delimited text into rows in one pass, with fieldText, row and inQuotes as the state. A
 * delimiter moves the field into the row, and a line break also moves the row into the result. A
 * text cut short should go through wholeRecords before parse.
 */
#include "preview/core/preview_table.h"

namespace tarnix::preview {

namespace {

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

}  // namespace

std::optional<TableRows> PreviewTable::parse(QStringView text, QChar delimiter) {
    if (!text.isEmpty() && text.front() == QChar(0xFEFF)) text = text.mid(1);
    TableRows rows;
    QStringList row;
    QString fieldText;
    bool inQuotes = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == u'"') {
                // The second quote of a pair is skipped here, or it would be read as the closing
                // one.
                if (i + 1 < n && text[i + 1] == u'"') {
                    fieldText += u'"';
                    ++i;
                } else {
                    inQuotes = false;  // the next character is read outside quotes
                }
            } else if (isLineBreak(c)) {
                return std::nullopt;  // records span one line only
            } else {
                fieldText += c;
            }
            continue;
        }
        // A quote opens quoting only while the field is empty; in ab"c it is an ordinary
        // character.
        if (c == u'"' && fieldText.isEmpty()) {
            inQuotes = true;
        } else if (c == delimiter) {
            row.append(std::move(fieldText));
            fieldText = QString();
        } else if (isLineBreak(c)) {
            // Without this skip the LF would end a second, empty row.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            row.append(std::move(fieldText));
            fieldText = QString();
            rows.push_back(std::move(row));
            row = QStringList();
        } else {
            fieldText += c;
        }
    }
    if (inQuotes) return std::nullopt;
    // A final break leaves both empty and adds no row, while "a," leaves a row waiting for its
    // empty last field.
    if (!fieldText.isEmpty() || !row.isEmpty()) {
        row.append(std::move(fieldText));
        rows.push_back(std::move(row));
    }
    return rows;
}

QStringView PreviewTable::wholeRecords(QStringView text) {
    for (qsizetype i = text.size(); i-- > 0;)
        if (isLineBreak(text[i])) return text.first(i + 1);
    return text;
}

}  // namespace tarnix::preview
