/*
 * Shows what the session has selected or opened for inspection: a source's text, PDF page or
 * image, a cited passage, or the request sent for a turn. planInspector() decides which, from
 * plain data and without touching a widget. After a session change refresh() takes such a plan,
 * the show functions fill the views and list them in shown_ from top to bottom, and arrange() lays
 * those out and hides the rest, so the list must be complete by then. The views are made once and
 * reused. Edits and choices go to the session, whose signals bring the next refresh().
 */
#include "assist/window/source_inspectors.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "assist/sources/text_units.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/focus_targets.h"
#include "assist/ui/glass_card.h"
#include "assist/ui/segmented_control.h"
#include "assist/ui/text_surface.h"
#include "assist/window/image_canvas.h"
#include "assist/window/ocr_editor.h"
#include "assist/window/pdf_documents.h"
#include "assist/window/pdf_page_view.h"
#include "style/accessibility_hidden.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::assist {

using panel::Glass;
using panel::TarnixTypography;

namespace {

QString idText(const Uuid& id) {
    return QString::fromStdString(id.text());
}

// The revision is part of the identity, so an edited source counts as new content. Selected text,
// passage text and extracted text share this form: moving between them at one revision keeps the
// same identity.
QString sourceContentID(const Uuid& sourceID, int revision) {
    return QStringLiteral("source:") + idText(sourceID) + u':' + QString::number(revision);
}

// The result points into the caller's vector and holds while that is left unchanged. It is null
// when no source has the id.
const AssistSource* findSource(const std::vector<AssistSource>& sources, const Uuid& id) {
    const auto it = std::find_if(sources.begin(), sources.end(),
                                 [&](const AssistSource& s) { return s.id == id; });
    return it == sources.end() ? nullptr : &*it;
}

// Pages win over an image if a source has both. textBody is used for a source with neither, which
// lets a selection and a passage ask for different text views.
InspectorPlan::Body sourceBody(const AssistSource& source, InspectorPlan::Body textBody) {
    if (source.pages) return InspectorPlan::Body::pdf;
    if (source.image) return InspectorPlan::Body::image;
    return textBody;
}

}  // namespace

// The order of the tests sets the precedence: no sources, an inspected request, an inspected
// passage, the selected source. The plan holds pointers into sources, turns and inspectedPassage,
// so these must stay alive and unchanged while it is used. A title is set for requests and
// passages alone, and refresh() reads its absence as nothing being inspected.
InspectorPlan planInspector(const std::vector<AssistSource>& sources,
                            const std::vector<AssistTurn>& turns,
                            const std::optional<Uuid>& selectedSourceID,
                            const std::optional<AssistPassage>& inspectedPassage,
                            const std::optional<Uuid>& inspectedRequestTurnID,
                            const QLocale& locale) {
    InspectorPlan plan;
    // The column shows its guide card instead, whatever is inspected.
    if (sources.empty()) return plan;
    if (inspectedRequestTurnID) {
        const auto turn = std::find_if(turns.begin(), turns.end(), [&](const AssistTurn& t) {
            return t.id == *inspectedRequestTurnID;
        });
        // A turn that is gone or has no prompt falls through to the passage or the selection. This
        // test also protects requestTitle() and the request view, which dereference the prompt
        // unchecked.
        if (turn != turns.end() && turn->prompt) {
            plan.body = InspectorPlan::Body::request;
            plan.turn = &*turn;
            plan.title = requestTitle(*turn, locale);
            return plan;
        }
    }
    if (!inspectedPassage) {
        if (!selectedSourceID) return plan;
        // An id without a matching source leaves the plan as it was created.
        plan.source = findSource(sources, *selectedSourceID);
        if (plan.source) plan.body = sourceBody(*plan.source, InspectorPlan::Body::selectedText);
        return plan;
    }
    plan.passage = &*inspectedPassage;
    const AssistSource* current = findSource(sources, inspectedPassage->sourceID);
    // A passage's range counts in the text of the revision it was taken from. A passage of
    // revision 1 whose source is now at 2, or has been removed, is therefore shown from the
    // passage's own stored text, with no source in the plan.
    const bool unchanged = current && current->revision == inspectedPassage->sourceRevision;
    plan.title = passageTitle(*inspectedPassage, unchanged);
    if (!unchanged) {
        plan.body = InspectorPlan::Body::passageAsSent;
        return plan;
    }
    plan.source = current;
    plan.body = sourceBody(*current, InspectorPlan::Body::passageText);
    return plan;
}

