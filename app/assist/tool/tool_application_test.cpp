#include "assist/tool/tool_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "assist/tool/load_command.h"
#include "platform/ocr/recognition_pool.h"
#include "platform/ocr/text_recognizer.h"

namespace tarnix::assist::tool {
namespace {

// `load` of an SVG with text draws that text, which needs a GUI application:
// the program's own application object gives it one even where the
// environment names a display that is not there.
TEST(ToolApplication, LoadReadsAnSvgWithTextWithoutADisplay) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", ":no-such-display");
    char name[] = "tarnix-assist";
    char command[] = "load";
    char* argv[] = {name, command, nullptr};
    int argc = 2;
    const std::unique_ptr<QCoreApplication> app = makeToolApplication(argc, argv);
    ASSERT_TRUE(app);
    EXPECT_EQ(qobject_cast<QApplication*>(app.get()), nullptr) << "no widgets without a window";

    QTemporaryDir dir;
    const QString svg = dir.filePath(QStringLiteral("label.svg"));
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"60\">"
        "<text x=\"10\" y=\"40\" font-size=\"24\">Invoice 42</text></svg>");
    file.close();

    platform::ocr::FakeTextRecognizer recognizer;
    recognizer.setAnswer({{{"Invoice 42", 90, {0.05, 0.3, 0.6, 0.4}}}, std::nullopt});
    platform::ocr::RecognitionPool pool{1};
    platform::ocr::PooledRecognizer reading{recognizer, pool};
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(runLoad({svg, QStringLiteral("--text")}, o, e, reading), 0) << err.toStdString();
    o.flush();
    EXPECT_TRUE(out.contains(QStringLiteral("Invoice 42"))) << out.toStdString();
}

}  // namespace
}  // namespace tarnix::assist::tool
