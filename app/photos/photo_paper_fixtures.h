// Pictures of papers and of text in the world for the photo tests, drawn
// here and deterministic: receipts and invoices of several densities
// photographed on a table (turned a little, lit unevenly, with sensor
// noise), a business card and a book page, and the scenes whose text is no
// document (a street sign, a poster, a protest sign, a shop front, a street
// with scattered signs, a landscape without text). The document test's
// thresholds were chosen on these at the analysis size.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnix::photos::testing {

// The picture and the answer expected for it are kept together, so a new case brings its own
// verdict.
struct PaperPicture {
    std::string name;
    QImage image;   // at camera size: the analysis scales it down
    bool document;  // what a person looking at it would say
};

// A sheet of `size` with `lines` in the given font, the first line bold.
inline QImage paperSheet(QSize size, const QStringList& lines, const QString& family, int pixelSize,
                         double spacing, int margin, QColor colour = QColor(248, 246, 240)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    // drawText takes the baseline, not the top of the letters, so the first line starts one font
    // size below the margin: with a margin of 32 and a size of 24 it stands at 56.
    int y = margin + pixelSize;
    for (int i = 0; i < lines.size(); ++i) {
        QFont font(family);
        font.setPixelSize(pixelSize);
        font.setBold(i == 0);
        p.setFont(font);
        p.setPen(QColor(30, 30, 34));
        p.drawText(margin, y, lines[i]);
        // The step is cut to whole pixels: 22 × 1.45 gives 31, not 31.9. An empty string draws
        // nothing but still takes its step, which is how the receipts get their gaps. Nothing
        // wraps or stops at the edge, so the caller must choose a sheet large enough for its
        // lines.
        y += int(pixelSize * spacing);
    }
    return image;
}

// Sensor noise of ±8 levels on every channel.
inline void addNoise(QImage& image, QRandomGenerator& random) {
    for (int y = 0; y < image.height(); ++y) {
        // The row is read as 32-bit pixels, so the image must have a format such as RGB32, which
        // photographed() creates. Another depth would be read and written wrongly.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // bounded(17) gives 0 to 16, so n runs from -8 to 8. One draw serves all three
            // channels of a pixel, which makes it lighter or darker without tinting it. The clamp
            // matters at the ends: 252 + 8 stops at 255 and does not wrap round to a dark value.
            const int n = int(random.bounded(17)) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
}

// The sheet photographed on a table: `share` of the shot's shorter side,
// turned by `degrees`, with a shadow, uneven light and noise.
inline QImage photographed(const QImage& sheet, QSize shot, double share, double degrees,
                           quint32 seed, QColor table = QColor(120, 92, 66)) {
    // One generator feeds first the grain and then the noise. Adding or dropping a draw shifts the
    // values that the later draws get, and with them the rest of the picture.
    QRandomGenerator random(seed);
    QImage image(shot, QImage::Format_RGB32);
    image.fill(table);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < 140; ++i) {  // the grain of the table
        // A factor of 100 leaves the table colour as it is and 129 is the darkest possible, so the
        // grain stays close to the table's own tone.
        p.setPen(QPen(table.darker(100 + int(random.bounded(30))), 1 + random.bounded(3)));
        const int y = int(random.bounded(shot.height()));
        p.drawLine(0, y, shot.width(), y + int(random.bounded(40)) - 20);
    }
    const double side = std::min(shot.width(), shot.height()) * share;
    // The longer side of the sheet is what fills the share. A 560 × 1500 sheet at 0.9 in a 1200 ×
    // 1600 shot gets 1080 pixels, a factor of 0.72, and so measures about 403 × 1080 before it is
    // turned.
    const double factor = side / std::max(sheet.width(), sheet.height());
    // Qt applies the step added last to the points first: the sheet's centre moves to the origin,
    // is scaled and turned there, and then goes to the middle of the shot. In another order the
    // sheet could turn about its corner or land off centre.
    QTransform t;
    t.translate(shot.width() / 2.0, shot.height() / 2.0);
    t.rotate(degrees);
    t.scale(factor, factor);
    t.translate(-sheet.width() / 2.0, -sheet.height() / 2.0);
    p.setTransform(t);
    // The shadow is drawn before the sheet and under the same transform, so it turns and shrinks
    // with it, and only a strip along the right and bottom edges stays visible.
    p.fillRect(QRectF(12, 14, sheet.width(), sheet.height()), QColor(0, 0, 0, 70));
    p.drawImage(0, 0, sheet);
    p.resetTransform();
    // The light lies over table and sheet alike, so it is painted after the transform is reset. It
    // changes nothing at the top left and darkens by 60/255 at the bottom right, where a paper
    // value of 248 falls to about 190.
    QLinearGradient light(0, 0, shot.width(), shot.height());
    light.setColorAt(0, QColor(255, 255, 255, 0));
    light.setColorAt(1, QColor(0, 0, 0, 60));
    p.fillRect(image.rect(), light);
    // Painting has to be finished before addNoise writes to the pixels directly. The noise comes
    // last so that the shading does not dim it.
    p.end();
    addNoise(image, random);
    return image;
}