// The entries become lines, and the empty QString gives a blank line between the two parts. Two
// images add a blank line, the heading, and lines starting with "1. " and "2. ".
QString requestText(const AssistPrompt& prompt) {
    QStringList lines = {QStringLiteral("SYSTEM"), prompt.system, QString(), QStringLiteral("USER"),
                         prompt.user};
    if (!prompt.images.empty()) {
        lines << QString() << QStringLiteral("IMAGES (sent before the user text)");
        int number = 1;
        for (const AssistPrompt::Image& image : prompt.images)
            lines << QString::number(number++) + QStringLiteral(". ") + image.sourceTitle +
                         QStringLiteral(" — ") + image.image.sizeDescription();
    }
    return lines.join(u'\n');
}

// turn.prompt must be set. The count covers the system and user texts; images are named
// separately. With 1200 and 300 characters in an English locale the title says "1,500 characters",
// and a single image adds " and 1 image".
QString requestTitle(const AssistTurn& turn, const QLocale& locale) {
    const AssistPrompt& prompt = *turn.prompt;
    const qsizetype characters = graphemeCount(prompt.system) + graphemeCount(prompt.user);
    QString title = QStringLiteral("Request sent for “") + turn.question + QStringLiteral("” — ") +
                    locale.toString(qlonglong(characters)) + QStringLiteral(" characters");
    if (const std::size_t images = prompt.images.size(); images > 0)
        title += QStringLiteral(" and ") + QString::number(images) +
                 (images == 1 ? QStringLiteral(" image") : QStringLiteral(" images"));
    return title + QStringLiteral(" to ") + turn.backend.destination;
}

// The first letter of the id picks the wording. Unknown letters and an empty id get the cited
// passage's labels. The first string names the text view for accessibility, and the second is what
// passageTitle() appends once the source has changed.
InspectorLabels inspectorLabels(const QString& passageID) {
    const QString changed = QStringLiteral(" (the text has changed since)");
    // front() must not be called on an empty string, so an empty id is turned into a zero
    // character, which leads to the default case.
    switch (passageID.isEmpty() ? u'\0' : passageID.front().unicode()) {
        case u'A':
            return {QStringLiteral("Line of amount ") + passageID,
                    QStringLiteral(" (as read; the text has changed since)")};
        case u'C':
            return {QStringLiteral("Lines of change ") + passageID, changed};
        case u'X':
            return {QStringLiteral("Line where the conversion stopped"), changed};
        case u'R':
            return {QStringLiteral("Lines of requirement ") + passageID +
                        QStringLiteral(" in the brief"),
                    changed};
        case u'E': {
            // Takes the number between the letter and the first dot: "E3.2" becomes "3.2", then
            // "3", and the label names requirement R3. An id without a dot, such as "E3", gives
            // the same.
            const QString number = passageID.mid(1).section(u'.', 0, 0);
            return {QStringLiteral("Lines found for requirement R") + number, changed};
        }
        default:
            return {QStringLiteral("Cited passage ") + passageID,
                    QStringLiteral(" (as sent; the text has changed since)")};
    }
}

QString passageTitle(const AssistPassage& passage, bool sourceUnchanged) {
    QString title = passage.id + itemSeparator() + passage.sourceTitle + itemSeparator() +
                    passage.detailLabel();
    // The wording depends on the id: "C2" gets "(the text has changed since)", while "P2" gets
    // "(as sent; the text has changed since)".
    if (!sourceUnchanged) title += inspectorLabels(passage.id).changedSince;
    return title;
}

