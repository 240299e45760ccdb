/*
 * Turns a symbol name into a small one-coloured image, drawn either from a desktop theme icon or
 * from a few characters of text. symbolGlyph finds the name in a fixed table, and symbolImage
 * takes the result down one of two paths, depending on whether it names an icon. The icon path
 * first has the process-wide icon theme settings filled in, which happens once and lasts for the
 * run. A null image means that nothing could be drawn: an unknown name, an empty box, or an icon
 * that no theme holds. The icon path goes through QPixmap, so it belongs on the GUI thread.
 */
#include "preview/ui/symbol_images.h"

#include <QDir>
#include <QIcon>
#include <QPainter>

#include <array>
#include <utility>

#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

// One row of the table. The glyph carries either an icon name or a text, with the other left
// empty; symbolImage looks at the icon name first and draws the text only when that is empty.
struct Entry {
    std::string_view symbol;
    SymbolGlyph glyph;
};

// The array's type and length are deduced from the list, which is why each row spells out Entry
// and a new row needs no count changed. Lookup runs from top to bottom and stops at the first
// match, so for a name listed more than once the topmost row decides.
constexpr std::array kSymbols = {
    Entry{"photo.fill", {"image-x-generic-symbolic", {}}},
    Entry{"photo.artframe", {"image-x-generic-symbolic", {}}},
    Entry{"livephoto", {"camera-photo-symbolic", {}}},
    Entry{"square.grid.2x2", {"view-app-grid-symbolic", {}}},
    Entry{"camera.aperture", {"camera-photo-symbolic", {}}},
    Entry{"scribble.variable", {"applications-graphics-symbolic", {}}},
    Entry{"play.rectangle", {"video-x-generic-symbolic", {}}},
    Entry{"film.fill", {"camera-video-symbolic", {}}},
    Entry{"tv.fill", {"video-display-symbolic", {}}},
    Entry{"music.quarternote.3", {"audio-x-generic-symbolic", {}}},
    Entry{"waveform", {"audio-volume-high-symbolic", {}}},
    Entry{"doc.richtext", {"x-office-document-symbolic", {}}},
    Entry{"note.text", {"text-x-generic-symbolic", {}}},
    Entry{"doc.plaintext", {"text-x-generic-symbolic", {}}},
    Entry{"text.alignleft", {"format-justify-left-symbolic", {}}},
    Entry{"doc.text.fill", {"x-office-document-symbolic", {}}},
    Entry{"tablecells", {"x-office-spreadsheet-symbolic", {}}},
    Entry{"list.bullet.rectangle", {"view-list-symbolic", {}}},
    Entry{"rectangle.on.rectangle.angled", {"x-office-presentation-symbolic", {}}},
    Entry{"book.closed.fill", {"accessories-dictionary-symbolic", {}}},
    Entry{"doc.zipper", {"package-x-generic-symbolic", {}}},
    Entry{"cube.box.fill", {"package-x-generic-symbolic", {}}},
    Entry{"externaldrive.fill", {"drive-harddisk-symbolic", {}}},
    Entry{"opticaldisc.fill", {"media-optical-symbolic", {}}},
    Entry{"shippingbox.fill", {"package-x-generic-symbolic", {}}},
    Entry{"chevron.left.forwardslash.chevron.right", {{}, "</>"}},
    Entry{"paintpalette.fill", {"color-select-symbolic", {}}},
    Entry{"curlybraces", {{}, "{ }"}},
    Entry{"curlybraces.square", {{}, "{ }"}},
    Entry{"list.bullet.indent", {"view-list-symbolic", {}}},
    Entry{"doc.badge.gearshape.fill", {"emblem-system-symbolic", {}}},
    // Footer and panel chrome.
    Entry{"doc.on.doc", {"edit-copy-symbolic", {}}},
    Entry{"trash", {"user-trash-symbolic", {}}},
    Entry{"icloud.and.arrow.down", {"folder-download-symbolic", {}}},
    Entry{"magnifyingglass", {"system-search-symbolic", {}}},
    Entry{"folder", {"folder-symbolic", {}}},
    Entry{"doc", {"text-x-generic-symbolic", {}}},
    // The developer commands' rows.
    Entry{"checklist", {"checkbox-checked-symbolic", {}}},
    Entry{"hourglass", {"content-loading-symbolic", {}}},
    Entry{"line.3.horizontal.decrease.circle", {"system-search-symbolic", {}}},
    Entry{"tray", {"folder-download-symbolic", {}}},
    Entry{"doc.text.magnifyingglass", {"edit-find-symbolic", {}}},
    Entry{"brain", {"emblem-system-symbolic", {}}},
    // The calendar and contact rows.
    Entry{"calendar.badge.clock", {"appointment-soon-symbolic", {}}},
    Entry{"lock.open", {"changes-allow-symbolic", {}}},
    // The preview's cards and banners.
    Entry{"questionmark.folder", {"dialog-question-symbolic", {}}},
    // The media host's controls.
    Entry{"play.fill", {"media-playback-start-symbolic", {}}},
    Entry{"pause.fill", {"media-playback-pause-symbolic", {}}},
    Entry{"scissors", {"edit-cut-symbolic", {}}},
    // The preview's find bar and folder browsing.
    Entry{"chevron.up", {"go-up-symbolic", {}}},
    Entry{"chevron.down", {"go-down-symbolic", {}}},
    Entry{"chevron.left", {"go-previous-symbolic", {}}},
    // The assistant's Compare pane: swapping the two texts.
    Entry{"arrow.left.arrow.right", {"object-flip-horizontal-symbolic", {}}},
    // Search chrome: chip removal and the sort pop-up's chevron.
    Entry{"xmark", {"window-close-symbolic", {}}},
    Entry{"chevron.up.chevron.down", {"pan-down-symbolic", {}}},
    // The action HUD's symbols.
    Entry{"arrow.uturn.backward", {"edit-undo-symbolic", {}}},
    Entry{"exclamationmark.triangle", {"dialog-warning-symbolic", {}}},
    Entry{"info.circle", {"dialog-information-symbolic", {}}},
    // The launcher modes' rows.
    Entry{"equal.circle", {"accessories-calculator-symbolic", {}}},
    Entry{"function", {{}, "f(x)"}},
    Entry{"doc.on.clipboard", {"edit-paste-symbolic", {}}},
    Entry{"pin.fill", {"view-pin-symbolic", {}}},
    Entry{"text.append", {"insert-text-symbolic", {}}},
    Entry{"macwindow", {"window-new-symbolic", {}}},
    Entry{"puzzlepiece.extension", {"application-x-addon-symbolic", {}}},
    Entry{"photo.on.rectangle.angled", {"image-x-generic-symbolic", {}}},
    // The quick commands' rows.
    Entry{"timer", {"alarm-symbolic", {}}},
    Entry{"clock", {"preferences-system-time-symbolic", {}}},
    Entry{"character.book.closed", {"accessories-dictionary-symbolic", {}}},
    Entry{"calendar", {"x-office-calendar-symbolic", {}}},
    Entry{"arrow.down.circle", {"folder-download-symbolic", {}}},
    // The settings window's tabs.
    Entry{"gearshape", {"preferences-system-symbolic", {}}},
    Entry{"sparkles", {"starred-symbolic", {}}},
    Entry{"keyboard", {"input-keyboard-symbolic", {}}},
    // No stethoscope in the freedesktop themes: the details sheet, not the
    // battery and plug the power manager's icon shows.
    Entry{"stethoscope", {"preferences-system-details-symbolic", {}}},
    // Applications, system actions and settings panes.
    Entry{"app", {"application-x-executable-symbolic", {}}},
    Entry{"speaker.slash", {"audio-volume-muted-symbolic", {}}},
    Entry{"speaker.wave.1", {"audio-volume-low-symbolic", {}}},
    Entry{"speaker.wave.2", {"audio-volume-medium-symbolic", {}}},
    Entry{"speaker.wave.3", {"audio-volume-high-symbolic", {}}},
    Entry{"display", {"video-display-symbolic", {}}},
    Entry{"moon.zzz", {"weather-clear-night-symbolic", {}}},
    Entry{"lock", {"system-lock-screen-symbolic", {}}},
    Entry{"lock.display", {"system-lock-screen-symbolic", {}}},
    Entry{"sparkles.tv", {"preferences-desktop-screensaver-symbolic", {}}},
    Entry{"circle.lefthalf.filled", {"preferences-desktop-appearance-symbolic", {}}},
    Entry{"paintpalette", {"preferences-desktop-appearance-symbolic", {}}},
    Entry{"eject", {"media-eject-symbolic", {}}},
    Entry{"xmark.square", {"window-close-symbolic", {}}},
    Entry{"arrow.counterclockwise.circle", {"system-reboot-symbolic", {}}},
    Entry{"power", {"system-shutdown-symbolic", {}}},
    Entry{"rectangle.portrait.and.arrow.right", {"system-log-out-symbolic", {}}},
    Entry{"eye", {"view-reveal-symbolic", {}}},
    Entry{"camera.viewfinder", {"applets-screenshooter-symbolic", {}}},
    Entry{"wifi", {"network-wireless-symbolic", {}}},
    Entry{"wave.3.right", {"bluetooth-symbolic", {}}},
    Entry{"network", {"network-wired-symbolic", {}}},
    Entry{"battery.100", {"battery-full-symbolic", {}}},
    Entry{"arrow.triangle.2.circlepath", {"software-update-available-symbolic", {}}},
    Entry{"clock", {"preferences-system-time-symbolic", {}}},
    Entry{"globe", {"preferences-desktop-locale-symbolic", {}}},
    Entry{"person.2", {"preferences-system-sharing-symbolic", {}}},
    Entry{"accessibility", {"preferences-desktop-accessibility-symbolic", {}}},
    Entry{"dock.rectangle", {"view-grid-symbolic", {}}},
    Entry{"magnifyingglass", {"system-search-symbolic", {}}},
    Entry{"photo", {"preferences-desktop-wallpaper-symbolic", {}}},
    Entry{"bell", {"preferences-system-notifications-symbolic", {}}},
    Entry{"hand.raised", {"preferences-system-privacy-symbolic", {}}},
    Entry{"person.crop.circle", {"system-users-symbolic", {}}},
    Entry{"at", {"mail-unread-symbolic", {}}},
    Entry{"computermouse", {"input-mouse-symbolic", {}}},
    Entry{"rectangle.and.hand.point.up.left", {"input-touchpad-symbolic", {}}},
    Entry{"printer", {"printer-symbolic", {}}},
    // The assistant's context column: its add buttons and source rows.
    Entry{"doc.badge.plus", {"document-new-symbolic", {}}},
    Entry{"text.cursor", {"insert-text-symbolic", {}}},
    Entry{"square.and.pencil", {"document-edit-symbolic", {}}},
    Entry{"arrow.clockwise", {"view-refresh-symbolic", {}}},
    Entry{"xmark.circle.fill", {"edit-clear-symbolic", {}}},
    Entry{"doc.text", {"text-x-generic-symbolic", {}}},
    Entry{"arrow.left.arrow.right", {"object-flip-horizontal-symbolic", {}}},
    // The assistant's status bar: answers made here or sent elsewhere.
    Entry{"desktopcomputer", {"computer-symbolic", {}}},
    // The assistant's tool panes.
    Entry{"plus", {"list-add-symbolic", {}}},
    Entry{"arrow.left.arrow.right", {{}, "\u21C4"}},
};