// An outdoor scene without text: sky, a field and bushes.
inline QImage outdoors(QSize shot, quint32 seed) {
    QRandomGenerator random(seed);
    // A new QImage holds undefined pixels. The opaque gradient filled in below covers the whole
    // picture, so no separate fill is needed.
    QImage image(shot, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, shot.height());
    sky.setColorAt(0, QColor(110, 160, 220));
    sky.setColorAt(0.6, QColor(200, 215, 230));
    // Two stops this close make a horizon, not a blend: in a shot 1200 high the sky turns into the
    // field between rows 720 and 732.
    sky.setColorAt(0.61, QColor(90, 120, 70));
    sky.setColorAt(1, QColor(60, 80, 40));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv(int(random.bounded(360)), 90 + int(random.bounded(80)),
                                   80 + int(random.bounded(120))));
        // The centres lie from 55% of the height down to just past the bottom edge, so the bushes
        // crowd the field and the larger ones reach above the horizon. Their hue is drawn from the
        // full circle, so they are not all green.
        p.drawEllipse(QPointF(random.bounded(shot.width()),
                              shot.height() * 0.55 + random.bounded(shot.height() / 2)),
                      20 + random.bounded(120), 10 + random.bounded(80));
    }
    return image;
}

// A panel of big bold lines on a post, standing in an outdoor scene.
inline QImage signOutdoors(QSize shot, const QStringList& lines, int pixelSize, QColor panel,
                           QColor ink, QPointF at, quint32 seed) {
    // The sign is painted straight onto the scene and does not pass through photographed(), so it
    // gets no turn, uneven light or noise. The seed affects only the background.
    QImage image = outdoors(shot, seed);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    // The panel must fit the longest line, whichever that is, so all lines are measured before the
    // box is laid out.
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, QFontMetrics(font).horizontalAdvance(line));
    // The extra font size of width leaves half on either side of the longest line. Two lines at
    // size 70 give a height of 2 × 91 + 42 = 224.
    const QRectF box(at.x(), at.y(), width + pixelSize,
                     lines.size() * pixelSize * 1.3 + pixelSize * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 70));
    // The post is as long as the shot is high, so it runs off the lower edge wherever the panel
    // stands; the painter clips the rest.
    p.drawRect(QRectF(box.center().x() - 6, box.bottom(), 12, shot.height()));
    p.setBrush(panel);
    p.drawRoundedRect(box, 8, 8);
    p.setPen(ink);
    // This is a baseline again. In the 224-high panel of two lines at size 70 they stand 77 and
    // 168 below its top, which leaves room under the last one.
    double y = box.top() + pixelSize * 1.1;
    for (const QString& line : lines) {
        p.drawText(QPointF(box.left() + pixelSize / 2.0, y), line);
        y += pixelSize * 1.3;
    }
    return image;
}

// The receipt a phone photographed whole: six lines, one "TOTAL" line
// whose amount stands far to the right.
inline QStringList sixLineReceipt() {
    return {QStringLiteral("CORNER CAFE"),           QStringLiteral("Lunch for two   36.00"),
            QStringLiteral("Lemonade x2      6.50"), QStringLiteral("TOTAL      42.50"),
            QStringLiteral("Card payment"),          QStringLiteral("Thank you!")};
}

// A shop's receipt with its prices in a column far to the right, ending
// "TOTAL" and "CARD" with `total`, photographed on a grey table turned by
// `degrees`, at the analysis size (768 × 1,024).
inline QImage turnedReceipt(const QString& total, double degrees, quint32 seed) {
    // The columns are made with spaces and hold only in a fixed-width font. The prices end at
    // character 28, and TOTAL and CARD are padded to 23, so a `total` of five characters such as
    // "42.50" lines up with them; a longer one sticks out to the right.
    const QStringList lines = {"FRESH FOODS MARKET",
                               "High Street 4",
                               "",
                               "Milk 1l                 1.19",
                               "Bread                   2.49",
                               "Coffee beans           12.90",
                               "Apples 1kg              3.20",
                               "Cheese                  6.40",
                               "Yoghurt x4              2.36",
                               "Pasta                   1.79",
                               "Tomato sauce            2.10",
                               "",
                               "TOTAL                  " + total,
                               "CARD                   " + total,
                               "",
                               "Thank you, come again"};
    const QImage sheet =
        paperSheet({620, 980}, lines, QStringLiteral("DejaVu Sans Mono"), 24, 1.5, 32);
    // The sheet's 980 pixels shrink to 80% of 768, about 614, so the 24-pixel type ends up near 15
    // pixels high in the picture.
    return photographed(sheet, {768, 1024}, 0.8, degrees, seed, QColor(128, 128, 126));
}

