/*
 * Builds the widgets of a settings form and the scrolling page that holds them. The label builders
 * start from makeLabel and then adjust font, wrapping or size policy, while makeElidedLabel uses a
 * QLabel subclass that shortens its text as it paints. SettingsForm collects widgets in a column
 * on a body widget; finish() then hands that body to a scroll area, so it comes last and is called
 * once.
 */
#include "forms/settings_form.h"

#include <QAbstractButton>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPainter>
#include <QToolTip>

#include <vector>

#include "forms/accessible_buttons.h"
#include "style/tarnix_typography.h"

namespace tarnix::forms {

using panel::TarnixTypography;

// Plain text keeps markup characters in a name or path visible as typed. The fixed left-to-right
// direction stops Qt from mirroring AlignLeft in a right-to-left locale. The minimum height is
// read from the font, so the font has to be set first.
QLabel* makeLabel(const QString& text, bool secondary, qreal fontSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TarnixTypography::font(fontSize, QFont::Normal));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setLayoutDirection(Qt::LeftToRight);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    // An empty label keeps its line: the height comes from the font.
    label->setMinimumHeight(label->fontMetrics().height());
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

QPushButton* makeButton(const QString& title, std::function<void()> action, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(TarnixTypography::font(13, QFont::Normal));
    // In a dialog, push buttons are auto-default, and Return would press the one with the focus.
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty function is not connected, since calling it would throw. The button is also the
    // connection's context, so the action goes away with it.
    if (action)
        QObject::connect(button, &QPushButton::clicked, button,
                         [action = std::move(action)] { action(); });
    return button;
}

QCheckBox* makeCheckbox(const QString& title, std::function<void(bool)> action, QWidget* parent) {
    // Must come before the box can be asked for its accessible interface.
    useClickingToggles();
    auto* box = new QCheckBox(title, parent);
    box->setFont(TarnixTypography::font(13, QFont::Normal));
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Uses clicked, not toggled: a setChecked() from code, such as loading the stored value, does
    // not run the action.
    if (action)
        QObject::connect(box, &QCheckBox::clicked, box,
                         [action = std::move(action)](bool on) { action(on); });
    return box;
}

void makeStatusLine(QLabel* label, const QString& what) {
    // A name set here would be read in place of the changing text.
    label->setAccessibleName({});
    label->setAccessibleDescription(what);
}

// Runs its own event loop until the alert is closed. The answer is the button's index in the list
// plus kFirstButton, wherever the platform places the button: with three buttons the answers are
// 1000, 1001 and 1002.
int showAlert(AlertStyle style, const QString& message, const QString& info,
              const QStringList& buttons, QWidget* parent) {
    QMessageBox box(style == AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Tarnix"), message, QMessageBox::NoButton, parent);
    box.setInformativeText(info);
    std::vector<QAbstractButton*> made;
    for (const QString& title : buttons)
        made.push_back(box.addButton(title, QMessageBox::AcceptRole));
    // front() and back() below need at least one button, so an empty list gets OK.
    if (made.empty()) made.push_back(box.addButton(QMessageBox::Ok));
    box.setDefaultButton(static_cast<QPushButton*>(made.front()));
    // Escape and the window's close button count as the last button, so a cancelling choice
    // belongs at the end of the list.
    box.setEscapeButton(made.back());
    box.exec();
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (box.clickedButton() == made[i]) return kFirstButton + static_cast<int>(i);
    }
    // No listed button was clicked: answer as the last one.
    return kFirstButton + static_cast<int>(made.size()) - 1;
}

QLabel* makeSectionHeading(const QString& text) {
    QLabel* label = makeLabel(text, false);
    label->setFont(TarnixTypography::font(13, QFont::DemiBold));
    // makeLabel measured the regular face; the height is taken again for the semibold one.
    label->setMinimumHeight(label->fontMetrics().height());
    return label;
}

QFrame* makeSeparator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Starts as a one-line label and undoes what would hold it to one line: the fixed vertical policy
// and the minimum height.
QLabel* makeHint(const QString& text, qreal fontSize) {
    QLabel* label = makeLabel(text, true, fontSize);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its height follows the width it is given, so it takes exactly its lines.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    label->setMinimumHeight(0);
    return label;
}

namespace {

// Shortens only what is painted. text() stays whole, so the tooltip and assistive technology still
// get the full string.
class ElidedLabel final : public QLabel {
  public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override {
        return {fontMetrics().averageCharWidth() * 8, QLabel::minimumSizeHint().height()};
    }

  protected:
    // Elides at each paint, so the shortened text follows the current width without being stored.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        const QRect r = contentsRect();
        p.drawText(r, static_cast<int>(alignment()),
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
    }
    bool event(QEvent* e) override {
        // The whole text where it is shortened.
        if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
            // A text that fits shows no tooltip, but the event is still consumed and does not go
            // on to the parent.
            if (fontMetrics().horizontalAdvance(text()) > contentsRect().width())
                QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(e);
    }
};

}  // namespace

QLabel* makeElidedLabel(const QString& text, qreal fontSize) {
    QLabel* label = new ElidedLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(TarnixTypography::font(fontSize, QFont::Normal));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored makes the layout disregard the text's own width, so a long path is shortened and
    // does not widen the form.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setMinimumHeight(label->fontMetrics().height());
    return label;
}

QLabel* makeFieldLabel(const QString& text) {
    return makeLabel(text, false);
}

QWidget* makeRow(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the widgets at the left.
    layout->addStretch(1);
    return row;
}

// body_ is declared before layout_ and so exists when the layout is built on it. It has no parent
// until finish().
SettingsForm::SettingsForm(int spacing, QMargins insets)
    : body_(new QWidget), layout_(new QVBoxLayout(body_)) {
    layout_->setSpacing(spacing);
    layout_->setContentsMargins(insets);
}

// A row from makeRow is a plain QWidget, recognised by its layout. Buttons are excluded even if
// they have one, and the left alignment keeps them at their natural width.
void SettingsForm::addWidget(QWidget* widget) {
    const bool spans = qobject_cast<QLabel*>(widget) != nullptr ||
                       qobject_cast<QFrame*>(widget) != nullptr || widget->layout() != nullptr;
    if (spans && !qobject_cast<QAbstractButton*>(widget))
        layout_->addWidget(widget);
    else
        layout_->addWidget(widget, 0, Qt::AlignLeft);
}

// The stretch must be the last item, so widgets are added before this call. setWidget makes the
// page the owner of the body and of the widgets in it. The body's minimum height is 1 because Qt
// treats 0 as not set and would fall back on the layout's minimum.
QScrollArea* SettingsForm::finish(int width) {
    layout_->addStretch(1);  // a short form stays at the top
    auto* page = new QScrollArea;
    page->setFrameShape(QFrame::NoFrame);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    page->setWidgetResizable(true);  // the form follows the page's width, so hints re-wrap
    page->setWidget(body_);
    // The page scrolls to the control that takes the focus; itself it is no
    // stop of the Tab chain (an unnamed stop a screen reader reads as blank).
    page->setFocusPolicy(Qt::NoFocus);
    // The page is as tall as the form at the page's width. Left to the
    // layout, its least height would be that of every hint wrapped at its
    // narrowest, and the page would scroll on past its last control.
    body_->setMinimumHeight(1);
    page->viewport()->setAutoFillBackground(false);
    // setWidget turns this fill on, so it is cleared after that call; the window's background then
    // shows through.
    body_->setAutoFillBackground(false);
    // Only a starting size; the caller may resize the page.
    page->resize(width, 560);
    return page;
}

}  // namespace tarnix::forms
