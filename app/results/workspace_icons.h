// The desktop's own icon for a path: folders, applications (their .desktop
// entry's Icon) and files of types without a drawn tile, looked up by MIME
// type in the freedesktop icon theme. Lookups read files and decode images,
// so they run on a worker thread only.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

namespace tarnix::panel {

class WorkspaceIconSource {
  public:
    virtual ~WorkspaceIconSource() = default;
    // The icon for the file at `path` (a folder when `directory`, as the
    // index knows it), `pixels` wide and high; a null image when none is
    // found. Called from worker threads; must be thread-safe.
    virtual QImage icon(const QString& path, bool directory, int pixels) = 0;
};

// Lookup in the icon theme, the way freedesktop desktops look icons up: the
// theme's directories nearest in size, then the themes it inherits, then
// "hicolor", then the pixmaps folder.
class ThemeIconSource final : public WorkspaceIconSource {
  public:
    // `theme` empty reads the desktop's theme name; `searchPaths` empty uses
    // the XDG data folders' "icons" and "pixmaps" folders.
    explicit ThemeIconSource(QString theme = {}, QStringList searchPaths = {});
    QImage icon(const QString& path, bool directory, int pixels) override;

    // The icon names tried for a path, best first (testable without a theme).
    static QStringList iconNamesFor(const QString& path, bool directory);
    // The Icon value of a desktop entry file's [Desktop Entry] group.
    static std::optional<QString> desktopEntryIcon(const QString& desktopFile);

  private:
    struct ThemeDir {
        QString path;  // relative to a theme folder
        int size = 0;
        int minSize = 0;
        int maxSize = 0;
    };
    struct IconFile {
        QString path;
        int dir = 0;  // index into Theme::dirs
    };
    struct Theme {
        QString name;
        std::vector<ThemeDir> dirs;
        QStringList inherits;
        // Every icon file of the theme by icon name, listed once.
        QHash<QString, std::vector<IconFile>> files;
    };
    const Theme* theme(const QString& name);  // mu_ held
    QString findFile(const QString& iconName, int pixels);

    QString themeName_;
    QStringList searchPaths_;
    std::mutex mu_;
    std::vector<std::unique_ptr<Theme>> themes_;      // guarded by mu_
    std::optional<QHash<QString, QString>> pixmaps_;  // guarded by mu_; name -> file
};

}  // namespace tarnix::panel
