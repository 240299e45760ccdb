// make-photos: a deterministic tree of pictures for the photo benchmarks.
//
//   make-photos DIR [--count N] [--seed S] [--matching M]
//
// N pictures (default 20,000) below DIR/Pictures/<year>/<month>, dated over
// the three years before now: small JPEGs with the capture date in EXIF (a
// quarter of them with a later modification time, so only the capture date
// puts them in their period), 5 % "Screenshot from …" PNGs with lines of
// terminal text, 2 % printed receipts (JPEG pages with a shop, items and a
// "TOTAL" line printed close to the edges, as a receipt photographed whole;
// the first one dated in the last calendar month), and some WebP and
// RAW-named files. With --matching M, exactly M pictures are taken in the
// last calendar month (every other one copied in within the last hour, so
// only its capture date puts it there) and no other picture is. Everything
// is drawn here; nothing is downloaded.
#include <QDateTime>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <sys/stat.h>
#include <sys/time.h>
#include <exiv2/exiv2.hpp>

namespace {

bool setCaptureDate(const std::string& path, const QDateTime& when) {
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        const std::string text = when.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        image->exifData()["Exif.Photo.DateTimeOriginal"] = text;
        image->exifData()["Exif.Image.DateTime"] = text;
        image->writeMetadata();
        return true;
    } catch (const Exiv2::Error&) {
        return false;
    }
}

void setModified(const std::string& path, const QDateTime& when) {
    const timeval times[2] = {{static_cast<time_t>(when.toSecsSinceEpoch()), 0},
                              {static_cast<time_t>(when.toSecsSinceEpoch()), 0}};
    ::utimes(path.c_str(), times);
}

QImage scene(std::mt19937& random) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(int(random() % 360), 120, 200));
    QPainter p(&image);
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor::fromHsv(int(random() % 360), 180, 160));
        p.drawEllipse(int(random() % 280), int(random() % 200), 40 + int(random() % 60),
                      30 + int(random() % 50));
    }
    return image;
}

QImage page(const QStringList& lines, QSize size, const QColor& paper, const QColor& ink,
            int pixelSize) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(paper);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(ink);
    int y = pixelSize * 2;
    for (const QString& line : lines) {
        p.drawText(pixelSize, y, line);
        y += pixelSize * 3 / 2;
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string root;
    int count = 20'000;
    int matching = 0;
    unsigned seed = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--matching") == 0 && i + 1 < argc)
            matching = std::atoi(argv[++i]);
        else if (argv[i][0] != '-' && root.empty())
            root = argv[i];
        else
            root.clear(), i = argc;
    }
    if (root.empty() || count <= 0) {
        std::fprintf(stderr, "usage: make-photos DIR [--count N] [--seed S] [--matching M]\n");
        return 2;
    }
    std::mt19937 random(seed);
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 span = 3LL * 365 * 24 * 3600;
    int written = 0, screenshots = 0, receipts = 0, matched = 0;
    const QDate lastMonth = now.date().addMonths(-1);
    const QDate lastMonthStart(lastMonth.year(), lastMonth.month(), 1);
    const QDate lastMonthEnd = lastMonthStart.addMonths(1);
    for (int i = 0; i < count; ++i) {
        // The first receipt lies in the middle of the last calendar month
        // (what "last month" asks for), the rest anywhere.
        const bool receipt = i % 50 == 7;
        const bool screenshot = i % 20 == 3;
        const qint64 back = qint64(random() % span);
        // With a number of pictures matching, the first plain pictures are
        // taken across the last month, every other one copied in today,
        // and nothing else falls in it.
        const bool webp = i % 97 == 5;  // no EXIF: dated by its file
        const bool match = matched < matching && !receipt && !screenshot && !webp;
        QDateTime taken = receipt && receipts == 0 && matching == 0
                              ? QDateTime(lastMonth.addDays(15 - lastMonth.day()), QTime(11, 30))
                              : now.addSecs(-back);
        if (match) {
            taken = QDateTime(lastMonthStart.addDays(matched % lastMonthStart.daysInMonth()),
                              QTime(8 + matched % 12, matched % 60));
        } else if (matching > 0 && taken.date() >= lastMonthStart && taken.date() < lastMonthEnd) {
            taken = taken.addDays(-40);
        }
        const QString folder = QStringLiteral("%1/Pictures/%2/%3")
                                   .arg(QString::fromStdString(root))
                                   .arg(taken.date().year())
                                   .arg(taken.date().month(), 2, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        QString name;
        QImage image;
        bool exif = true;
        if (screenshot) {
            name = taken.toString(QStringLiteral("'Screenshot from 'yyyy-MM-dd hh-mm-ss'.png'"));
            image =
                page({QStringLiteral("$ make test"), QStringLiteral("build finished: 42 targets"),
                      QStringLiteral("all tests passed"), QStringLiteral("$ git status")},
                     {1024, 640}, QColor(30, 30, 30), QColor(220, 220, 220), 26);
            exif = false;
            ++screenshots;
        } else if (receipt) {
            name = QStringLiteral("receipt_%1.jpg").arg(i);
            image = page({QStringLiteral("CORNER SHOP"), QStringLiteral("Coffee 3.50"),
                          QStringLiteral("Bread 2.20"), QStringLiteral("Apples 4.10"),
                          QStringLiteral("Milk 1.20"), QStringLiteral("TOTAL 11.00"),
                          QStringLiteral("Card payment"), QStringLiteral("Thank you")},
                         {600, 800}, Qt::white, Qt::black, 48);
            ++receipts;
        } else if (webp) {
            name = QStringLiteral("IMG_%1.webp").arg(i);
            image = scene(random);
            exif = false;
        } else if (i % 89 == 6) {
            name = QStringLiteral("DSC_%1.nef").arg(i);  // a RAW name over JPEG bytes
            image = scene(random);
        } else {
            name = QStringLiteral("IMG_%1.jpg").arg(i);
            image = scene(random);
        }
        const std::string path = (folder + QLatin1Char('/') + name).toStdString();
        const char* format = name.endsWith(QLatin1String(".png"))    ? "PNG"
                             : name.endsWith(QLatin1String(".webp")) ? "WEBP"
                                                                     : "JPEG";
        if (!image.save(QString::fromStdString(path), format, 80)) continue;
        if (exif && std::strcmp(format, "JPEG") == 0) setCaptureDate(path, taken);
        // A quarter keep a later modification time (copied or edited later).
        const bool copied = match ? matched % 2 == 1 : i % 4 == 1;
        setModified(path, copied ? now.addSecs(-qint64(random() % 3600)) : taken);
        ++written;
        if (match) ++matched;
    }
    std::printf(
        "%d pictures (%d screenshots, %d receipts, %d taken last month) below %s/Pictures\n",
        written, screenshots, receipts, matched, root.c_str());
    return written > 0 ? 0 : 1;
}
