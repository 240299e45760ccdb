// Glass: the look the search panel and the assistant share — nineteen
// colours with light, dark and increased-contrast values, six fonts, and the
// small views the panel's chrome is built from.
//
// Colours are resolved when they are painted, from the appearance source
// (the desktop's colour scheme, else the palette's lightness, and its
// contrast request), so every view follows a change without being rebuilt.
// Main thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarnix::platform {
class Appearance;
}

namespace tarnix::panel {

class Glass {
  public:
    Glass() = delete;

    // A colour's values as 0xRRGGBB (only the low 24 bits are read); every
    // resolved colour is opaque.
    struct Palette {
        std::uint32_t light = 0;
        std::uint32_t dark = 0;
        std::optional<std::uint32_t> contrastLight;
        std::optional<std::uint32_t> contrastDark;

        // The contrast value of the appearance when contrast is on and the
        // palette has one, else the plain value of the appearance.
        QColor resolved(bool isDark, bool increasedContrast) const;
        // Resolved for the current appearance; call it when painting.
        QColor color() const;

        bool operator==(const Palette&) const = default;
    };

    static constexpr Palette surface{0xF5F5F7, 0x242426, {}, {}};
    static constexpr Palette sidebar{0xEEEEF0, 0x202022, {}, {}};
    static constexpr Palette cardFill{0xFFFFFF, 0x2C2C2F, {}, {}};
    static constexpr Palette selectionFill{0xDDF8EE, 0x214D46, 0xBCEBDC, 0x2E645A};
    static constexpr Palette hoverFill{0xEAF6F2, 0x293D39, {}, {}};
    static constexpr Palette controlFill{0xE6E6E9, 0x3B3B3F, {}, {}};
    static constexpr Palette cardStroke{0xDEDEE3, 0x45454B, 0x8B8B94, 0x898994};
    static constexpr Palette rim{0xD1D1D7, 0x55555D, 0x80808A, 0xA0A0AA};
    static constexpr Palette separator{0xDCDCE1, 0x424248, 0x92929B, 0x8B8B96};
    static constexpr Palette accent{0x008578, 0x7DDAC7, 0x00665C, 0xAAF3E2};
    static constexpr Palette accentInk{0x00766B, 0x7DDAC7, 0x00564E, 0xAAF3E2};
    static constexpr Palette accentText{0xFFFFFF, 0x142D28, {}, {}};
    static constexpr Palette accentPressed{0x006E63, 0x60C7B2, {}, {}};
    // The red, orange and purple of text (errors; notices and unverified
    // citations; unsupported claims), dark enough in light and light enough
    // in dark to be read on the surfaces and cards (4.5:1): the bright
    // system tones are not, in light.
    static constexpr Palette systemRed{0xD70015, 0xFF6961, {}, {}};
    static constexpr Palette systemOrange{0xC93400, 0xFF9F0A, 0xB02E00, 0xFFB340};
    static constexpr Palette systemPurple{0x8944AB, 0xDA8FFF, 0x7A3A9A, 0xE5A8FF};
    // The system green: added text in a comparison.
    static constexpr Palette systemGreen{0x34C759, 0x30D158, {}, {}};
    // The find-highlight yellow: found or cited text marked over a page or
    // picture (drawn at half strength, so the text shows through).
    static constexpr Palette findHighlight{0xFFFF00, 0xFFD60A, {}, {}};
    // The keyboard-focus blue: the ring of a focused view that draws its own.
    static constexpr Palette keyboardFocus{0x0067F4, 0x1A8CFF, {}, {}};

    static QFont searchFont();    // 22, regular
    static QFont titleFont();     // 14, medium
    static QFont subtitleFont();  // 12, regular
    static QFont sectionFont();   // 11.5, semibold
    static QFont badgeFont();     // 12, regular
    static QFont footerFont();    // 12.5, medium

    // The appearance colours are resolved against. Dark when the desktop's
    // colour scheme says dark, light when it says light, and otherwise dark
    // exactly when the application palette's window colour is dark.
    static bool isDark();
    static bool increasedContrast();

