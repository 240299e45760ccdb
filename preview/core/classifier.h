// PreviewClassifier: the first step of every preview. Given one path it
// decides what the pane shows and, in the same call, loads what that host
// needs (the text, the folder listing, the thumbnail, the facts of a card).
// It never fails: a missing, unreadable, binary or oversized file is a kind of
// its own. It blocks on file reads, keeps no state and may run on several
// threads at once; never call it on the main thread.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "preview/core/preview_kind.h"

namespace tarnix::preview {

// What the classifier asks of the subsystems that play media. Empty: media
// files are judged not playable.
struct ClassifierHooks {
    std::function<bool(const QString& path)> isAVPlayable;
};

class PreviewClassifier {
  public:
    PreviewClassifier() = delete;

    static PreviewKind classify(const QString& path, const ClassifierHooks& hooks = {});

    // The facts of a card for `path` (a link is judged by its target); none
    // when the path cannot be examined.
    static std::optional<FileMeta> fileMeta(const QString& path);

    // The type tests: the extension first, then the file type the desktop's
    // MIME database gives for the name (`mimeName`, empty for none).
    static bool isImage(const QString& mimeName, const QString& ext);
    static bool isCode(const QString& mimeName, const QString& ext);
    static bool isPlainText(const QString& mimeName, const QString& ext);
};

}  // namespace tarnix::preview
