// tarnix-bench photos --fixture DIR
//
// The photographs of DIR (bench/testdata/photos, with their licences in its
// README) and the pictures made from them (mirrored, dimmed, grey, turned,
// enlarged, pasted small on a texture), with receipts photographed turned
// up to 5 degrees on a table, terminal screenshots, a clean letter and
// abstract pictures drawn here, each with its truth. Every picture is saved
// and decoded at the analysis size as a photo question reads it, then
// looked at by every detector of the classifier, and a receipt's text is
// read as the text index reads it. Printed: each picture's truth and
// findings, then per subject (people, cat, document, screenshot) the pictures that have
// it, those found, those called so wrongly, precision and recall, and the
// receipt totals read (a quoted "total N" finds the receipt). No timing:
// the figures can be taken on a busy machine.
#include "photo_fixture_cmd.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTransform>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "photos/photo_classifier.h"
#include "photos/photo_paper_fixtures.h"
#include "photos/photo_text_index.h"
#include "preview/core/file_readers.h"

namespace photos = tarnix::photos;

namespace {

struct Picture {
    std::string name;
    QImage image;
    bool person = false;   // a person is in it
    bool frontal = false;  // with a face turned to the camera
    bool cat = false;
    bool document = false;
    std::string total;        // a receipt's total
    bool screenshot = false;  // a picture of a screen
};

QImage mirrored(const QImage& image) {
    return image.mirrored(true, false);
}

QImage dimmed(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    QPainter p(&out);
    p.fillRect(out.rect(), QColor(0, 0, 0, 110));
    return out;
}

QImage grey(const QImage& image) {
    return image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
}

QImage turned(const QImage& image, double degrees) {
    return image.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

QImage enlarged(const QImage& image) {
    return image.scaled(image.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The middle half of the picture, as a closer shot.
QImage closer(const QImage& image) {
    const QRect middle(image.width() / 4, image.height() / 4, image.width() / 2,
                       image.height() / 2);
    return image.copy(middle).scaled(image.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// `image` at `share` of its size, laid on `ground` tiled to 1,024 × 768.
QImage onGround(const QImage& image, const QImage& ground, double share) {
    QImage out(1024, 768, QImage::Format_RGB32);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(out.rect(), QBrush(ground));
    const QImage small =
        image.scaled(image.size() * share, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    p.drawImage(QPoint(out.width() / 3, out.height() / 4), small);
    return out;
}

// A cloudy colour field: a coarse grid of random colours blown up smooth.
QImage cloudy(quint32 seed) {
    QRandomGenerator random(seed);
    QImage grid(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x)
            grid.setPixel(
                x, y,
                qRgb(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256))));
    QImage out = grid.scaled(1024, 768, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    photos::testing::addNoise(out, random);
    return out;
}

// Random rectangles and ellipses on a flat ground.
QImage shapes(quint32 seed) {
    QRandomGenerator random(seed);
    QImage out(1024, 768, QImage::Format_RGB32);
    out.fill(QColor::fromHsv(int(random.bounded(360)), 40, 200));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(int(random.bounded(360)), 50 + int(random.bounded(200)),
                                   50 + int(random.bounded(200))));
        const QRectF r(random.bounded(900), random.bounded(650), 30 + random.bounded(160),
                       30 + random.bounded(160));
        if (i % 2)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    return out;
}

// A clean letter as a scanner with a white ground gives it, upright.
QImage letter() {
    QStringList lines = {"Dear Ms Fischer,"};
    for (int i = 0; i < 18; ++i)
        lines << QStringLiteral("thank you for your letter of 12 March; the order will follow.");
    lines << QStringLiteral("Yours sincerely,") << QStringLiteral("J. Smith");
    return photos::testing::paperSheet({1240, 1754}, lines, QStringLiteral("DejaVu Serif"), 26, 1.7,
                                       110, Qt::white);
}

std::optional<std::vector<Picture>> fixture(const QString& folder) {
    const auto load = [&](const char* name) {
        return QImage(QDir(folder).filePath(QString::fromLatin1(name)))
            .convertToFormat(QImage::Format_RGB32);
    };
    const QImage astronaut = load("astronaut.jpg");
    const QImage chelsea = load("chelsea.jpg");
    const QImage coffee = load("coffee.jpg");
    const QImage grass = load("grass.jpg");
    const QImage brick = load("brick.jpg");
    for (const QImage* image : {&astronaut, &chelsea, &coffee, &grass, &brick})
        if (image->isNull()) return std::nullopt;
    std::vector<Picture> out;
    const auto person = [&](std::string name, QImage image) {
        out.push_back({std::move(name), std::move(image), true, true, false, false, {}});
    };
    person("face", astronaut);
    person("face, mirrored", mirrored(astronaut));
    person("face, dim", dimmed(astronaut));
    person("face, grey", grey(astronaut));
    person("face, turned 6 degrees", turned(astronaut, 6));
    person("face, enlarged", enlarged(astronaut));
    person("face, on grass", onGround(astronaut, grass, 0.6));
    person("face, small on brick", onGround(astronaut, brick, 0.35));
    out.push_back({"person from the side", load("camera.jpg"), true, false, false, false, {}});
    const auto cat = [&](std::string name, QImage image) {
        out.push_back({std::move(name), std::move(image), false, false, true, false, {}});
    };
    cat("cat", chelsea);
    cat("cat, mirrored", mirrored(chelsea));
    cat("cat, dim", dimmed(chelsea));
    cat("cat, enlarged", enlarged(chelsea));
    cat("cat, small on grass", onGround(chelsea, grass, 0.5));
    const auto none = [&](std::string name, QImage image) {
        out.push_back({std::move(name), std::move(image), false, false, false, false, {}});
    };
    none("coffee", coffee);
    none("coffee, mirrored", mirrored(coffee));
    none("coffee, close", closer(coffee));
    for (const char* name :
         {"brick.jpg", "grass.jpg", "gravel.jpg", "horse.jpg", "hubble_deep_field.jpg",
          "retina.jpg", "rocket.jpg", "text.jpg", "clock_motion.jpg"})
        none(name, load(name));
    for (quint32 i = 1; i <= 12; ++i) none("cloudy " + std::to_string(i), cloudy(i));
    for (quint32 i = 1; i <= 8; ++i) none("shapes " + std::to_string(i), shapes(100 + i));
    for (const bool dark : {true, false})
        out.push_back({dark ? "terminal, dark" : "terminal, light",
                       photos::testing::terminalScreenshot(dark),
                       false,
                       false,
                       false,
                       false,
                       {},
                       true});
    out.push_back({"letter", letter(), false, false, false, true, {}});
    const struct {
        const char* total;
        double degrees;
    } receipts[] = {{"47.82", -5}, {"34.00", -3}, {"18.65", -1}, {"42.50", 0},
                    {"9.99", 2},   {"47.82", 3},  {"34.00", 4},  {"18.65", 5}};
    quint32 seed = 1;
    for (const auto& r : receipts) {
        char name[64];
        std::snprintf(name, sizeof name, "receipt, %+.0f degrees", r.degrees);
        out.push_back(
            {name, photos::testing::turnedReceipt(QString::fromLatin1(r.total), r.degrees, seed++),
             false, false, false, true, r.total});
    }
    return out;
}

struct Tally {
    int have = 0;    // pictures that show it
    int found = 0;   // of those, found
    int wrong = 0;   // pictures without it that are called so
    int others = 0;  // pictures without it
    void add(bool truth, bool called) {
        if (truth) {
            ++have;
            found += called;
        } else {
            ++others;
            wrong += called;
        }
    }
    void print(const char* subject) const {
        const int called = found + wrong;
        std::printf("%-26s %3d %6d %6d of %-4d %9.2f %7.2f\n", subject, have, found, wrong, others,
                    called ? double(found) / called : 1.0, have ? double(found) / have : 1.0);
    }
};

}  // namespace

int photoFixtureCommand(const std::string& folder) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char arg0[] = "tarnix-bench";
    char* qtArgv[] = {arg0, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    const std::optional<std::vector<Picture>> pictures = fixture(QString::fromStdString(folder));
    if (!pictures) {
        std::fprintf(stderr, "tarnix-bench photos: no fixture in %s\n", folder.c_str());
        return 1;
    }
    QTemporaryDir saved;
    photos::PhotoClassifier classifier(std::nullopt);
    photos::PhotoTextIndex text(std::nullopt);
    Tally people, frontal, cats, documents, screenshots;
    int totals = 0, totalsRead = 0;
    std::printf("%-26s %-22s %s\n", "picture", "truth", "found");
    for (std::size_t i = 0; i < pictures->size(); ++i) {
        const Picture& p = (*pictures)[i];
        // Saved and decoded as a question reads a file: screenshots as PNG,
        // the rest as a camera's JPEG.
        const bool screen = p.name.starts_with("terminal");
        const QString path = saved.filePath(QString::number(i) + (screen ? ".png" : ".jpg"));
        p.image.save(path, screen ? "PNG" : "JPEG", screen ? -1 : 90);
        const std::optional<QImage> analysed = tarnix::preview::readers::decodeScaled(path, 1024);
        if (!analysed) {
            std::fprintf(stderr, "tarnix-bench photos: %s could not be read\n", p.name.c_str());
            return 1;
        }
        const photos::PhotoClassifier::Reading reading =
            classifier.readLabels(*analysed, photos::PhotoClassifier::kAllDetectors);
        if (reading.error) {
            std::fprintf(stderr, "tarnix-bench photos: %s\n", reading.error->c_str());
            return 1;
        }
        const bool calledPerson = reading.labels.contains(photos::PhotoClassifier::kPeople);
        const bool calledCat = reading.labels.contains(photos::PhotoClassifier::kCat);
        const bool calledDocument = reading.labels.contains(photos::PhotoClassifier::kDocument);
        people.add(p.person, calledPerson);
        if (p.frontal || !p.person) frontal.add(p.frontal, calledPerson);
        cats.add(p.cat, calledCat);
        documents.add(p.document, calledDocument);
        screenshots.add(p.screenshot,
                        reading.labels.contains(photos::PhotoClassifier::kScreenshot));
        std::string read;
        if (!p.total.empty()) {
            ++totals;
            const auto lines = text.recognize(*analysed);
            const auto match = lines
                                   ? photos::PhotoTextIndex::match(*lines, {"total " + p.total}, {})
                                   : std::nullopt;
            const bool ok = match && match->isComplete;
            totalsRead += ok;
            read = ok ? " \"" + match->excerpt + "\"" : " total not read";
        }
        std::string truth = p.person ? (p.frontal ? "face" : "person") : "";
        if (p.cat) truth += "cat";
        if (p.document) truth += p.total.empty() ? "document" : "receipt " + p.total;
        if (p.screenshot) truth += "screenshot";
        std::string found;
        for (const auto& [label, confidence] : reading.labels)
            found += (found.empty() ? "" : " ") + label;
        std::printf("%-26s %-22s %s%s\n", p.name.c_str(), truth.empty() ? "-" : truth.c_str(),
                    found.empty() ? "-" : found.c_str(), read.c_str());
    }
    std::printf("\n%-26s %3s %6s %14s %9s %7s\n", "subject", "has", "found", "called wrongly",
                "precision", "recall");
    people.print("people");
    frontal.print("people, frontal faces");
    cats.print("cat");
    documents.print("document");
    screenshots.print("screenshot");
    std::printf("\nreceipt totals read: %d of %d\n", totalsRead, totals);
    return 0;
}
