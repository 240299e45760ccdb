// A saved e-mail message (.eml) turned into a short readable text: subject,
// sender, date and the text body, HTML reduced to plain text, large
// attachments left out. Internet message format with MIME multipart bodies
// (three levels), quoted-printable and Base64, a few character sets and
// encoded words in headers; not a complete MIME reader.
//
//   if (auto message = EmailMessageParser::parse(bytes)) source.text = message->text();
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarnix::assist {

class EmailMessageParser {
  public:
    // Parts of a multipart message above this size are left out unread.
    static constexpr qsizetype largePart = 524'288;

    struct Message {
        QString subject;
        QString from;
        QString date;
        QString body;
        bool skippedLargePart = false;

        // "Subject: …\nFrom: …\nDate: …\n\n" and the body, with the note
        // on a skipped attachment after it.
        QString text() const;

        bool operator==(const Message&) const = default;
    };

    // Nothing for empty data or data without any of the fields subject,
    // from, date, mime-version and content-type.
    static std::optional<Message> parse(const QByteArray& data);

    // Plain text of an HTML body. Scripts and styles go in one pass; the
    // other rules run with a time limit and one that hits it is left out,
    // so hostile markup costs at most linear time.
    static QString stripHTML(const QString& html);
    // A header value with its encoded words (RFC 2047) decoded.
    static QString decodeWords(const QString& value);
    static QByteArray decodeQuotedPrintable(const QByteArray& data);
    // &#65; and &#x41; as characters; unreadable numbers, surrogates and
    // values beyond U+10FFFF vanish.
    static QString decodeNumericEntities(const QString& text);
};

}  // namespace tarnix::assist
