#include "platform/ocr/text_recognizer.h"

#include "platform/ocr/serial_openmp.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnix::platform::ocr {
namespace {

QGuiApplication& app() {
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication instance(argc, argv);
    return instance;
}

// Black lines of text on white, 28 px high.
QImage printed(const QStringList& lines, QSize size = {700, 500}) {
    app();
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = 60;
    for (const QString& line : lines) {
        painter.drawText(40, y, line);
        y += 50;
    }
    return image;
}

QImage gradient() {
    QImage image(600, 400, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = static_cast<uchar>((x + y) * 255 / 1000);
    return image;
}

GrayImage view(const QImage& image) {
    return {{image.constBits(), static_cast<std::size_t>(image.sizeInBytes())},
            image.width(),
            image.height(),
            static_cast<int>(image.bytesPerLine())};
}

TEST(TextRecognizerTest, ReadsPrintedLinesInOrderWithLowerLeftBoxes) {
    // The amounts stand far from their words, as on a receipt: each line
    // still comes whole.
    const QImage receipt = printed(
        {"CORNER GROCERY", "MILK          2.49", "BREAD         3.10", "TOTAL        42.50"});
    TesseractRecognizer recognizer;
    const Recognition result = recognizer.recognize(view(receipt), {});
    ASSERT_FALSE(result.error) << result.error->message;
    ASSERT_EQ(result.lines.size(), 4u);
    EXPECT_EQ(result.lines[0].text, "CORNER GROCERY");
    EXPECT_EQ(result.lines[1].text, "MILK 2.49");
    EXPECT_EQ(result.lines[3].text, "TOTAL 42.50");
    // The first line is the highest, so its box lies nearest the top (y up).
    EXPECT_GT(result.lines[0].box.y, result.lines[3].box.y);
    for (const RecognizedLine& line : result.lines) {
        EXPECT_GE(line.confidence, RecognitionOptions::kDefaultMinimumWordConfidence);
        EXPECT_GT(line.box.x, 0.0);
        EXPECT_LT(line.box.x + line.box.width, 1.0);
        EXPECT_GT(line.box.y, 0.0);
        EXPECT_LT(line.box.y + line.box.height, 1.0);
    }
}

// Tesseract's OpenMP regions run in place, without libgomp's team of one,
// only on a thread that holds the mark (the recognition pool's) and while
// the switch is on; they read the same lines in every case.
TEST(TextRecognizerTest, TesseractsRegionsRunInPlaceOnlyWhereHeld) {
    const QImage receipt = printed(
        {"CORNER GROCERY", "MILK          2.49", "BREAD         3.10", "TOTAL        42.50"});
    const struct {
        const char* name;
        bool held;
        bool enabled;
        bool inPlace;
    } cases[] = {
        {"a thread without the mark", false, true, false},
        {"a recognition thread", true, true, true},
        {"a recognition thread, switched off", true, false, false},
    };
    std::optional<std::vector<std::string>> first;
    for (const auto& c : cases) {
        // Each on a thread of its own, which makes its own engine.
        std::vector<std::string> lines;
        std::uint64_t inPlace = 0;
        TesseractRegionsInPlace::setEnabled(c.enabled);
        std::thread([&] {
            std::optional<TesseractRegionsInPlace> held;
            if (c.held) held.emplace();
            TesseractRecognizer recognizer;
            const std::uint64_t before = openMpRegionsRunInPlace();
            const Recognition result = recognizer.recognize(view(receipt), {});
            inPlace = openMpRegionsRunInPlace() - before;
            for (const RecognizedLine& line : result.lines) lines.push_back(line.text);
        }).join();
        TesseractRegionsInPlace::setEnabled(true);
        EXPECT_EQ(inPlace > 0, c.inPlace) << c.name << ": " << inPlace << " in place";
        EXPECT_EQ(lines.size(), 4u) << c.name;
        if (!first) first = lines;
        EXPECT_EQ(lines, *first) << c.name;
    }
}

TEST(TextRecognizerTest, LightTextOnADarkGroundReadsAsDarkOnLight) {
    const QStringList lines{"$ make test", "build finished: 42 targets", "all tests passed"};
    const QImage light = printed(lines);
    QImage dark = light;
    dark.invertPixels();
    TesseractRecognizer recognizer;
    const Recognition expected = recognizer.recognize(view(light), {});
    const Recognition result = recognizer.recognize(view(dark), {});
    ASSERT_FALSE(result.error) << result.error->message;
    ASSERT_EQ(result.lines.size(), expected.lines.size());
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        EXPECT_EQ(result.lines[i].text, expected.lines[i].text);
        EXPECT_NEAR(result.lines[i].box.y, expected.lines[i].box.y, 1e-6);
    }
}

TEST(TextRecognizerTest, OnlyAMostlyDarkPictureIsHandedOverInverted) {
    // Three pixels a row, a fourth byte of padding that never counts.
    const struct {
        std::uint8_t pixel, padding;
        bool inverted;
    } cases[] = {
        {0, 255, true},    // black
        {127, 255, true},  // just below the middle
        {128, 0, false},   // the middle: left as it is
        {200, 0, false},   // light
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> pixels{c.pixel, c.pixel, c.pixel, c.padding,
                                               c.pixel, c.pixel, c.pixel, c.padding};
        const std::vector<std::uint8_t> out = invertedWhenDark({pixels, 3, 2, 4}, {0, 0, 3, 2});
        if (!c.inverted) {
            EXPECT_TRUE(out.empty()) << int(c.pixel);
            continue;
        }
        const std::uint8_t expected = 255 - c.pixel;
        EXPECT_EQ(out, std::vector<std::uint8_t>(6, expected)) << int(c.pixel);
    }
    // Only the part is copied; the whole picture decides: a light pixel in a
    // dark picture is inverted, a dark one in a light picture is not.
    const std::vector<std::uint8_t> dark{10, 10, 10, 0, 10, 200, 10, 0};
    EXPECT_EQ(invertedWhenDark({dark, 3, 2, 4}, {1, 1, 1, 1}), std::vector<std::uint8_t>{55});
    const std::vector<std::uint8_t> light{200, 200, 200, 0, 200, 10, 200, 0};
    EXPECT_TRUE(invertedWhenDark({light, 3, 2, 4}, {1, 1, 1, 1}).empty());
}

TEST(TextRecognizerTest, ContentBoundsHoldWhatStandsApartFromTheGround) {
    // 200 x 120 pictures of one ground with at most two other pixels (the
    // second one at the upper left unless told); rows padded to 204 bytes
    // with a padding byte that would count as ink if it were looked at.
    constexpr int w = 200, h = 120, line = 204;
    const struct {
        const char* name;
        std::uint8_t ground, other;
        int x, y;
        PixelBounds expected;
        int x2 = -1, y2 = -1;
    } cases[] = {
        {"blank", 255, 255, 100, 60, {}},
        {"noise of a compressed picture", 255, 243, 100, 60, {}},
        {"faint ink just past the noise", 255, 242, 100, 60, {76, 36, 49, 49}},
        {"black on white", 255, 0, 100, 60, {76, 36, 49, 49}},
        {"light on dark", 20, 230, 100, 60, {76, 36, 49, 49}},
        {"a grey ground", 128, 255, 100, 60, {76, 36, 49, 49}},
        {"the margin stays within the picture", 255, 0, 0, 0, {0, 0, 25, 25}},
        {"and at the far corner", 255, 0, w - 1, h - 1, {w - 25, h - 25, 25, 25}},
        {"half the picture", 255, 0, 100, 24, {76, 0, 100, 120}, 151, 95},
        {"more than half: all of it", 255, 0, 100, 24, {0, 0, w, h}, 152, 95},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(line * h), c.ground);
        for (int y = 0; y < h; ++y)
            for (int x = w; x < line; ++x)
                pixels[static_cast<std::size_t>(y * line + x)] = 255 - c.ground;
        pixels[static_cast<std::size_t>(c.y * line + c.x)] = c.other;
        if (c.x2 >= 0) pixels[static_cast<std::size_t>(c.y2 * line + c.x2)] = c.other;
        EXPECT_EQ(contentBounds({pixels, w, h, line}), c.expected) << c.name;
    }
}

