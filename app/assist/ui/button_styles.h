// The assistant's three button looks: the ordinary glass button, the small
// symbol-only button and the one emphasised (primary) button. Colours come
// from the Glass palette and are resolved when painted, so a change of
// scheme or contrast recolours every button without rebuilding it.
//
// Main thread only.
#pragma once

#include <QAbstractButton>

#include <optional>

#include "style/glass.h"

namespace tarnix::assist {

enum class AssistButtonStyle { glass, icon, primary };

struct AssistButtonState {
    bool enabled = true;
    bool pressed = false;
    bool hovered = false;
};

// What a style draws in a state: the fill (none: clear), the inner border
// and the opacity of the whole button.
struct AssistButtonLook {
    std::optional<panel::Glass::Palette> fill;
    std::optional<panel::Glass::Palette> border;
    qreal opacity = 1.0;

    bool operator==(const AssistButtonLook&) const = default;
};

AssistButtonLook assistButtonLook(AssistButtonStyle style, AssistButtonState state);

// A push button drawn in one of the three looks. The glass label stays on
// one line (elided at the end); the icon button is exactly 24 by 22 and
// takes clicks in its whole rectangle, the others only inside their rounded
// shape. The primary button does not follow the pointer.
class AssistButton final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit AssistButton(AssistButtonStyle style, const QString& text = {},
                          QWidget* parent = nullptr);

    AssistButtonStyle style() const { return style_; }
    // A design symbol drawn in the look's ink, resolved when painted (so it
    // follows light, dark and contrast), instead of an icon.
    void setSymbol(const QString& symbol, qreal size);
    const QString& symbol() const { return symbol_; }
    // Drawn at this much of the look's opacity (a dimmed button still takes
    // clicks); 1 by default.
    void setDimming(qreal opacity);
    qreal dimming() const { return dimming_; }
    AssistButtonState state() const;
    bool hovering() const { return hovering_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    qreal cornerRadius() const;
    AssistButtonStyle style_;
    bool hovering_ = false;
    QString symbol_;
    qreal symbolSize_ = 0;
    qreal dimming_ = 1;
};

}  // namespace tarnix::assist
