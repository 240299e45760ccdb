// In-place editing of a text preview: whether a previewed file may be
// edited at all (PreviewEditability), and one edit with its safe save
// (PreviewEditSession).
//
// Only whole, existing, non-binary, UTF-8, writable files of an editable kind
// are edited. A save refuses a file that vanished, became read-only, is no
// longer UTF-8 or changed on disk since editing began, and otherwise writes a
// temporary ".tarnix-save-<UUID>" file beside the file and renames it over
// the file, so a failed or interrupted save never leaves a half-written file
// (platform/files/safe_replace.h). Synchronous file work on the caller's
// thread; one session is used by one thread.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include "platform/files/safe_replace.h"

namespace tarnix::preview {

// Why a preview cannot be edited, in declaration order.
enum class PreviewEditRefusal {
    unsupportedKind,
    notDownloaded,
    package,
    binary,
    truncated,
    readOnly,
    missing,
    notUTF8,
};

namespace PreviewEditability {

// The pane's kind names that may be edited: "text", "code", "markdown".
bool isEditableKind(const QString& kindName);

// Whether the previewed file may be edited: none when it may, else the first
// reason that applies. Reads the file.
std::optional<PreviewEditRefusal> refusal(const QString& kindName, bool truncated,
                                          const std::optional<QUrl>& url);

// The text the pane shows for a refusal.
QString message(PreviewEditRefusal refusal);

}  // namespace PreviewEditability

class PreviewEditSession {
  public:
    struct SaveError {
        enum class Case { underlying, vanished, notWritable, unsupportedEncoding, changedOnDisk };
        Case kind = Case::underlying;
        int errnoValue = 0;  // the platform error of `underlying`
        QString message() const;
    };

    // Starts clean: `contents` is both the baseline and the current text.
    PreviewEditSession(QUrl url, QString contents);

    const QUrl& url() const { return url_; }
    const QString& baseline() const { return baseline_; }
    QString current;
    bool isDirty() const { return current != baseline_; }

    // Saves `current` over the file when the file still holds `baseline`;
    // on success the baseline becomes the current text.
    std::optional<SaveError> save();

    // Where a test stops a save (a crash at the rename); empty: nowhere.
    std::function<void(platform::ReplaceStep)> onSaveStep;

  private:
    QUrl url_;
    QString baseline_;
};

}  // namespace tarnix::preview