// Only the text's part of a large picture is read; where it stands is told
// in the whole picture's terms all the same.
TEST(TextRecognizerTest, TextInACornerOfAWidePictureReadsAsOnItsOwn) {
    const QStringList lines{"CORNER GROCERY", "TOTAL        42.50"};
    const QImage small = printed(lines);
    const QImage wide = printed(lines, {2000, 1400});
    TesseractRecognizer recognizer;
    const Recognition expected = recognizer.recognize(view(small), {});
    const Recognition result = recognizer.recognize(view(wide), {});
    ASSERT_FALSE(result.error) << result.error->message;
    ASSERT_EQ(result.lines.size(), expected.lines.size());
    for (std::size_t i = 0; i < result.lines.size(); ++i) {
        EXPECT_EQ(result.lines[i].text, expected.lines[i].text);
        // The same pixels from the upper left in both.
        const auto left = [](const NormalizedRect& box, const QImage& in) {
            return box.x * in.width();
        };
        const auto top = [](const NormalizedRect& box, const QImage& in) {
            return (1.0 - box.y - box.height) * in.height();
        };
        EXPECT_NEAR(left(result.lines[i].box, wide), left(expected.lines[i].box, small), 1.0);
        EXPECT_NEAR(top(result.lines[i].box, wide), top(expected.lines[i].box, small), 1.0);
        EXPECT_NEAR(result.lines[i].box.width * wide.width(),
                    expected.lines[i].box.width * small.width(), 1.0);
    }
    // Where the first line was drawn: its left edge at 40 px, its capitals
    // 20 px high on a baseline at 60 px.
    ASSERT_FALSE(result.lines.empty());
    EXPECT_NEAR(result.lines[0].box.x * wide.width(), 40, 4);
    EXPECT_NEAR((1.0 - result.lines[0].box.y - result.lines[0].box.height) * wide.height(), 40, 4);
}

