// ActionService: what the panel asks of the file actions. The application
// creates the one implementation (actions::FileActions) before the panel's
// controller and hands it over; the panel never sees more than this.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tarnix::panel {

// The outcome of an operation on several items: the ones it changed and,
// when some could not be done, the text that says which and why.
// The floating preview of the selected files: Space shows or hides it, the
// arrow keys in it step through the items.
class QuickLookService : public QObject {
    Q_OBJECT
  public:
    ~QuickLookService() override = default;
    // Shows the items from `index` (clamped), or hides a window already
    // shown; an empty list closes.
    virtual void toggle(std::vector<QUrl> urls, int index) = 0;
    // New items while the window may be open; an empty list closes.
    virtual void update(std::vector<QUrl> urls, int index) = 0;
    virtual void close() = 0;
    virtual bool isVisible() const = 0;

  Q_SIGNALS:
    void indexDidChange(int index);  // after an arrow key moved
    void didClose();                 // after the window was closed
};

struct ActionOutcome {
    std::vector<QUrl> changed;
    QString error;  // empty when every item was done
    bool ok() const { return error.isEmpty(); }
};

class ActionService : public QObject {
    Q_OBJECT
  public:
    ~ActionService() override = default;

    // Moves the items to the Trash; the items that moved can be put back by
    // undo() even when others failed.
    virtual ActionOutcome trash(const std::vector<QUrl>& urls) = 0;
    // Undoes the latest Trash still on the undo stack; false when none.
    virtual bool undo() = 0;
    // Renames in place; `changed` holds the new URL.
    virtual ActionOutcome rename(const QUrl& url, const QString& newName) = 0;
    // Asks for the new name over the panel, then renames; none when the
    // question was cancelled or there is no panel to ask over.
    virtual std::optional<ActionOutcome> renameInteractively(const QUrl& url) = 0;
    // The window questions open over (the panel's); null: none.
    virtual void setHostWindow(QWidget* /*window*/) {}
    virtual ActionOutcome addTag(const QString& name, const std::vector<QUrl>& urls) = 0;
    virtual ActionOutcome removeTag(const QString& name, const std::vector<QUrl>& urls) = 0;
    // The item's tags as stored; none when they cannot be read.
    virtual std::optional<std::vector<QString>> tagsOf(const QUrl& url) = 0;
    virtual void copyPaths(const std::vector<QUrl>& urls) = 0;
    virtual void copyNames(const std::vector<QUrl>& urls) = 0;
    virtual void openInTerminal(const QUrl& url) = 0;
    // Copies each item beside itself under a free name; each failure and
    // the count made show in the notice, the copies in filesDidChange.
    virtual void duplicate(const std::vector<QUrl>& urls) = 0;
    // The file's counterparts that exist (tests and sources, headers and
    // implementations, READMEs and change logs), most likely first.
    virtual std::vector<QUrl> relatedFiles(const QUrl& url) = 0;
    // The Quick Look window of the panel.
    virtual QuickLookService& quickLookService() = 0;

    // The transient confirmation card and the spoken feedback.
    virtual void showNotice(const QString& message) = 0;
    virtual void hideNotice() = 0;
    virtual void announce(const QString& text) = 0;

  Q_SIGNALS:
    // The affected URLs, after anything on disk changed.
    void filesDidChange(const std::vector<QUrl>& urls);
};

}  // namespace tarnix::panel
