/*
 * Draws the strip's state from the session: a spinner, progress text and Stop while a turn is
 * active, otherwise the model's symbol and where requests go. The constructor builds all the
 * widgets once, and refresh() then only shows, hides, enables or retitles them. Session changes
 * reach refresh() through a queued call, with one pending flag folding a burst of changes into a
 * single pass. The buttons don't touch the session here but call the shared commands.
 */
#include "assist/window/status_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include "assist/ui/button_styles.h"
#include "assist/ui/symbol_view.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using panel::keyLegend;

namespace {

// A small indeterminate spinner: twelve ticks, the brightest one turning,
// animated only while shown.
class BusySpinner final : public QWidget {
  public:
    explicit BusySpinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        setAccessibleName(QStringLiteral("Working"));
        // Twelve steps of 80 ms make one turn in 960 ms.
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % kTicks;
            update();
        });
    }

  protected:
    // The timer is tied to visibility, so a hidden spinner causes no wakeups; step_ is kept, and
    // the turn goes on where it stopped.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        QColor c = Glass::secondaryLabelColor();
        for (int i = 0; i < kTicks; ++i) {
            // The alpha runs from 0.2 to 1.0 around the ring. At step 0, tick 0 gets 0.2 and tick
            // 11 gets 1.0; at step 1, tick 0 becomes the brightest, so the bright end moves
            // clockwise. Adding kTicks keeps the left side of the remainder from going negative.
            c.setAlphaF(0.2 + 0.8 * ((i - step_ + kTicks) % kTicks) / (kTicks - 1.0));
            p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
            // Each tick is drawn pointing up from the centre; the rotation after it sets the place
            // of the next one.
            p.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
            p.rotate(360.0 / kTicks);
        }
    }

  private:
    static constexpr int kTicks = 12;
    QTimer timer_;
    int step_ = 0;
};