// Without a descriptor the note stays general. With one, it says the image is sent only if the
// model accepts images and the source has one; otherwise it says that text alone goes out, which
// also covers a source whose image is missing.
QString imageNote(const AssistSource& source,
                  const std::optional<AssistBackendDescriptor>& descriptor) {
    const QString ending = QStringLiteral("Recognized text may contain recognition errors.");
    if (!descriptor)
        return QStringLiteral(
                   "Questions send the text recognized in this image; the image itself goes only "
                   "to a model that accepts images. ") +
               ending;
    if (descriptor->acceptsImages && source.image)
        return descriptor->provider + QStringLiteral(" receives this image (") +
               source.image->sizeDescription() +
               QStringLiteral(") with the text recognized in it. ") + ending;
    return descriptor->provider +
           QStringLiteral(" receives only the text recognized in this image, not the image. ") +
           ending;
}

// Gives the boxes of the recognized lines that overlap the passage, and none without a passage.
// Two ranges overlap when the later start lies before the earlier end: a passage at 10 to 20 and a
// line at 15 to 30 give 15 < 20, so the line is boxed. A line starting at 20 gives 20 < 20 and is
// left out, and an empty passage range matches nothing.
std::vector<QRectF> imageBoxes(const AssistImage& image, const AssistPassage* passage) {
    std::vector<QRectF> boxes;
    if (!passage) return boxes;
    const TextRange& range = passage->range;
    for (const AssistRecognizedLine& line : image.lines)
        if (std::max(line.range.location, range.location) < std::min(line.range.end(), range.end()))
            boxes.push_back(line.box);
    return boxes;
}

// Falls back step by step: the page on screen, the passage's page, the source's first page, then
// 1. With no page from the view, a passage on page 4 gives 4 even if the source starts at page 1.
int currentPDFPage(std::optional<int> viewPage, const AssistSource& source,
                   const AssistPassage* passage) {
    if (viewPage) return *viewPage;
    if (passage && passage->page) return *passage->page;
    if (source.pages && !source.pages->empty()) return source.pages->front().number;
    return 1;
}

// Without a page the whole list comes back; with one, the matching lines keep their order.
std::vector<AssistOCRLine> ocrLinesOnPage(const AssistSource& source, std::optional<int> page) {
    if (!page) return source.ocrLines;
    std::vector<AssistOCRLine> lines;
    for (const AssistOCRLine& line : source.ocrLines)
        if (line.page == page) lines.push_back(line);
    return lines;
}

namespace {

panel::GlassLabel* smallText(std::function<QColor()> color, QWidget* parent) {
    auto* label = new panel::GlassLabel(QString(), std::move(color), parent);
    label->setFont(TarnixTypography::font(11, QFont::Normal));
    label->setWordWrap(true);
    return label;
}

// The order of the two titles fixes the indexes: 0 is the page or picture and 1 the text. onSelect
// and the setSelected() calls depend on it.
AssistSegmentedControl* makePicker(const QString& page, const QString& text, const QString& label,
                                   const QString& help, QWidget* parent) {
    auto* picker = new AssistSegmentedControl({page, text}, true, parent);
    picker->setAccessibilityLabel(label);
    picker->setHelp(help);
    return picker;
}

}  // namespace

