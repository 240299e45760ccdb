// The desktop clipboard as the clipboard history and the pasting of texts
// see it: a change count, the types (MIME names) on offer, the plain text,
// and the program's own writes, which carry a marker type so the history
// never records them.
#pragma once

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnix::launcher {

// The type the program's own writes carry, with empty data.
inline constexpr char kInternalWriteType[] = "app.tarnix.internal-paste";

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    // Grows by one at every change of the clipboard's content.
    virtual std::uint64_t changeCount() const = 0;
    virtual QStringList types() const = 0;
    // The plain text, or none when the content has no text.
    virtual std::optional<std::string> text() const = 0;
    // The data of one type (a password manager's hint), empty when absent.
    virtual QByteArray data(const QString& type) const = 0;
    // Replaces the content with `text` plus the internal marker.
    virtual void writeOwnText(const std::string& text) = 0;
};

// The X11 clipboard (the CLIPBOARD selection) through Qt; counts the changes
// Qt reports.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
  public:
    explicit QtPasteboard(QObject* parent = nullptr);

    std::uint64_t changeCount() const override { return changes_; }
    QStringList types() const override;
    std::optional<std::string> text() const override;
    QByteArray data(const QString& type) const override;
    void writeOwnText(const std::string& text) override;

  private:
    std::uint64_t changes_ = 0;
};

}  // namespace tarnix::launcher
