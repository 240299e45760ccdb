// FakeResultServices: the result services for tests of the panel, without
// a desktop. It records the reveals, clipboard texts, Open With menus and
// editor opens it was asked for; the copied forms name the count of their
// items.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panel/result_services.h"

namespace tarnix::panel {

class FakeResultServices final : public ResultServices {
  public:
    void copyText(const QString& text) override { copied.push_back(text); }
    QString quotedPaths(const std::vector<QUrl>& urls) override {
        return QStringLiteral("quoted:%1").arg(urls.size());
    }
    QString fileURLs(const std::vector<QUrl>& urls) override {
        return QStringLiteral("urls:%1").arg(urls.size());
    }
    QString markdownLinks(const std::vector<QUrl>& urls,
                          const std::optional<QString>& repoRoot) override {
        markdownRoot = repoRoot;
        return QStringLiteral("md:%1").arg(urls.size());
    }
    QStringList rankingReasons(const engine_client::Hit&) override { return {}; }
    std::optional<std::string> contextFolder(
        const std::optional<platform::ForeignWindow>&) override {
        return folder;
    }
    void reveal(const std::vector<QUrl>& urls) override { reveals.push_back(urls); }
    void showOpenWith(const QUrl& file, QWidget*, std::function<void()>) override {
        openWith.push_back(file);
    }
    bool openInProjectEditor(const engine_client::Hit& hit, std::optional<std::int64_t>) override {
        if (editorFound) edited.push_back(hit.path);
        return editorFound;
    }

    std::optional<std::string> folder;  // the working folder it answers
    bool editorFound = true;
    QStringList copied;
    std::optional<QString> markdownRoot;
    std::vector<std::vector<QUrl>> reveals;
    std::vector<QUrl> openWith;
    std::vector<std::string> edited;
};

}  // namespace tarnix::panel