// Makes the views hidden, then connects the session, and calls refresh() last because that needs
// the views to exist. focus may be null, and this class tests it before reading from it.
AssistSourceInspector::AssistSourceInspector(AssistSession& session, AssistFocusTargets* focus,
                                             QWidget* parent)
    : QWidget(parent), session_(session), focus_(focus) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);

    header_ = new QWidget(this);
    auto* header = new QHBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    title_ = smallText(&Glass::secondaryLabelColor, header_);
    // At most two lines of title.
    title_->setMaximumHeight(2 * QFontMetrics(title_->font()).lineSpacing() + 2);
    header->addWidget(title_, 1, Qt::AlignTop);
    back_ = new AssistButton(AssistButtonStyle::glass, QStringLiteral("Back to context"), header_);
    connect(back_, &QAbstractButton::clicked, this, [this] { session_.closeInspection(); });
    header->addWidget(back_, 0, Qt::AlignTop);

    const QString toggleKey = panel::keyLegend(QStringLiteral("⌘⇧T"));
    pdfPicker_ = makePicker(
        QStringLiteral("Page"), QStringLiteral("Extracted text"),
        QStringLiteral("Show the PDF page or the text extracted from it"),
        QStringLiteral("Switch between the page and the extracted text (") + toggleKey + u')',
        this);
    imagePicker_ = makePicker(
        QStringLiteral("Image"), QStringLiteral("Recognized text"),
        QStringLiteral("Show the image or the text recognized in it"),
        QStringLiteral("Switch between the image and the recognized text (") + toggleKey + u')',
        this);
    // Both pickers write the same session flag, so choosing the text of a PDF also makes an image
    // source open on its text.
    for (AssistSegmentedControl* picker : {pdfPicker_, imagePicker_})
        picker->onSelect = [this](int index) { session_.setShowsPDFPage(index == 0); };

    note_ = smallText(&Glass::secondaryLabelColor, this);
    message_ = smallText([] { return Glass::systemOrange.color(); }, this);
    askPage_ =
        new AssistButton(AssistButtonStyle::glass, QStringLiteral("Ask about this page"), this);
    askPage_->setToolTip(QStringLiteral("Use this page's passages for the next question"));
    connect(askPage_, &QAbstractButton::clicked, this, [this] {
        // Empty unless showPDF() put a page on screen in the latest refresh.
        if (!askSource_) return;
        // The page on screen now, which follows the reader's scrolling.
        const int page =
            currentPDFPage(shownPDFPage(), *askSource_, askPassage_ ? &*askPassage_ : nullptr);
        session_.pinOpenPage(page, askSource_->id);
    });
    editor_ = new AssistOCREditor(this);
    // ocrSource_ names the source whose lines the editor was last given, which need not be the one
    // selected now.
    connect(editor_, &AssistOCREditor::committed, this, [this](int lineID, const QString& text) {
        session_.updateOCRLine(ocrSource_, lineID, text);
    });

    textCard_ = new AssistGlassCard(this);
    textCard_->contentLayout()->setContentsMargins(2, 2, 2, 2);
    text_ = new AssistTextSurface(textCard_);
    textCard_->contentLayout()->addWidget(text_);
    imageCard_ = new AssistGlassCard(this);
    imageCard_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    canvas_ = new AssistImageCanvas(imageCard_);
    imageCard_->contentLayout()->addWidget(canvas_);
    pageCard_ = new AssistGlassCard(this);
    pageCard_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    pageView_ = new AssistPDFPageView(pageCard_);
    pageCard_->contentLayout()->addWidget(pageView_);

    // refresh() and arrange() show what the plan calls for. headerTitle() also depends on the
    // header starting out hidden.
    for (QWidget* w :
         std::initializer_list<QWidget*>{header_, pdfPicker_, imagePicker_, note_, message_,
                                         askPage_, editor_, textCard_, imageCard_, pageCard_})
        w->hide();

    // The braced list works because these six signals have the same type; one with other
    // parameters needs its own connect(). A single action may set off several of them, so
    // refresh() has to give the same result when it is repeated.
    for (auto signal :
         {&AssistSession::sourcesChanged, &AssistSession::selectedSourceIDChanged,
          &AssistSession::inspectedPassageChanged, &AssistSession::inspectedRequestTurnIDChanged,
          &AssistSession::showsPDFPageChanged, &AssistSession::modeChanged})
        connect(&session_, signal, this, &AssistSourceInspector::refresh);
    // Turns change with every streamed piece of an answer; only the request
    // inspector reads them.
    connect(&session_, &AssistSession::turnsChanged, this, [this] {
        // body_ is tested too, so a request that is still on screen is refreshed after the session
        // has dropped its id.
        if (session_.inspectedRequestTurnID() || body_ == InspectorPlan::Body::request) refresh();
    });
    refresh();
}

