// The two split settings of the Calculate pane: the people field (a count
// from 1 to 99 with a stepper) and the share field (percents or weights).
// Both write only through the worksheet and show its value whenever the
// user is not typing in them. Main thread only.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <optional>

#include "assist/calculation/calculation_worksheet.h"
#include "assist/ui/focus_targets.h"

namespace tarnix::assist {

// The people count a typed text stands for: a whole decimal number from 1
// to 99 after trimming spaces and tabs (a leading "+" or "-" allowed);
// none for anything else.
std::optional<int> parsePeople(const QString& text);

class AssistSplitField final : public QWidget {
    Q_OBJECT
  public:
    AssistSplitField(AssistCalculationWorksheet& worksheet, AssistFocusTargets& focus,
                     std::function<void()> beep, QWidget* parent = nullptr);

    // Shows the worksheet's count unless the user is typing.
    void refresh();
    void commit();

    QLineEdit* field() const { return field_; }
    QSpinBox* stepper() const { return stepper_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void step(int delta);
    void showPeople();

    QPointer<AssistCalculationWorksheet> worksheet_;
    QPointer<AssistFocusTargets> focus_;
    std::function<void()> beep_;
    QLineEdit* field_;
    QSpinBox* stepper_;
    bool settingStepper_ = false;
};

class AssistShareSpecField final : public QLineEdit {
    Q_OBJECT
  public:
    AssistShareSpecField(AssistCalculationWorksheet& worksheet, AssistFocusTargets& focus,
                         QWidget* parent = nullptr);

    void refresh();
    void commit();

  protected:
    bool event(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QPointer<AssistCalculationWorksheet> worksheet_;
    QPointer<AssistFocusTargets> focus_;
};

}  // namespace tarnix::assist
