// The chrome every preview host shares: PreviewGlass (the preview's colours,
// each with a light and a dark value), PreviewFillView (a rounded fill with
// an optional one-pixel border: the content card, the find pill's
// background, the banner's rule), PreviewBannerView (the notice strip across
// the top of a partial preview) and PreviewLabel (a label whose colour is
// resolved when it paints).
//
// Colours are resolved at paint time against a PreviewAppearance, which the
// panel hands in (its own light/dark rule); without one the application
// palette's lightness decides. Views are main thread only.
#pragma once

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractScrollArea;

namespace tarnix::preview {

// Whether the preview paints dark.
struct PreviewAppearance {
    std::function<bool()> isDark;
    bool dark() const;
};

// A colour with a value for each appearance.
struct DynamicColor {
    QColor light;
    QColor dark;
    QColor resolved(bool isDark) const { return isDark ? dark : light; }
};

struct PreviewGlass {
    PreviewGlass() = delete;

    static DynamicColor cardFill();    // the content card
    static DynamicColor cardStroke();  // its border
    static DynamicColor separator();   // rules, the gutter's edge, pill borders
    static DynamicColor pillFill();    // the find pill

    // The text colours of an appearance: label, secondary, tertiary.
    static QColor labelColor(bool isDark);
    static QColor secondaryLabelColor(bool isDark);
    static QColor tertiaryLabelColor(bool isDark);

    // The system's orange and yellow of an appearance (find highlights).
    static QColor systemOrange(bool isDark, qreal alpha);
    static QColor systemYellow(bool isDark, qreal alpha);
};

// Gives screen readers the preview's roles: the pane a group, a banner
// static text (Qt's default for a plain widget is a filler). Once per
// process; the pane and the banner call it when they are made.
void installPreviewAccessibility();

// Thin scrollers that lie over a scrolling view's content, in the
// appearance's ink; restyled only when the ink changed since the last call.
// Hosts call it when they paint.
void styleScrollers(QAbstractScrollArea* view, bool isDark);

class PreviewFillView : public QWidget {
    Q_OBJECT
  public:
    PreviewFillView(DynamicColor fill, std::optional<DynamicColor> stroke, qreal cornerRadius,
                    PreviewAppearance appearance, QWidget* parent = nullptr);

    DynamicColor fill;
    std::optional<DynamicColor> stroke;
    qreal cornerRadius;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PreviewAppearance appearance_;
};

// A label whose text colour comes from `color` each time it paints.
// Its text is plain, never read as markup.
class PreviewLabel : public QLabel {
    Q_OBJECT
  public:
    PreviewLabel(std::function<QColor()> color, QWidget* parent = nullptr);

    std::function<QColor()> color;
    // A one-line text wider than the label is cut here with "…" (none: as
    // QLabel shows it); the label's text and accessible text stay whole.
    Qt::TextElideMode elideMode = Qt::ElideNone;
    // The text as painted.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class PreviewBannerView : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewBannerView(PreviewAppearance appearance, QWidget* parent = nullptr);

    // Shows `text` with spaces and tabs trimmed from both ends (line breaks
    // stay); the banner speaks the same text.
    void setStringValue(const QString& text);
    QString stringValue() const;
    // Lets the label take two lines, cutting the rest at the end.
    void labelAllowsTwoLines();
    // Shows a one-line notice, or hides the banner for an empty one; the
    // height the banner then takes (22 or 0).
    int present(const QString& notice);

    PreviewLabel* label() const { return label_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutViews();

    QLabel* icon_;
    PreviewLabel* label_;
    PreviewFillView* rule_;
    PreviewAppearance appearance_;
    int maxLines_ = 1;
};

}  // namespace tarnix::preview