// One line, shortened in the middle; the whole text is what is read.
class MiddleElidedLabel final : public panel::GlassLabel {
  public:
    using GlassLabel::GlassLabel;
    // A minimum width of zero lets the layout squeeze the label, which then elides instead of
    // widening the window.
    QSize minimumSizeHint() const override { return {0, GlassLabel::minimumSizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        // The colour is asked for at each paint, so a change of theme shows without setting it
        // again; without a colour function the palette's text colour is used.
        p.setPen(color ? color() : palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        // Only the drawing is shortened: text() keeps the full string, which refresh() compares
        // and the tests read.
        p.drawText(r, int(Qt::AlignVCenter | Qt::AlignLeft),
                   fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
    }
};

}  // namespace

// Preparing comes first. A streaming turn counts as waiting as long as its answer is empty or only
// white space, for example "No answer text yet · 5s"; any other state reads as generating.
QString AssistStatusBar::status(const AssistTurn& turn) {
    using Case = AssistTurn::State::Case;
    if (turn.state.kind == Case::preparing) return QStringLiteral("Preparing the request…");
    if (turn.state.kind == Case::streaming && turn.answer.trimmed().isEmpty())
        return QStringLiteral("No answer text yet · %1s").arg(turn.waitingSeconds);
    return QStringLiteral("Generating on this computer…");
}

AssistStatusBar::AssistStatusBar(AssistSession& session, AssistViewCommands& commands, bool inTool,
                                 QWidget* parent)
    : QWidget(parent), session_(session), commands_(commands) {
    setObjectName(QStringLiteral("assistStatusBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 2, 12, 10);
    layout->setSpacing(8);

    spinner_ = new BusySpinner(this);
    symbol_ = new AssistSymbolView(
        QString(), 13, [] { return Glass::secondaryLabelColor(); }, this);
    text_ = new MiddleElidedLabel(
        QString(), [] { return Glass::secondaryLabelColor(); }, this);
    text_->setFont(preview::TarnixTypography::font(11, QFont::Normal));
    // The text's own width is ignored, so together with the stretch of 1 the label takes what the
    // buttons leave.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* stop = new AssistButton(AssistButtonStyle::glass, QStringLiteral("Stop"), this);
    stop->setToolTip(QStringLiteral("Stop generating (") + keyLegend(QStringLiteral("⌘.")) + u')');
    connect(stop, &QAbstractButton::clicked, this, [this] { commands_.stopAnswering(); });
    stop_ = stop;
    layout->addWidget(spinner_);
    layout->addWidget(symbol_);
    layout->addWidget(text_, 1);
    layout->addWidget(stop_);

    auto* copy = new AssistButton(AssistButtonStyle::glass, QStringLiteral("Copy Answer"), this);
    // In a tool the tooltip leaves the shortcut out.
    copy->setToolTip(inTool ? QStringLiteral("Copy the latest answer with its sources")
                            : QStringLiteral("Copy the latest answer with its sources (") +
                                  keyLegend(QStringLiteral("⌘⇧C")) + u')');
    connect(copy, &QAbstractButton::clicked, this, [this] { commands_.copyAnswer(); });
    copy_ = copy;
    auto* fresh = new AssistButton(AssistButtonStyle::primary, QStringLiteral("New Session"), this);
    fresh->setToolTip(QStringLiteral("Clear the context and conversation (") +
                      keyLegend(QStringLiteral("⌘N")) + u')');
    connect(fresh, &QAbstractButton::clicked, this, [this] { commands_.newSession(); });
    newSession_ = fresh;
    layout->addWidget(copy_);
    layout->addWidget(newSession_);

    // Every change, the end of a turn included, is drawn once at the next
    // turn of the event loop: a streamed answer changes many times per frame.
    connect(&session_, &AssistSession::willChange, this, [this] {
        // The flag is set before the call is queued, so further changes return here until
        // refresh() clears it. Being queued, refresh() reads the session after the code that
        // emitted the signal has finished.
        if (refreshPending_) return;
        refreshPending_ = true;
        QMetaObject::invokeMethod(this, &AssistStatusBar::refresh, Qt::QueuedConnection);
    });
    // The first pass runs directly, so the bar is filled in before it is shown.
    refresh();
}

void AssistStatusBar::refresh() {
    // Cleared before anything is read: a change that arrives during this pass queues another one
    // instead of being lost.
    refreshPending_ = false;
    const AssistTurn* active =
        session_.activeTurnID() ? session_.turn(*session_.activeTurnID()) : nullptr;
    std::optional<AssistBackendDescriptor> descriptor;
    // The descriptor is looked up only when idle, because an active turn takes the text and leaves
    // the symbol empty.
    if (!active) descriptor = session_.currentDescriptor();
    QString text;
    QString symbol;
    if (active) {
        text = status(*active);
    } else if (descriptor) {
        // Both conditions are needed: local mode with a destination on another machine still gets
        // the network symbol and "sends to".
        const bool here = descriptor->mode == AssistMode::local &&
                          AssistBackendDescriptor::isOnThisComputer(descriptor->destination);
        symbol = here ? QStringLiteral("desktopcomputer") : QStringLiteral("network");
        // A status chip replaces the whole sentence about the model, but the symbol still tells
        // where requests go.
        text = !session_.statusChip().isEmpty()
                   ? session_.statusChip()
                   : descriptor->label() +
                         (here ? QStringLiteral(" · stays on this computer")
                               : QStringLiteral(" · sends to ") + descriptor->destination);
    } else {
        text = QStringLiteral("No mode chosen yet");
    }
    spinner_->setVisible(active != nullptr);
    stop_->setVisible(active != nullptr);
    symbol_->setSymbol(symbol);
    symbol_->setVisible(!symbol.isEmpty());
    // Unchanged text is left alone, so a streaming answer doesn't set the same label and
    // accessible name over and over.
    if (text_->text() != text) {
        text_->setText(text);
        text_->setAccessibleName(text);
    }
    copy_->setEnabled(session_.lastAnswerTurn() != nullptr);
}

QString AssistStatusBar::text() const {
    return text_->text();
}

QString AssistStatusBar::symbol() const {
    // isVisibleTo() asks whether the symbol would show if the bar did, so the answer is right even
    // while the window is hidden.
    return symbol_->isVisibleTo(this) ? symbol_->symbol() : QString();
}

bool AssistStatusBar::showsSpinner() const {
    return spinner_->isVisibleTo(this);
}

}  // namespace tarnix::assist

#include "moc_status_bar.cpp"