// title_ keeps its old text while the header is hidden, hence the test. isHidden() looks at the
// header's own state, so the title is also reported while the window is not on screen.
QString AssistSourceInspector::headerTitle() const {
    return header_->isHidden() ? QString() : title_->text();
}

// The order matters. The focus is given back while the header still shows the previous state, then
// the records are cleared, then the show functions fill them again for the new plan, and arrange()
// comes after that.
void AssistSourceInspector::refresh() {
    const InspectorPlan plan =
        planInspector(session_.sources(), session_.turns(), session_.selectedSourceID(),
                      session_.inspectedPassage(), session_.inspectedRequestTurnID());
    // Closing what the keyboard opened from elsewhere (a citation in the
    // transcript) gives the focus back there, before the views it was in go.
    const QWidget* focused = QApplication::focusWidget();
    // The header still reflects the last refresh and plan.title the new one, so together they mean
    // that an inspection has just been closed. The focus is moved only if it was inside this
    // inspector, so someone working elsewhere is not interrupted.
    if (!header_->isHidden() && !plan.title && focused && isAncestorOf(focused) && focus_) {
        if (QWidget* origin = focus_->inspectionOrigin; origin && origin->isVisible())
            origin->setFocus(Qt::OtherFocusReason);
    }
    // Forgotten once nothing is inspected, so that a later closing does not send the focus to an
    // outdated place.
    if (!plan.title && focus_) focus_->inspectionOrigin = nullptr;
    body_ = plan.body;
    shown_.clear();
    askSource_.reset();
    askPassage_.reset();
    if (plan.title) {
        title_->setText(*plan.title);
        panel::setAccessibleNameIfChanged(title_, *plan.title);
        // Stretch 0 keeps the header at its own height; the text, page and image cards get 1 and
        // take the remaining space.
        shown_.push_back({header_, 0});
    }

    using Body = InspectorPlan::Body;
    switch (plan.body) {
        case Body::nothing:
            break;
        case Body::request: {
            AssistTextContent content;
            // The identity is the turn's id alone, so this relies on a prompt staying the same
            // once its turn has one.
            content.contentID = QStringLiteral("request:") + idText(plan.turn->id);
            // Built only for new content: the view keeps what it shows for
            // the same identity.
            if (text_->contentID() != content.contentID)
                content.text = requestText(*plan.turn->prompt);
            content.accessibilityLabel = QStringLiteral("Request text");
            showText(std::move(content));
            break;
        }
        case Body::selectedText: {
            const AssistSource& source = *plan.source;
            AssistTextContent content;
            content.contentID = sourceContentID(source.id, source.revision);
            content.text = source.text;
            content.editable = source.isEditable();
            content.accessibilityLabel = content.editable ? QStringLiteral("Context text, editable")
                                                          : QStringLiteral("Document text");
            // The source's id is copied into the handler, because an edit arrives after this
            // refresh, when the plan and its pointers are gone.
            if (content.editable)
                content.onEdit = [this, id = source.id](const QString& text) {
                    session_.updateText(id, text);
                };
            showText(std::move(content));
            break;
        }
        case Body::passageText: {
            AssistTextContent content;
            // The passage's revision equals the source's here, since this body is planned for an
            // unchanged source. The identity is thus the same as for the selected text, and the
            // highlight makes the difference.
            content.contentID = sourceContentID(plan.source->id, plan.passage->sourceRevision);
            content.text = plan.source->text;
            content.highlight = plan.passage->range;
            content.accessibilityLabel = inspectorLabels(plan.passage->id).surface;
            showText(std::move(content));
            break;
        }
        case Body::passageAsSent: {
            AssistTextContent content;
            // Named after the passage because the text is its own stored copy, and the source may
            // be gone. No highlight is set, as the whole text is the passage.
            content.contentID = QStringLiteral("passage:") + plan.passage->id;
            content.text = plan.passage->text;
            content.accessibilityLabel = inspectorLabels(plan.passage->id).surface;
            showText(std::move(content));
            break;
        }
        case Body::pdf:
            showPDF(*plan.source, plan.passage);
            break;
        case Body::image:
            showImage(*plan.source, plan.passage);
            break;
    }
    arrange();
    setVisible(plan.body != Body::nothing);
}

