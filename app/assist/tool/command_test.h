// The fixture of the developer program's command tests: files in a temporary
// folder and a command run with its output and errors caught as text.
#pragma once

#include <gtest/gtest.h>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

namespace tarnix::assist::tool {

class CommandTest : public ::testing::Test {
  protected:
    using Command = int (*)(const QStringList&, QTextStream&, QTextStream&);

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    int run(Command command, const QStringList& arguments) {
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        const int status = command(arguments, o, e);
        o.flush();
        e.flush();
        return status;
    }

    QTemporaryDir dir;
    QString out, err;
};

}  // namespace tarnix::assist::tool
