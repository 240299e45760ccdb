// The lower part of the context column: what the assistant works with, shown
// from the session. The selected source's text (editable where it is the
// user's own), a PDF as its page or its extracted text, an image with its
// recognized lines, a cited passage highlighted in its source (or as it was
// sent once the source changed or went), or the whole request sent for a
// question.
//
// The choice and every text shown are plain functions of the session's
// state; AssistSourceInspector keeps its views between updates (so typing,
// scrolling and a decoded picture survive the session's next change) and
// only reloads what the content identities say is new. Main thread only.
#pragma once

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "assist/session/assist_session.h"
#include "assist/sources/assist_backend.h"
#include "assist/sources/assist_turn.h"

class QLabel;
class QVBoxLayout;

namespace tarnix::assist {

class AssistButton;
class AssistFocusTargets;
class AssistGlassCard;
class AssistImageCanvas;
class AssistOCREditor;
class AssistPDFPageView;
class AssistSegmentedControl;
class AssistTextSurface;
struct AssistTextContent;

// What the inspector shows, decided from the session's state. The pointers
// point into the state it was decided from and are read at once.
struct InspectorPlan {
    enum class Body {
        nothing,
        request,        // the sent request of `turn`
        selectedText,   // the selected source's text, no header
        pdf,            // `source`'s page or extracted text, `passage` marked when given
        image,          // `source`'s picture or recognized text, `passage` marked when given
        passageText,    // the unchanged text source with `passage` marked
        passageAsSent,  // `passage`'s own text: its source changed or went
    };
    Body body = Body::nothing;
    // The header's title; none for the selected source.
    std::optional<QString> title;
    const AssistTurn* turn = nullptr;
    const AssistSource* source = nullptr;
    const AssistPassage* passage = nullptr;
};

// The first rule that applies: an inspected request whose turn has a prompt;
// else, without an inspected passage, the selected source (or nothing); else
// the passage, in its source while that has the revision it was cut from.
InspectorPlan planInspector(const std::vector<AssistSource>& sources,
                            const std::vector<AssistTurn>& turns,
                            const std::optional<Uuid>& selectedSourceID,
                            const std::optional<AssistPassage>& inspectedPassage,
                            const std::optional<Uuid>& inspectedRequestTurnID,
                            const QLocale& locale = QLocale());

// "SYSTEM", the system text, "", "USER", the user text, one line each, then
// the pictures sent before the user text, numbered from 1.
QString requestText(const AssistPrompt& prompt);

// "Request sent for “question” — 12,345 characters and 2 images to This
// computer": user-perceived characters of the system and user texts, grouped
// in `locale`. The turn must have a prompt.
QString requestTitle(const AssistTurn& turn, const QLocale& locale = QLocale());

// How a passage is named by its id's first letter: the text view's spoken
// label and the suffix of the title when its source changed since.
struct InspectorLabels {
    QString surface;
    QString changedSince;
    bool operator==(const InspectorLabels&) const = default;
};
InspectorLabels inspectorLabels(const QString& passageID);

// "P2 · Contract.pdf · page 3, extracted lines 4–9", with the changed-since
// suffix unless the source is unchanged.
QString passageTitle(const AssistPassage& passage, bool sourceUnchanged);

// The note above an image: what a question sends of it to the backend that
// would answer now (none: no answer source chosen yet).
QString imageNote(const AssistSource& source,
                  const std::optional<AssistBackendDescriptor>& descriptor);

// The boxes of the picture's recognized lines that share at least one unit
// with the passage, in the picture's order; none without a passage.
std::vector<QRectF> imageBoxes(const AssistImage& image, const AssistPassage* passage);

// The page "Ask about this page" pins: the page the PDF view shows, else the
// passage's, else the source's first page, else 1.
int currentPDFPage(std::optional<int> viewPage, const AssistSource& source,
                   const AssistPassage* passage);

// The editable recognized lines on one page (all of them for no page).
std::vector<AssistOCRLine> ocrLinesOnPage(const AssistSource& source, std::optional<int> page);

class AssistSourceInspector final : public QWidget {
    Q_OBJECT
  public:
    AssistSourceInspector(AssistSession& session, AssistFocusTargets* focus,
                          QWidget* parent = nullptr);

    const InspectorPlan::Body& shownBody() const { return body_; }
    // The header's title; empty while there is no header.
    QString headerTitle() const;
    AssistButton* backButton() const { return back_; }
    AssistTextSurface* textSurface() const { return text_; }
    AssistImageCanvas* imageCanvas() const { return canvas_; }
    AssistPDFPageView* pageView() const { return pageView_; }
    // The page the PDF view shows now, when a PDF view is registered.
    std::optional<int> shownPDFPage() const;
    AssistOCREditor* ocrEditor() const { return editor_; }
    AssistSegmentedControl* pagePicker() const { return pdfPicker_; }
    AssistSegmentedControl* imagePicker() const { return imagePicker_; }
    AssistButton* askAboutPageButton() const { return askPage_; }
    // The secondary note (image, recognized page) and the orange message of
    // a page that cannot be shown.
    QLabel* note() const { return note_; }
    QLabel* message() const { return message_; }

  public Q_SLOTS:
    // Shows what the session's state asks for now.
    void refresh();

  private:
    struct Placed {
        QWidget* widget;
        int stretch;
    };
    void showText(AssistTextContent content);
    // The source's whole text with the passage marked; `label` and the
    // title name it.
    void showExtractedText(const AssistSource& source, const AssistPassage* passage,
                           const QString& label);
    void showPDF(const AssistSource& source, const AssistPassage* passage);
    void showImage(const AssistSource& source, const AssistPassage* passage);
    void showOCRLines(const AssistSource& source, std::vector<AssistOCRLine> lines);

    // Lays out what the last refresh placed, in its order.
    void arrange();

    AssistSession& session_;
    QPointer<AssistFocusTargets> focus_;
    InspectorPlan::Body body_ = InspectorPlan::Body::nothing;
    QVBoxLayout* layout_;
    QWidget* header_;
    QLabel* title_;
    AssistButton* back_;
    AssistSegmentedControl* pdfPicker_;
    AssistSegmentedControl* imagePicker_;
    QLabel* note_;
    QLabel* message_;
    AssistButton* askPage_;
    AssistOCREditor* editor_;
    // The source whose lines the editor shows.
    Uuid ocrSource_;
    AssistGlassCard* textCard_;
    AssistTextSurface* text_;
    AssistGlassCard* imageCard_;
    AssistImageCanvas* canvas_;
    AssistGlassCard* pageCard_;
    AssistPDFPageView* pageView_;
    std::vector<Placed> shown_;
    // The source whose page "Ask about this page" pins, and its passage:
    // the page is read when the button is pressed.
    std::optional<AssistSource> askSource_;
    std::optional<AssistPassage> askPassage_;
};

}  // namespace tarnix::assist