    // The process's appearance source (not owned; it must outlive the
    // views). None: no contrast request and the palette decides.
    static void setAppearance(platform::Appearance* appearance);
    static platform::Appearance* appearance();

    // Text colours of the appearance (label, secondary, tertiary).
    static QColor labelColor();
    static QColor secondaryLabelColor();
    static QColor tertiaryLabelColor();

    // `palette` with the colours of the moment, light or dark, for Qt's own
    // controls (text fields, buttons, a dialog's window).
    static QPalette controlPalette(QPalette palette);
    // The palette of a window of its own (settings, the first-run window):
    // the style's standard one in light, the panel's dark colours in dark.
    static QPalette windowPalette();
    // The style sheet of a list's vertical scroll bar in the panel's colours
    // now: a slim rounded handle in the secondary label colour on no track,
    // so a dark panel shows no light bar (the desktop's own style follows its
    // palette, not the panel's appearance).
    static QString scrollBarStyle();
};

// A key legend in the design's glyphs ("⌘⇧↩", "⇧⌘C", "↩") written the Linux
// way: modifiers as words in the order Ctrl, Alt, Shift, joined with "+",
// then the key ("Ctrl+Shift+Enter", "Ctrl+Shift+C", "Enter").
QString keyLegend(const QString& designLegend);

class GlassRimView;

// A text label whose colour is resolved when it paints (by default the
// appearance's label colour), so it follows scheme and contrast changes.
// Its text is plain: a file named "<h1>Bill.txt" shows as written.
class GlassLabel : public QLabel {
    Q_OBJECT
  public:
    explicit GlassLabel(QWidget* parent = nullptr);
    GlassLabel(const QString& text, std::function<QColor()> color, QWidget* parent = nullptr);

    std::function<QColor()> color;

    // A text wider than the label is cut with an ellipsis where `mode` says
    // (none: clipped, as a plain label does). The label keeps the whole text
    // (text(), the screen reader's name).
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the label's width.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Qt::TextElideMode elide_ = Qt::ElideNone;
};

// The rounded, opaque backdrop of a floating surface, with a one-pixel rim
// that always lies above its content, also above children added later.
class GlassSurfaceView : public QWidget {
    Q_OBJECT
  public:
    explicit GlassSurfaceView(qreal cornerRadius, QWidget* parent = nullptr);

    GlassRimView* rim() const { return rim_; }
    qreal cornerRadius() const { return cornerRadius_; }

  public Q_SLOTS:
    // Repaints the surface and every view inside it (contrast or scheme
    // changed).
    void refreshPalette();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

  private:
    GlassRimView* rim_ = nullptr;
    qreal cornerRadius_;
};

// The one-pixel border of a surface; never takes a click.
class GlassRimView : public QWidget {
    Q_OBJECT
  public:
    explicit GlassRimView(QWidget* parent = nullptr);
    qreal cornerRadius = 18;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A flat rounded fill with an optional one-pixel border. While
// passesClicksThrough is true, a click on the fill itself goes on to the
// widget under it (its parent); its children still take their clicks.
class GlassFillView : public QWidget {
    Q_OBJECT
  public:
    GlassFillView(Glass::Palette fill, std::optional<Glass::Palette> stroke, qreal cornerRadius,
                  QWidget* parent = nullptr);

    Glass::Palette fill;
    std::optional<Glass::Palette> stroke;
    qreal cornerRadius;
    bool passesClicksThrough = true;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A key legend in a small rounded chip: height size + 9, at least as wide as
// high, the legend 5 from each side in the system font at size + 0.5,
// medium. Not an accessible element: the row or hint around it speaks.
class KeycapView : public QWidget {
    Q_OBJECT
  public:
    KeycapView(const QString& designLegend, qreal size, QWidget* parent = nullptr);

    GlassLabel* label() const { return label_; }
    GlassFillView* background() const { return background_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    GlassLabel* label_;
    GlassFillView* background_;
    qreal size_;
};

}  // namespace tarnix::panel