// What Tesseract says while it works (its resolution estimate for a picture
// without one, above all) stays out of standard error, which is the log's.
TEST(TextRecognizerTest, RecognitionWritesNothingToStandardError) {
    const QImage receipt = printed({"CORNER GROCERY", "TOTAL 5.59"});
    TesseractRecognizer recognizer;
    char path[] = "/tmp/tarnix-ocr-stderr-XXXXXX";
    const int capture = ::mkstemp(path);
    ASSERT_GE(capture, 0);
    ::unlink(path);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture, STDERR_FILENO);
    const Recognition result = recognizer.recognize(view(receipt), {});
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_EQ(result.lines.size(), 2u);
    const off_t written = ::lseek(capture, 0, SEEK_END);
    std::string text(static_cast<std::size_t>(std::max<off_t>(written, 0)), '\0');
    ::pread(capture, text.data(), text.size(), 0);
    ::close(capture);
    EXPECT_EQ(text, "");
}

TEST(TextRecognizerTest, TextFreePicturesAndEmptyImagesGiveNoLines) {
    TesseractRecognizer recognizer;
    const QImage plain = gradient();
    const Recognition none = recognizer.recognize(view(plain), {});
    EXPECT_FALSE(none.error);
    EXPECT_TRUE(none.lines.empty()) << (none.lines.empty() ? "" : none.lines[0].text) << " "
                                    << (none.lines.empty() ? 0 : none.lines[0].confidence);
    const Recognition empty = recognizer.recognize(GrayImage{}, {});
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->kind, RecognitionError::Kind::failed);
}

TEST(TextRecognizerTest, CancellationBeforeAndDuringRecognition) {
    const QImage receipt = printed({"CORNER GROCERY", "TOTAL 5.59"});
    TesseractRecognizer recognizer;
    struct Case {
        const char* name;
        int answersBeforeCancel;  // false answers before the first true one
    };
    for (const Case c : {Case{"before the start", 0}, Case{"while running", 1}}) {
        std::atomic<int> asked = 0;
        RecognitionOptions options;
        options.cancelled = [&] { return asked++ >= c.answersBeforeCancel; };
        const Recognition result = recognizer.recognize(view(receipt), options);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->kind, RecognitionError::Kind::cancelled) << c.name;
        EXPECT_TRUE(result.lines.empty()) << c.name;
    }
    // The engine of this thread still works after a cancelled picture.
    EXPECT_EQ(recognizer.recognize(view(receipt), {}).lines.size(), 2u);
}

TEST(TextRecognizerTest, FakeRunsItsHookAndHonoursCancellation) {
    FakeTextRecognizer fake;
    fake.setAnswer({{{"Invoice 2024", 90, {0.1, 0.8, 0.5, 0.05}}}, std::nullopt});
    bool cancel = false;
    fake.setBeforeAnswer([&](const RecognitionOptions&) { cancel = true; });
    RecognitionOptions options;
    options.cancelled = [&] { return cancel; };
    EXPECT_EQ(fake.recognize({}, options).error->kind, RecognitionError::Kind::cancelled);
    EXPECT_EQ(fake.recognize({}, {}).lines.size(), 1u);
    EXPECT_EQ(fake.calls(), 2);
}

}  // namespace
}  // namespace tarnix::platform::ocr
