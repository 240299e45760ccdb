// PDFs for tests of PDF readers: pages of typed lines and scanned pages
// drawn with QPdfWriter (a QGuiApplication must exist), and hand-written
// ones where QPdfWriter cannot make the case: a password-protected
// document, a document without pages.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <utility>
#include <vector>

namespace tarnix::platform::pdf_test {

inline constexpr char16_t kScannedPage[] = u"[scan]";

// One A4 page per entry: its lines in an 11-pixel monospaced font, 14
// points apart; an entry `kScannedPage` is a page holding only a picture,
// as a scanner leaves it; "" is an empty page.
inline void writePages(const QString& path, const QStringList& pages) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(11);
    painter.setFont(font);
    QImage scan(200, 120, QImage::Format_Grayscale8);
    scan.fill(200);
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0) writer.newPage();
        if (pages[i] == QStringView(kScannedPage)) {
            painter.drawImage(QRectF(40, 40, 400, 240), scan);
            continue;
        }
        int y = 60;
        for (const QString& line : pages[i].split(u'\n', Qt::SkipEmptyParts)) {
            painter.drawText(40, y, line);
            y += 14;
        }
    }
}

inline QByteArray rc4(const QByteArray& key, const QByteArray& data) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = char(data[n] ^ char(s[(s[i] + s[j]) & 0xff]));
    }
    return out;
}

// The objects numbered from 1, the catalog first, with their cross-reference
// table; `trailerExtra` goes into the trailer's dictionary.
inline QByteArray assemble(const std::vector<QByteArray>& objects,
                           const QByteArray& trailerExtra = {}) {
    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (const QByteArray& body : objects) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    const QByteArray size = QByteArray::number(qsizetype(objects.size() + 1));
    pdf += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + size + " /Root 1 0 R" + trailerExtra + " >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// One page under the standard security handler (RC4, revision 2) whose
// user password is "secret": it opens only with that password.
inline QByteArray lockedPdf() {
    const QByteArray pad =
        QByteArray::fromHex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
    auto padded = [&](const QByteArray& pw) { return (pw + pad).left(32); };
    const QByteArray id = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    const QByteArray ownerKey =
        QCryptographicHash::hash(padded("owner"), QCryptographicHash::Md5).left(5);
    const QByteArray o = rc4(ownerKey, padded("secret"));
    const QByteArray permissions = QByteArray::fromHex("FCFFFFFF");  // -4
    const QByteArray key =
        QCryptographicHash::hash(padded("secret") + o + permissions + id, QCryptographicHash::Md5)
            .left(5);
    const QByteArray u = rc4(key, pad);
    return assemble(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         "<< /Filter /Standard /V 1 /R 2 /O <" + o.toHex() + "> /U <" + u.toHex() + "> /P -4 >>"},
        " /Encrypt 4 0 R /ID [<" + id.toHex() + "> <" + id.toHex() + ">]");
}

// Writes `lockedPdf()` to `path`; false when it could not be written.
inline bool writeLockedPdf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(lockedPdf()) == lockedPdf().size();
}

// A well-formed document whose page tree is empty.
inline QByteArray pagelessPdf() {
    return assemble({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
}

}  // namespace tarnix::platform::pdf_test
