// A clipboard in memory for tests: other applications copy with `copy`, the
// program's own writes carry the internal marker like the real ones.
#pragma once

#include <QMap>

#include "launcher/clipboard/pasteboard.h"

namespace tarnix::launcher {

class FakePasteboard final : public Pasteboard {
  public:
    std::uint64_t changeCount() const override { return count; }
    QStringList types() const override { return typeList; }
    std::optional<std::string> text() const override { return content; }
    QByteArray data(const QString& type) const override { return extra.value(type); }
    void writeOwnText(const std::string& t) override {
        ++ownWrites;
        copy(t, {QStringLiteral("text/plain"), kInternalWriteType});
    }

    // Another application copies.
    void copy(std::optional<std::string> t, QStringList types = {QStringLiteral("text/plain")},
              QMap<QString, QByteArray> data = {}) {
        ++count;
        content = std::move(t);
        typeList = std::move(types);
        extra = std::move(data);
    }

    std::uint64_t count = 7;
    int ownWrites = 0;  // the texts the program pasted or inserted
    std::optional<std::string> content;
    QStringList typeList;
    QMap<QString, QByteArray> extra;
};

}  // namespace tarnix::launcher
