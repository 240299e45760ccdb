// Photo search while the user types in the panel's photos mode: each text
// is parsed into a photo question, a pause in typing starts the budgeted
// search, and its progress and result become the mode's rows, ending in a
// spoken summary. Every new question gets a new generation; anything of an
// older one is dropped before it touches the rows.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/calendar.h>

#include "launcher/launcher_row.h"
#include "photos/photo_outcome.h"
#include "photos/photo_question.h"
#include "photos/photo_search.h"

namespace tarnix::photos {

class PhotoSearchCoordinator final : public QObject {
    Q_OBJECT
  public:
    using Now = std::function<Instant()>;
    using LauncherRow = launcher::LauncherRow;
    static constexpr std::chrono::milliseconds kDebounce{350};

    PhotoSearchCoordinator(PhotoSearching& search, std::chrono::milliseconds debounce, Now now,
                           const icu::Calendar& calendar, QObject* parent = nullptr);
    ~PhotoSearchCoordinator() override;

    // The text of photos mode, on every change of the field.
    void update(const std::string& query);
    // Stops what is pending or running; the rows stay as they are.
    void cancel();
    // Searches the current question again at once.
    void rerun();
    // A file in the file manager (through `revealFile`); a library photo in
    // the library's program, else its file in the file manager.
    void reveal(const PhotoItem& item, const std::function<void(const std::string&)>& revealFile);

    const std::vector<LauncherRow>& rows() const { return rows_; }
    const std::optional<PhotoQuestion>& question() const { return question_; }
    const std::optional<PhotoSearchOutcome>& outcome() const { return outcome_; }
    int generation() const { return generation_; }
    bool searching() const { return debounce_.isActive() || running_ != nullptr; }

    static PhotoSearchBudget budget();
    // The rows' parts. The summary is spoken whole; its first part (the
    // count) is the status row's title, the others its subtitle.
    static std::string summary(const PhotoSearchOutcome& outcome);
    static std::vector<std::string> summaryParts(const PhotoSearchOutcome& outcome);
    static std::string badge(const PhotoItem& item);
    static std::string title(const PhotoItem& item);
    static std::string subtitle(const PhotoItem& item);
    LauncherRow row(const PhotoItem& item) const;
    std::vector<LauncherRow> rows(const PhotoSearchOutcome& outcome) const;
    std::vector<LauncherRow> rows(const PhotoSearchProgress& progress,
                                  const PhotoQuestion& question) const;

  Q_SIGNALS:
    void rowsChanged(const std::vector<launcher::LauncherRow>& rows);
    void announce(const QString& text);

  private:
    void restart();
    void start(int generation);
    void publish(std::vector<LauncherRow> rows);
    static LauncherRow statusRow(const std::string& title, const PhotoQuestion& question);

    PhotoSearching& search_;
    Now now_;
    std::unique_ptr<icu::Calendar> calendar_;
    QTimer debounce_;
    std::vector<LauncherRow> rows_;
    std::optional<PhotoQuestion> question_;
    std::optional<PhotoSearchOutcome> outcome_;
    std::shared_ptr<PhotoSearchRun> running_;
    int generation_ = 0;
};

}  // namespace tarnix::photos
