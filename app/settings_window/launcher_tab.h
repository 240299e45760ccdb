// The Launcher tab's view: the form of LauncherSettings, drawn from its
// state whenever it changes and when the tab is shown; and the snippet
// prompt it asks with.
#pragma once

#include <QWidget>

#include "settings_window/launcher_settings.h"

class QCheckBox;
class QLabel;
class QTableWidget;

namespace tarnix::settings_window {

class LauncherTab final : public QWidget {
  public:
    explicit LauncherTab(LauncherSettings& controller, QWidget* parent = nullptr);

    void redraw();

    // The modal prompt for a snippet's keyword and expansion.
    static std::optional<LauncherSettings::SnippetText> promptForSnippet(
        const QString& message, const QString& confirm,
        const LauncherSettings::SnippetText& initial, QWidget* parent = nullptr);

    QTableWidget* snippetsTable() const { return snippetsTable_; }
    QTableWidget* pluginsTable() const { return pluginsTable_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    int selectedSnippet() const;

    LauncherSettings& controller_;
    QCheckBox* suggestionsBox_;
    QCheckBox* clipboardBox_;
    QLabel* clipboardCountLabel_;
    QTableWidget* snippetsTable_;
    QTableWidget* pluginsTable_;
    QLabel* pluginStatusLabel_;
};

}  // namespace tarnix::settings_window
