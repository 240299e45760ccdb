// OpenService: which applications can open a file (the default one first)
// and opening the file with a chosen one. OpenWithMenu shows those
// applications as a pop-up menu and opens the file with the one picked.
//
// Main thread only.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

#include "platform/apps/open_with.h"

class QMenu;
class QWidget;

namespace tarnix::actions {

class OpenService {
  public:
    explicit OpenService(platform::OpenWith& apps) : apps_(apps) {}

    // The desktop's applications for the file in its order, with the default
    // application moved to the front when it is among them (a default that
    // is not listed is not added).
    std::vector<platform::AppEntry> apps(const QUrl& file) const;
    std::optional<platform::AppEntry> defaultApp(const QUrl& file) const {
        return apps_.defaultFor(file.toLocalFile().toStdString());
    }
    // Opens the file with the application; the completion (if any) gets
    // whether the application could be started.
    void open(const QUrl& file, const std::string& appId,
              const std::function<void(bool)>& completion = {}) const;

  private:
    platform::OpenWith& apps_;
};

namespace OpenWithMenu {

// Fills the menu with one item per application (the default one checked);
// a chosen item opens the file with it and, once that worked, calls
// onOpened. With no application the menu holds the one disabled item
// "No applications available".
void fill(QMenu& menu, const QUrl& file, const OpenService& service,
          std::function<void()> onOpened);

// Pops the menu up 12 points right of the anchor's left edge and 4 below
// its bottom, and returns when it closed.
void show(const QUrl& file, const OpenService& service, QWidget* anchor,
          std::function<void()> onOpened);

}  // namespace OpenWithMenu

}  // namespace tarnix::actions