// A screenshot of a terminal window at 1,280 × 800 (its title bar, then
// lines of commands and their output), light or dark, as the screenshot
// tool saved it.
inline QImage terminalScreenshot(bool dark) {
    // Nothing is turned, shaded or made noisy here: the background stays one flat colour, unlike
    // the photographed sheets.
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(dark ? QColor(48, 10, 36) : QColor(Qt::white));
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(0, 0, image.width(), 37, dark ? QColor(43, 43, 43) : QColor(235, 235, 235));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(dark ? Qt::white : Qt::black);
    p.drawText(580, 24, QStringLiteral("user@host: ~"));
    const QStringList output = {"$ ls -la",
                                "total 48",
                                "drwxr-xr-x  5 user user 4096 Mar  3 10:12 .",
                                "-rw-r--r--  1 user user  220 Mar  3 10:12 .bash_logout",
                                "$ git status",
                                "On branch main",
                                "nothing to commit, working tree clean",
                                "$ make -j4",
                                "[ 42%] Building CXX object src/main.cpp.o",
                                "[100%] Linking CXX executable app"};
    int i = 0;
    // The first baseline lies below the 37-pixel title bar, and a step of 19 gives 39 rows before
    // the limit of 790. The ten lines of output repeat to fill them.
    for (int y = 57; y < image.height() - 10; y += 19, ++i) {
        // Every seventh row is green, counted by row and not by content. As the text repeats every
        // ten rows, the green falls on a different line each time: row 7 is "$ make -j4", row 14
        // is "$ git status".
        p.setPen(i % 7 == 0 ? QColor(78, 154, 6)
                 : dark     ? QColor(238, 238, 236)
                            : QColor(23, 20, 33));
        p.drawText(6, y, output[i % output.size()]);
    }
    return image;
}

