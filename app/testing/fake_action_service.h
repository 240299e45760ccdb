// FakeActionService: the file actions for tests of the panel, with no file
// touched. It records what it was asked and the notices it was given; a
// test sets the rename question's answer. Changes a test wants the panel to
// see are posted through post(), as the real service does after a change.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

#include "panel/action_service.h"

namespace tarnix::panel {

class FakeQuickLook final : public QuickLookService {
  public:
    void toggle(std::vector<QUrl> urls, int index) override {
        visible_ = !visible_ && !urls.empty();
        shown = std::move(urls);
        shownIndex = index;
    }
    void update(std::vector<QUrl> urls, int index) override {
        if (urls.empty()) visible_ = false;
        shown = std::move(urls);
        shownIndex = index;
    }
    void close() override { visible_ = false; }
    bool isVisible() const override { return visible_; }

    std::vector<QUrl> shown;
    int shownIndex = 0;

  private:
    bool visible_ = false;
};

class FakeActionService final : public ActionService {
  public:
    ActionOutcome trash(const std::vector<QUrl>& urls) override {
        trashed.push_back(urls);
        return {urls, {}};
    }
    bool undo() override { return false; }
    ActionOutcome rename(const QUrl& url, const QString& newName) override {
        renamed.push_back({url, newName});
        return {};
    }
    std::optional<ActionOutcome> renameInteractively(const QUrl& url) override {
        asked.push_back(url);
        return renameAnswer;
    }
    ActionOutcome addTag(const QString&, const std::vector<QUrl>&) override { return {}; }
    ActionOutcome removeTag(const QString&, const std::vector<QUrl>&) override { return {}; }
    std::optional<std::vector<QString>> tagsOf(const QUrl&) override { return std::nullopt; }
    void copyPaths(const std::vector<QUrl>& urls) override { copiedPaths.push_back(urls); }
    void copyNames(const std::vector<QUrl>& urls) override { copiedNames.push_back(urls); }
    void openInTerminal(const QUrl& url) override { terminals.push_back(url); }
    void duplicate(const std::vector<QUrl>& urls) override { duplicated.push_back(urls); }
    std::vector<QUrl> relatedFiles(const QUrl&) override { return {}; }
    QuickLookService& quickLookService() override { return quickLook; }
    void showNotice(const QString& message) override { notices.push_back(message); }
    void hideNotice() override {}
    void announce(const QString& text) override { announced.push_back(text); }

    // Posts a change on disk, as the real service does after one.
    void post(const std::vector<QUrl>& urls) { Q_EMIT filesDidChange(urls); }

    struct Rename {
        QUrl url;
        QString name;
    };
    std::vector<std::vector<QUrl>> trashed, copiedPaths, copiedNames, duplicated;
    std::vector<Rename> renamed;
    std::vector<QUrl> asked, terminals;
    std::optional<ActionOutcome> renameAnswer;  // none: the question was cancelled
    std::vector<QString> notices, announced;
    FakeQuickLook quickLook;
};

}  // namespace tarnix::panel