// Adds the parts that text views have in common, so callers supply the identity, text and label.
// The callback copies the focus pointer and does not refer to this inspector.
void AssistSourceInspector::showText(AssistTextContent content) {
    content.focus = focus_;
    content.registerView = [focus = focus_](AssistTextSurface* view) {
        if (focus) focus->contextText = view;
    };
    text_->apply(content);
    shown_.push_back({textCard_, 1});
}

// A null passage means no highlight. A given one has a range that fits source.text, because
// planInspector() passes a passage on with its source only if the revisions match.
void AssistSourceInspector::showExtractedText(const AssistSource& source,
                                              const AssistPassage* passage, const QString& label) {
    AssistTextContent content;
    content.contentID = sourceContentID(source.id, source.revision);
    content.text = source.text;
    if (passage) content.highlight = passage->range;
    content.accessibilityLabel = label + source.title;
    showText(std::move(content));
}

void AssistSourceInspector::showOCRLines(const AssistSource& source,
                                         std::vector<AssistOCRLine> lines) {
    // With nothing added to shown_, arrange() hides the editor.
    if (lines.empty()) return;
    ocrSource_ = source.id;
    editor_->setLines(lines);
    shown_.push_back({editor_, 0});
}

// The page lookup has three outcomes. If the page is unavailable, its message is shown and the
// code goes on to the extracted text below it; a PDF page or a recognized page is shown and
// returns before that. With the text chosen, the lookup is skipped.
void AssistSourceInspector::showPDF(const AssistSource& source, const AssistPassage* passage) {
    pdfPicker_->setSelected(session_.showsPDFPage() ? 0 : 1);
    shown_.push_back({pdfPicker_, 0});
    if (session_.showsPDFPage()) {
        const AssistPDFDocuments::Page page = AssistPDFDocuments::shared().page(source, passage);
        if (const auto* unavailable = std::get_if<AssistPDFDocuments::Unavailable>(&page)) {
            message_->setText(unavailable->message);
            panel::setAccessibleNameIfChanged(message_, unavailable->message);
            shown_.push_back({message_, 0});
        } else {
            // Copies and not pointers, since the button can be clicked long after this refresh has
            // ended.
            askSource_ = source;
            if (passage) askPassage_ = *passage;
            std::optional<int> linesPage;
            if (const auto* pdf = std::get_if<AssistPDFDocuments::Pdf>(&page)) {
                // This page marks the passage through a selection in the document. A recognized
                // page has none and passes its page number and boxes instead.
                pageView_->apply(pdf->document, pdf->selection, std::nullopt, focus_);
            } else {
                // std::get throws for another alternative, so a further kind of page would need
                // its own branch before this one.
                const auto& recognized = std::get<AssistPDFDocuments::Recognized>(page);
                note_->setText(
                    QStringLiteral("Page ") + QString::number(recognized.page) +
                    (recognized.boxes.empty()
                         ? QStringLiteral(" has no text layer; its text was recognized from the "
                                          "page image and may contain recognition errors.")
                         : QStringLiteral(" has no text layer; the highlight marks the lines "
                                          "recognized from the page image, which may contain "
                                          "recognition errors.")));
                panel::setAccessibleNameIfChanged(note_, note_->text());
                shown_.push_back({note_, 0});
                pageView_->apply(
                    recognized.document, std::nullopt,
                    AssistPDFPageView::RecognizedPage{recognized.page, recognized.boxes}, focus_);
                linesPage = recognized.page;
            }
            shown_.push_back({askPage_, 0});
            shown_.push_back({pageCard_, 1});
            // Asked after apply() has given the view its document. If the view reports no page,
            // the passage's page or the source's first one decides which lines can be corrected. A
            // recognized page has already set the number.
            if (!linesPage) linesPage = currentPDFPage(shownPDFPage(), source, passage);
            showOCRLines(source, ocrLinesOnPage(source, linesPage));
            return;
        }
    }
    showExtractedText(source, passage, QStringLiteral("Extracted text of "));
}