// Builds the whole set anew on each call, the documents first and then the scenes that are none.
// Each picture has its own seed, so no two share their grain, noise or bushes, and a new one
// should bring an unused seed.
inline std::vector<PaperPicture> paperPictures() {
    const QString mono = QStringLiteral("DejaVu Sans Mono");
    const QString sans = QStringLiteral("DejaVu Sans");
    const QString serif = QStringLiteral("DejaVu Serif");
    const QSize portrait(1200, 1600);
    const QSize landscape(1600, 1200);
    std::vector<PaperPicture> out;

    const QStringList shop = {"MARKET HALL GROCERS",
                              "12 Harbour Street",
                              "Tel 01632 960123",
                              "",
                              "Sourdough loaf        3.80",
                              "Butter 250g           2.45",
                              "Free range eggs x6    3.10",
                              "Tomatoes 500g         1.95",
                              "Olive oil 500ml       6.90",
                              "Parmesan 200g         4.75",
                              "Basil                 1.20",
                              "Spaghetti 1kg         2.30",
                              "Red wine              9.50",
                              "Sparkling water x2    1.60",
                              "Oranges 1kg           2.85",
                              "Dark chocolate        2.10",
                              "",
                              "SUBTOTAL             42.50",
                              "VAT incl.             7.08",
                              "TOTAL                42.50",
                              "",
                              "VISA ****1234        42.50",
                              "04/07/2025 18:42  #0042",
                              "THANK YOU FOR SHOPPING"};
    // The 24 lines end at a baseline of 765 on a sheet 1500 high, so the lower half of this paper
    // is blank.
    out.push_back(
        {"long receipt",
         photographed(paperSheet({560, 1500}, shop, mono, 22, 1.45, 30), portrait, 0.9, 2.0, 1),
         true});
    // One sheet serves three pictures, so they differ in distance, angle and frame but not in
    // text. At the shares 0.45, 0.62 and 1.0 the 26-pixel type comes out at about 23, 31 and 50
    // pixels.
    const QImage cafe = paperSheet({520, 620}, sixLineReceipt(), mono, 26, 1.6, 34);
    out.push_back({"six-line receipt", photographed(cafe, portrait, 0.62, -3.0, 2), true});
    out.push_back({"six-line receipt, far", photographed(cafe, landscape, 0.45, 4.0, 3), true});
    out.push_back({"six-line receipt, close", photographed(cafe, portrait, 1.0, 1.0, 10), true});
    const QStringList shortInvoice = {"INVOICE 2025-118", "Website hosting, July 2025",
                                      "Total due: 42.50 EUR"};
    // The baselines are at 160, 236 and 312 on a page 1754 high: this is the case of a document
    // that is nearly all empty paper.
    out.push_back({"three-line invoice",
                   photographed(paperSheet({1240, 1754}, shortInvoice, sans, 40, 1.9, 120),
                                portrait, 0.92, 1.0, 4, QColor(90, 90, 96)),
                   true});
    const QStringList invoice = {"INVOICE",
                                 "Northwind Design Ltd",
                                 "7 Mill Lane, Bristol BS1 4QA",
                                 "",
                                 "Invoice number: 2025-0117",
                                 "Date: 1 July 2025",
                                 "Bill to: Sam Carter, 22 Elm Road",
                                 "",
                                 "Description                     Qty   Amount",
                                 "Logo design                       1   350.00",
                                 "Business cards (250)              2    90.00",
                                 "Letterhead template               1   120.00",
                                 "",
                                 "Subtotal                              560.00",
                                 "VAT 20%                               112.00",
                                 "Total due                             672.00",
                                 "",
                                 "Payment within 30 days. Thank you."};
    out.push_back({"invoice page",
                   photographed(paperSheet({1240, 1754}, invoice, serif, 30, 1.7, 110), portrait,
                                0.95, -1.5, 5, QColor(70, 70, 76)),
                   true});
    const QStringList card = {"Dr Anna Weber", "Dental Surgeon", "Marktplatz 4, 79098 Freiburg",
                              "+49 761 555 0142", "anna.weber@praxis-weber.de"};
    out.push_back({"business card",
                   photographed(paperSheet({1050, 600}, card, sans, 40, 1.6, 60), landscape, 0.7,
                                -2.0, 11, QColor(60, 64, 70)),
                   true});
    QStringList book;
    // The running number makes each line a different text, and 26 of them fill the page down to a
    // baseline of 1484 out of 1754.
    for (int i = 0; i < 26; ++i)
        book << QStringLiteral("the river ran quiet under the old stone bridge, and every %1")
                    .arg(i);
    out.push_back({"book page",
                   photographed(paperSheet({1240, 1754}, book, serif, 34, 1.6, 100), portrait, 0.98,
                                0.5, 12, QColor(40, 40, 40)),
                   true});

    out.push_back({"street sign",
                   signOutdoors(landscape, {"GOLDEN GATE", "VISTA POINT"}, 70, QColor(20, 110, 60),
                                Qt::white, {520, 240}, 6),
                   false});
    out.push_back({"poster",
                   signOutdoors(portrait, {"SUMMER", "FEST", "2024"}, 120, QColor(250, 220, 60),
                                QColor(30, 30, 30), {260, 220}, 7),
                   false});
    out.push_back({"protest sign",
                   signOutdoors(portrait, {"SAVE OUR", "LIBRARY"}, 110, QColor(245, 245, 240),
                                QColor(20, 20, 120), {200, 300}, 14),
                   false});
    out.push_back({"shop front",
                   signOutdoors(landscape, {"BAKERY"}, 90, QColor(240, 240, 235),
                                QColor(120, 30, 30), {600, 300}, 8),
                   false});
    {
        QImage street = signOutdoors(landscape, {"PHARMACY"}, 50, QColor(30, 120, 60), Qt::white,
                                     {80, 140}, 15);
        // Three more panels are painted over the finished sign scene, so the text lies in separate
        // places across the picture. The painter is declared after the image and is therefore
        // destroyed before it.
        QPainter p(&street);
        QFont font(sans);
        font.setPixelSize(40);
        font.setBold(true);
        p.setFont(font);
        p.fillRect(QRect(900, 260, 520, 70), QColor(20, 40, 120));
        p.setPen(Qt::white);
        p.drawText(920, 310, QStringLiteral("KING STREET"));
        p.fillRect(QRect(500, 820, 300, 80), QColor(250, 250, 250));
        // This pen stays in force for the yellow panel too, so both of the last texts are black.
        p.setPen(Qt::black);
        p.drawText(520, 875, QStringLiteral("LK 24 XYZ"));
        p.fillRect(QRect(1150, 700, 380, 70), QColor(240, 200, 40));
        p.drawText(1165, 750, QStringLiteral("OPEN 9-17 DAILY"));
        out.push_back({"street with signs", street, false});
    }
    out.push_back({"landscape", outdoors(landscape, 9), false});
    return out;
}

}  // namespace tarnix::photos::testing
