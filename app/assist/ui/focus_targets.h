// AssistFocusTargets: the registry of the assistant's focusable views (its
// own and those of the tool panes) and the signals through which Tab,
// Shift+Tab and Escape in any of them come back to the controller.
//
// Views store themselves in their slot whenever they are built or updated;
// the controller only reads. Every slot is a QPointer, so a view that goes
// away leaves an empty slot, which every reader skips. Main thread only.
#pragma once

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractItemView;
class QKeyEvent;

namespace tarnix::assist {

class AssistFocusTargets final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The context column: the selected source's text, or its page or image.
    QPointer<QWidget> contextText;
    QPointer<QWidget> transcript;
    QPointer<QWidget> pdfView;
    // Calculate.
    QPointer<QAbstractItemView> amountTable;
    QPointer<QLineEdit> splitField;
    QPointer<QWidget> calculationResult;
    // Compare.
    QPointer<QComboBox> compareOriginal;
    QPointer<QComboBox> compareChanged;
    QPointer<QComboBox> compareMode;
    QPointer<QWidget> comparisonText;
    // Convert.
    QPointer<QComboBox> convertSource;
    QPointer<QComboBox> convertConversion;
    QPointer<QWidget> conversionOutput;
    // Check.
    QPointer<QComboBox> checkBrief;
    QPointer<QComboBox> checkDraft;
    QPointer<QWidget> checkReport;

    // While shown they ask for an action first: the ring visits them right
    // after the question field.
    QPointer<QWidget> modeChooser;
    QPointer<QWidget> recoveryBar;
    // The view a cited passage or a request was opened from with the
    // keyboard; closing the inspector gives it the focus back.
    QPointer<QWidget> inspectionOrigin;

    // A pending request to focus the amounts table: when it was made and
    // what had the focus then; the table serves it through its hook.
    std::optional<QDateTime> focusAmountsRequested;
    QPointer<QWidget> focusAmountsFrom;
    std::function<void()> handleAmountRequests;

    // Asks the controller to move round the focus ring, or to leave the view
    // (Escape).
    void cycle(bool backwards) { Q_EMIT cycleRequested(backwards); }
    void escape() { Q_EMIT escapeRequested(); }
    // Whether the controller follows the ring (a view without it keeps Qt's
    // own focus chain).
    bool ringConnected() const {
        return isSignalConnected(QMetaMethod::fromSignal(&AssistFocusTargets::cycleRequested));
    }

  Q_SIGNALS:
    void cycleRequested(bool backwards);
    void escapeRequested();
};

// The commands an assistant text view hands on instead of performing.
enum class AssistTextCommand { insertTab, insertBacktab, cancel, complete, other };

// The text command a key press asks for: Tab and Shift+Tab, Escape; with
// Ctrl, Alt or Meta held (or any other key) `other`, so the view keeps it.
AssistTextCommand assistTextCommand(const QKeyEvent& event);

// Tab and Shift+Tab go round the focus ring, Escape (and completion, which
// has no key of its own here) to the escape hook; true when the command was
// taken, also when the registry or its hook is missing (then nothing moves).
// Every other command is the text view's own (false).
bool handleAssistTextCommand(AssistTextCommand command, AssistFocusTargets* focus);

// Takes a view out of the pane: hidden at once, so a focus it held moves on
// (round the ring, through the pane's root), never left with a view that is
// gone; deleted once the event that caused it (perhaps its own click) is
// over.
void retireView(QWidget* view);

// A view with stops of its own (the transcript's links): Tab and Shift+Tab
// move among them before the focus ring moves on.
class AssistInnerStops {
  public:
    virtual ~AssistInnerStops() = default;
    // True when it moved to its next (previous) stop; false at its last
    // (first), and the ring moves on.
    virtual bool stepWithin(bool backwards) = 0;
};

// Routes a text view's Tab, Shift+Tab and Escape through
// handleAssistTextCommand before Qt's focus chain sees them (a view with
// inner stops moves among them first). The filter is a child of the view;
// the registry is held weakly.
void routeAssistTextKeys(QWidget* textView, AssistFocusTargets* focus);

}  // namespace tarnix::assist