// Empty without focus targets, without a registered view, or if that view is of another type.
// currentPDFPage() then uses its fallbacks.
std::optional<int> AssistSourceInspector::shownPDFPage() const {
    // Only the page view counts: the image view registers in the same place.
    const auto* view =
        focus_ ? qobject_cast<const AssistPDFPageView*>(focus_->pdfView.data()) : nullptr;
    return view ? view->shownPage() : std::nullopt;
}

// The picker, the note and the editor go above the picture or its text. The recognized lines are
// passed on whole, since there is no page to filter by.
void AssistSourceInspector::showImage(const AssistSource& source, const AssistPassage* passage) {
    imagePicker_->setSelected(session_.showsPDFPage() ? 0 : 1);
    shown_.push_back({imagePicker_, 0});
    note_->setText(imageNote(source, session_.currentDescriptor()));
    panel::setAccessibleNameIfChanged(note_, note_->text());
    shown_.push_back({note_, 0});
    showOCRLines(source, source.ocrLines);
    // The second test guards the dereference below; without an image the recognized text is shown
    // instead.
    if (session_.showsPDFPage() && source.image) {
        canvas_->apply(*source.image, source.title, imageBoxes(*source.image, passage), focus_);
        shown_.push_back({imageCard_, 1});
    } else {
        showExtractedText(source, passage, QStringLiteral("Text recognized in "));
    }
}

// Works in a fixed order: empty the layout, find out whether the focus sits in a card that is
// about to go, add and show the new views, move the focus, and hide the rest last.
void AssistSourceInspector::arrange() {
    // The views that stay keep their place in the focus chain and their
    // focus: they are taken out of the layout and put back, never hidden.
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    const auto isShown = [this](const QWidget* w) {
        return std::any_of(shown_.begin(), shown_.end(),
                           [w](const Placed& p) { return p.widget == w; });
    };
    // The reader on the page (or the picture, or the text) that goes, when
    // the inspector switches between the page and its text: the keyboard
    // goes on in the view that takes its place, not back to the question.
    const QWidget* focused = QApplication::focusWidget();
    // Looked up before a view is hidden, because Qt moves the focus by itself when a focused
    // widget is hidden. A card that stays is passed over, so its reader keeps the focus.
    bool readerLeaves = false;
    for (const QWidget* card : {textCard_, imageCard_, pageCard_})
        if (card && !isShown(card) && focused && card->isAncestorOf(focused)) readerLeaves = true;
    for (const Placed& p : shown_) {
        layout_->addWidget(p.widget, p.stretch);
        p.widget->show();
    }
    // Handed over before the old view is hidden, so the focus never passes
    // through another control on its way.
    if (readerLeaves) {
        // At most one of the three cards is listed for a plan, so the order of these tests decides
        // nothing. With none listed, reader is null and the focus is left to Qt.
        QWidget* reader = isShown(textCard_)    ? static_cast<QWidget*>(text_)
                          : isShown(pageCard_)  ? static_cast<QWidget*>(pageView_)
                          : isShown(imageCard_) ? static_cast<QWidget*>(canvas_)
                                                : nullptr;
        if (reader) reader->setFocus(Qt::OtherFocusReason);
    }
    // The same ten views as in the constructor's list. A view added to the inspector belongs in
    // both, or it would stay on screen after its plan has gone.
    for (QWidget* w :
         std::initializer_list<QWidget*>{header_, pdfPicker_, imagePicker_, note_, message_,
                                         askPage_, editor_, textCard_, imageCard_, pageCard_}) {
        if (!isShown(w) && w) w->hide();
    }
}

}  // namespace tarnix::assist

#include "moc_source_inspectors.cpp"
