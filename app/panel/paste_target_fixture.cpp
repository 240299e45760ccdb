// A small text field of another process for the paste test: it writes its
// text to the file named by its one argument whenever the text changes.
#include <QApplication>
#include <QFile>
#include <QLineEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("paste target"));
    QObject::connect(&field, &QLineEdit::textChanged, [&out](const QString& text) {
        QFile file(out);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
    });
    field.resize(300, 40);
    field.show();
    field.activateWindow();
    return app.exec();
}
