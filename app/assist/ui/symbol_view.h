// A design symbol drawn in one colour, resolved when painted so it follows
// scheme and contrast changes. Not an accessible element: the text beside
// it speaks.
#pragma once

#include <QWidget>

#include <functional>

class QPainter;

namespace tarnix::assist {

// Draws `symbol` `size` points wide in `ink`, centred in `area`.
void paintAssistSymbol(QPainter& painter, const QRectF& area, const QString& symbol, qreal size,
                       const QColor& ink, qreal devicePixelRatio);

class AssistSymbolView final : public QWidget {
    Q_OBJECT
  public:
    AssistSymbolView(QString symbol, qreal size, std::function<QColor()> color,
                     QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    qreal size_;
    std::function<QColor()> color_;
};

}  // namespace tarnix::assist