// Symbolic icons come from the desktop's theme, with Adwaita behind it
// (a bare X session names no theme at all).
void ensureIconTheme() {
    // The initialiser of a function-local static runs once, even with several callers, so later
    // calls cost only a check. Changes made to the theme settings afterwards are not overwritten.
    static const bool once = [] {
        // Platform themes without desktop integration (offscreen, bare X)
        // search no system folder at all.
        QStringList paths = QIcon::themeSearchPaths();
        // The user's own data folder is put ahead of the system ones. With neither variable set,
        // the folders tried are ~/.local/share/icons, /usr/local/share/icons and /usr/share/icons,
        // in that order.
        QStringList dataDirs = {
            qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + "/.local/share")};
        // The variable is a colon-separated list; a doubled or trailing colon would otherwise
        // yield an empty entry and with it the folder "/icons".
        dataDirs += qEnvironmentVariable("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
                        .split(':', Qt::SkipEmptyParts);
        // Folders are added behind the ones Qt already searches, and only when absent, so the
        // platform's own order keeps its precedence.
        for (const QString& dir : dataDirs)
            if (!paths.contains(dir + "/icons")) paths << dir + "/icons";
        QIcon::setThemeSearchPaths(paths);
        // hicolor is the bare base theme that icon lookup ends in, so finding it here counts as no
        // choice made. A fallback theme the desktop did choose is kept.
        if (QIcon::fallbackThemeName().isEmpty() ||
            QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        // Same test for the main theme: a desktop that names a real theme keeps it, and the
        // fallback serves just the icons that theme lacks.
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        // The value carries no meaning; the static needs something to be initialised with.
        return true;
    }();
    (void)once;
}

// The length is passed along because a string_view need not end in a zero byte, and the bytes are
// read as UTF-8 so that a text outside ASCII comes through whole.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

// A linear search with an exact, case-sensitive comparison. An unknown name gives nullopt, which
// symbolImage turns into a null image.
std::optional<SymbolGlyph> symbolGlyph(std::string_view symbol) {
    for (const Entry& e : kSymbols)
        if (e.symbol == symbol) return e.glyph;
    return std::nullopt;
}

// The box is in device-independent units and dpr is the number of device pixels to each. A 16 x 16
// box at dpr 2 is painted as 32 x 32 pixels and then marked with ratio 2, so it still takes up 16
// x 16 in a layout.
QImage symbolImage(std::string_view symbol, QSizeF box, QColor color, qreal dpr) {
    const std::optional<SymbolGlyph> glyph = symbolGlyph(symbol);
    // QSizeF counts as empty when either side is zero or negative, so no image without pixels is
    // painted on below.
    if (!glyph || box.isEmpty()) return {};
    // Fractional ratios are rounded to whole pixels: 16 at 1.25 gives 20, and 15 at 1.5 gives 22.5
    // and so 23.
    const QSize pixels(qRound(box.width() * dpr), qRound(box.height() * dpr));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. They have to start with zero alpha, because the
    // recolouring below keeps whatever coverage it finds.
    image.fill(Qt::transparent);
    QPainter p(&image);
    if (!glyph->iconName.empty()) {
        // Must come before the lookup, or a session without a named theme would be searched with
        // no usable theme set.
        ensureIconTheme();
        const QIcon icon = QIcon::fromTheme(qs(glyph->iconName));
        // On this and the next early return the painter, declared after the image, is destroyed
        // before it, so it never outlives what it paints on.
        if (icon.isNull()) return {};
        const QPixmap pm = icon.pixmap(pixels);
        if (pm.isNull()) return {};
        // The pixmap can come back smaller than asked for or with another shape, so it is fitted
        // without distortion and centred. A 32 x 16 pixmap in a 24 x 24 image is drawn as 24 x 12
        // at (0, 6).
        const QSize drawn = pm.size().scaled(pixels, Qt::KeepAspectRatio);
        p.drawPixmap(QRect(QPoint((pixels.width() - drawn.width()) / 2,
                                  (pixels.height() - drawn.height()) / 2),
                           drawn),
                     pm);
        // One colour: keep the icon's coverage, replace its colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // A pixel the icon covers by half gets the colour at half its alpha, which keeps the edges
        // smooth. The icon has to be drawn first: over an empty image this fill would leave
        // nothing.
        p.fillRect(image.rect(), color);
    } else {
        // The size of 1 is only a filler, replaced by the pixel size on the next line; family and
        // weight are what is wanted from this call.
        QFont f = TarnixTypography::font(1, QFont::Bold);
        // The text is sized in pixels because the image has no ratio yet: 32 pixels of height give
        // 27. The lower bound matters for tiny boxes, where one pixel would round down to 0, a
        // size QFont does not accept.
        f.setPixelSize(std::max(1, int(pixels.height() * 0.85)));
        p.setFont(f);
        p.setPen(color);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.drawText(QRect(QPoint(0, 0), pixels), Qt::AlignCenter, qs(glyph->text));
    }
    p.end();
    // Set only after painting. On an image that already carried the ratio, the painter would scale
    // its coordinates by it, and the pixel sizes used above would be enlarged a second time.
    image.setDevicePixelRatio(dpr);
    return image;
}

}  // namespace tarnix::preview
