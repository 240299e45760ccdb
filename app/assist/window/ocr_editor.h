// AssistOCREditor: the recognized lines of an image or of the scanned page
// on screen, one field each, so the user can correct what text recognition
// got wrong. Return hands the field's text to `onCommit` (also unchanged
// text); the correction reaches the source only through the session, and
// the recognized text stays beside it ("Original: …") while they differ.
//
// Rows are kept by line id: a row's field (its draft) survives updates and
// is replaced only when the line's stored text changes; typing sends
// nothing. Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "assist/sources/assist_source.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tarnix::assist {

class AssistOCRRow final : public QWidget {
    Q_OBJECT
  public:
    explicit AssistOCRRow(QWidget* parent = nullptr);

    // The field takes the line's text when the row is new, the text changed
    // or the line is another one; otherwise the draft stays.
    void setLine(const AssistOCRLine& line);
    const AssistOCRLine& line() const { return line_; }

    QLineEdit* field() const { return field_; }
    // "Original: " and the recognized text, shown while the line is corrected.
    QLabel* original() const { return original_; }

  Q_SIGNALS:
    // Return in the field: the line's text as it stands.
    void committed(int lineID, const QString& text);

  private:
    AssistOCRLine line_;
    bool hasLine_ = false;
    QLineEdit* field_;
    QLabel* original_;
};

class AssistOCREditor final : public QWidget {
    Q_OBJECT
  public:
    explicit AssistOCREditor(QWidget* parent = nullptr);

    void setLines(const std::vector<AssistOCRLine>& lines);
    // The rows in display order.
    const std::vector<AssistOCRRow*>& rows() const { return rows_; }

  Q_SIGNALS:
    // A row's committed().
    void committed(int lineID, const QString& text);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // The fields in the colours of the appearance of the moment.
    void followAppearance();

    QVBoxLayout* layout_;
    QScrollArea* rowsView_;
    QVBoxLayout* rowsLayout_;
    std::vector<AssistOCRRow*> rows_;
};

}  // namespace tarnix::assist
