// A scratch folder for the preview's tests, with helpers that write the small
// (or sparse) files the readers and the classifier are tried on.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

#include <gtest/gtest.h>
#include <unistd.h>

namespace tarnix::preview::test {

class Files {
  public:
    Files() { EXPECT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return p;
    }

    // A file of `size` bytes that takes no room on disk (zeros), optionally
    // starting with `head`.
    QString sparse(const QString& name, std::uint64_t size, const QByteArray& head = {}) const {
        const QString p = write(name, head);
        EXPECT_EQ(::truncate(QFile::encodeName(p).constData(), off_t(size)), 0);
        return p;
    }

    QString mkdir(const QString& name) const {
        QDir().mkpath(path(name));
        return path(name);
    }

  private:
    QTemporaryDir dir_;
};

// `n` bytes of lines of ASCII text.
inline QByteArray textOfSize(std::uint64_t n) {
    QByteArray line("the quick brown fox jumps over the lazy dog 0123456789\n");
    QByteArray out;
    out.reserve(qsizetype(n));
    while (std::uint64_t(out.size()) + std::uint64_t(line.size()) <= n) out += line;
    out += QByteArray(qsizetype(n - std::uint64_t(out.size())), 'x');
    return out;
}

// A `w` × `h` PNG of one colour.
inline QByteArray pngOfSize(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace tarnix::preview::test
