// assist-window-bench: the assistant's pane in the search panel, offscreen.
//
//   assist-window-bench [--runs N] [--only pane|transcript|image|pdf|column|result]
//
// Builds the panel with the assistant's controller and pane, shows it, then
// times (median, p99 and maximum over --runs passes, default 200):
//   - the switch from the search view to the assistant (Ctrl+J with nothing
//     selected) and back, each from the key event to its return (the
//     main thread's work; painting follows on later turns);
//   - one handleKey of the assistant's key table (Ctrl+Shift+T, which
//     toggles the page view: a full pass through the table);
//   - building the focus ring with every slot of the registry filled;
//   - the comparison surface drawing a comparison of 300 changes of 60
//     lines each, and of 20 changes, on each new version of the compare
//     model: the main thread's processor time until it is in place (a long
//     one is written on a worker; the comparing itself is the model's);
//   - moving to the next change of 300: the model's move and the surface
//     scrolling to, selecting and flashing its header.
// Goals: switch ≤ 30 ms, back ≤ 20 ms, handleKey ≤ 50 µs, ring ≤ 0.2 ms,
// 300 changes drawn ≤ 120 ms, 20 changes ≤ 10 ms, a move ≤ 5 ms.
// The conversation is the controller tests' recording fake, so the figures
// are the pane's own work without a session's.
//
// Then the transcript surface over a real session (scripted backend):
//   - the first show of a 30-turn transcript;
//   - a 4,000-token answer streamed into it, one draw per 1/60 s of a
//     200 tokens/s stream: the main thread's work per draw (the session's
//     updates and the draw), over 30 short and over 30 long earlier turns;
//   - two seconds of that stream in real time: draws per second.
// Goals: first show ≤ 50 ms, per draw ≤ 4 ms at the 99th percentile and
// the same whatever the earlier turns hold, at most 60 draws a second.
//
// Then an image source's picture in the inspector's canvas (500 × 400):
//   - a 12-megapixel JPEG (4,000 × 3,000) decoded and drawn the first time;
//   - a change of the highlighted boxes afterwards, drawn.
// Goals: decoded once ≤ 120 ms, a change of boxes ≤ 2 ms.
//
// Then a cited passage of a 300-page PDF in the inspector's page view
// (420 × 600):
//   - the first showing of a passage on page 150: the file opened, the
//     passage located and its page rendered, with nothing cached;
//   - the same passage again (the cache's answer, the view's key: no render);
//   - switching between two passages of that document, on pages 150 and
//     152, each until its page and highlights are drawn.
// Goals: first showing ≤ 150 ms, again ≤ 1 ms, a switch ≤ 40 ms.
//
// Then the context column over a real session:
//   - the column drawn again with 50 sources when another is selected: the
//     list and the inspector brought up to date, laid out and painted;
//   - a 2 MB source text loaded into the text surface (new content) and
//     painted: the main thread's processor time until it shows (a long
//     text is built on a worker);
//   - one keystroke in a 100 KB editable text: the key, the edit reported
//     to the session, its new revision back through the column and the
//     inspector, the surface keeping its text (no reload).
// Goals: column ≤ 8 ms, 2 MB loaded ≤ 60 ms, a keystroke ≤ 2 ms.
//
// Then the Convert pane's result surface (monospaced): a 1 MB result and an
// 8,000,000-unit one shown (new content) and painted, the main thread's
// processor time until it shows.
// Goals: 1 MB ≤ 40 ms, 8,000,000 units ≤ 300 ms.
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "assist/panes/comparison_surface.h"
#include "assist/panes/tool_test_rig.h"
#include "assist/reading/pdf_reader.h"
#include "assist/session/manual_session_clock.h"
#include "assist/session/scripted_backend.h"
#include "assist/ui/text_surface.h"
#include "assist/window/assist_controller.h"
#include "assist/window/assist_test_fakes.h"
#include "assist/window/context_column.h"
#include "assist/window/focus_ring.h"
#include "assist/window/image_canvas.h"
#include "assist/window/pdf_documents.h"
#include "assist/window/pdf_page_view.h"
#include "assist/window/source_inspectors.h"
#include "assist/window/transcript_surface.h"
#include "panel/panel_controller.h"
#include "platform/ocr/text_recognizer.h"
#include "platform/pdf/pdf_test_documents.h"
#include "preview/ui/pdf_host.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(const char* name, std::vector<double> micros, double goalMicros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))];
    };
    std::printf("%-28s p50 %10.3f us  p99 %10.3f us  max %10.3f us  (goal %.1f us)\n", name,
                at(0.5), at(0.99), micros.back(), goalMicros);
}

// The main thread's own processor time for `work`, which may wait on the
// event loop for a worker: waiting is not counted, and neither is the
// worker's time (nor other programs' on a loaded machine).
template <class F>
double mainThreadTime(F&& work) {
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    };
    const double start = now();
    work();
    return now() - start;
}

template <class F>
double timed(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

using namespace tarnix::assist;

// Shows `content` and waits until its text is in place.
void showAndWait(AssistTextSurface& surface, const AssistTextContent& content) {
    surface.apply(content);
    while (surface.isLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    surface.viewport()->repaint();
}

std::vector<AssistStreamItem> answered(const QString& text) {
    return {AssistStreamEvent::piece(text),
            AssistStreamEvent::finished(AssistFinishReason::complete())};
}

// One token of a Markdown answer with a citation mark now and then.
QString token(int i) {
    if (i % 120 == 119) return QStringLiteral("\n\n");
    if (i % 40 == 39) return QStringLiteral(" [P1].");
    if (i % 25 == 24) return QStringLiteral(" **sum**");
    return QStringLiteral(" word");
}

struct StreamFigures {
    double firstShow = 0;
    std::vector<double> perDraw;
};

// 30 answered turns of about `earlierLength` characters, then a 4,000-token
// answer, drawn 60 times for every 200 tokens.
StreamFigures streamIntoTranscript(int earlierLength) {
    auto script = std::make_shared<BackendScript>();
    AssistSession session(std::make_shared<ScriptedBackends>(script),
                          std::make_shared<MemoryModeStore>(AssistMode::local),
                          std::make_shared<ManualSessionClock>());
    const QString earlier = QStringLiteral("An earlier answer with **bold** text and a mark [P1]. ")
                                .repeated(std::max(1, earlierLength / 54));
    for (int t = 0; t < 30; ++t) {
        script->events = answered(earlier);
        session.ask(QStringLiteral("Question %1?").arg(t));
        runUntil([&] { return !session.activeTurnID(); });
    }
    QWidget window;
    window.resize(600, 500);
    auto* layout = new QVBoxLayout(&window);
    auto* surface = new AssistTranscriptSurface(session, nullptr, {}, &window);
    surface->setFrameInterval(1 << 30);  // drawn here, never by its own timer
    layout->addWidget(surface);
    StreamFigures run;
    run.firstShow = timed([&] { window.show(); });

    script->events.clear();
    script->holdEvents = true;
    session.ask(QStringLiteral("The streamed question?"));
    runUntil([&] { return script->streamOpen(); });
    QString text;
    double pending = 0;
    for (int i = 0; i < 4000; ++i) {
        text += token(i);
        pending += timed([&] { script->push(AssistStreamEvent::piece(text)); });
        if (i % 10 == 0 || i % 10 == 3 || i % 10 == 7) {  // 60 of every 200 tokens
            run.perDraw.push_back(pending + timed([&] { surface->refresh(); }));
            pending = 0;
        }
    }
    script->push(AssistStreamEvent::finished(AssistFinishReason::complete()));
    return run;
}

// Two seconds of a 200 tokens/s stream on the event loop: how often it draws.
double drawsPerSecond() {
    auto script = std::make_shared<BackendScript>();
    AssistSession session(std::make_shared<ScriptedBackends>(script),
                          std::make_shared<MemoryModeStore>(AssistMode::local),
                          std::make_shared<ManualSessionClock>());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* surface = new AssistTranscriptSurface(session, nullptr, {}, &window);
    layout->addWidget(surface);
    window.show();
    script->holdEvents = true;
    session.ask(QStringLiteral("The streamed question?"));
    runUntil([&] { return script->streamOpen(); });
    const int before = surface->renders();
    QString text;
    int i = 0;
    QTimer tokens;
    QObject::connect(&tokens, &QTimer::timeout, [&] {
        text += token(i++);
        script->push(AssistStreamEvent::piece(text));
    });
    tokens.start(5);
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    tokens.stop();
    script->push(AssistStreamEvent::finished(AssistFinishReason::complete()));
    return (surface->renders() - before) / 2.0;
}

struct ImageFigures {
    std::vector<double> decoded;
    std::vector<double> boxes;
};

// A 4,000 × 3,000 picture of a page of text lines on a light ground, as a
// phone photo of a receipt would be, encoded as the reader stores it.
AssistImage twelveMegapixels() {
    QImage picture(4000, 3000, QImage::Format_RGB32);
    picture.fill(QColor(236, 232, 224));
    QPainter p(&picture);
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPixelSize(48);
    p.setFont(font);
    for (int line = 0; line < 50; ++line)
        p.drawText(
            200, 120 + line * 56,
            QStringLiteral("Item %1 ............................ %2.50").arg(line).arg(line));
    p.end();
    AssistImage image;
    QBuffer buffer(&image.data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    image.mediaType = QStringLiteral("image/jpeg");
    image.pixelWidth = 4000;
    image.pixelHeight = 3000;
    return image;
}

ImageFigures imageFigures(int runs) {
    const AssistImage image = twelveMegapixels();
    ImageFigures figures;
    QWidget window;
    window.resize(500, 400);
    window.show();
    // Drawn only once the window is on screen.
    if (!QTest::qWaitForWindowExposed(&window)) std::printf("(the window was not exposed)\n");
    for (int i = 0; i < std::max(3, runs / 20); ++i) {
        auto* canvas = new AssistImageCanvas(&window);
        canvas->setGeometry(0, 0, 500, 400);
        canvas->show();
        // Bytes of its own, as a newly read source's would be.
        AssistImage fresh = image;
        fresh.data = QByteArray(image.data.constData(), image.data.size());
        figures.decoded.push_back(timed([&] {
            canvas->apply(fresh, QStringLiteral("Receipt.jpg"), {}, nullptr);
            canvas->repaint();
        }));
        if (i + 1 < std::max(3, runs / 20)) delete canvas;
    }
    auto* canvas = window.findChild<AssistImageCanvas*>();
    for (int i = 0; i < runs; ++i) {
        const double y = 0.05 + 0.01 * (i % 80);
        figures.boxes.push_back(timed([&] {
            canvas->apply(image, QStringLiteral("Receipt.jpg"),
                          {QRectF(0.05, y, 0.9, 0.02), QRectF(0.05, y + 0.03, 0.9, 0.02)}, nullptr);
            canvas->repaint();
        }));
    }
    return figures;
}

struct PdfFigures {
    std::vector<double> first, again, switched;
};

// Shows `passage` of `source` from `documents` in `view` and waits until
// its page is drawn (or, for the same key, returns at once).
void showPassage(tarnix::assist::AssistPDFDocuments& documents,
                 tarnix::assist::AssistPDFPageView& view,
                 const tarnix::assist::AssistSource& source,
                 const tarnix::assist::AssistPassage& passage) {
    using Documents = tarnix::assist::AssistPDFDocuments;
    const Documents::Page page = documents.page(source, &passage);
    const auto* pdf = std::get_if<Documents::Pdf>(&page);
    if (!pdf) {
        std::printf("(the passage was not found on its page)\n");
        std::exit(1);
    }
    const int before = view.updates();
    view.apply(pdf->document, pdf->selection, std::nullopt, nullptr);
    if (view.updates() == before) return;
    tarnix::preview::PdfPagesView* pages = view.host()->pagesView();
    const int index = *passage.page - 1;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // Drawn at least once: the highlights over the page are part of a switch.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (view.host()->hasDocument()) pages->repaint();
    } while (!(view.host()->hasDocument() && pages->hasImage(index)) && Clock::now() < deadline);
}

PdfFigures pdfFigures(int runs) {
    using namespace tarnix::assist;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Long.pdf"));
    QStringList pages;
    for (int i = 1; i <= 300; ++i)
        pages << QStringLiteral(
                     "Section %1 of the agreement\nThe tenant pays %1 euros on day %1.\n"
                     "Clause %1 ends here.")
                     .arg(i);
    tarnix::platform::pdf_test::writePages(path, pages);
    tarnix::platform::ocr::FakeTextRecognizer recognizer;
    tarnix::platform::ocr::RecognitionPool pool(1);
    tarnix::platform::ocr::PooledRecognizer reading(recognizer, pool);
    const AssistSource source =
        std::get<AssistSource>(PdfReader::loadPDF(path, reading, PdfReadOptions{}));
    auto passageOn = [&](int page, const QString& text) {
        const AssistPageSpan& span = (*source.pages)[std::size_t(page - 1)];
        AssistPassage p;
        p.id = QStringLiteral("P%1").arg(page);
        p.sourceID = source.id;
        p.sourceTitle = source.title;
        p.page = page;
        p.text = text;
        p.range = {source.text.indexOf(text, span.range.location), text.size()};
        return p;
    };
    const AssistPassage at150 = passageOn(150, QStringLiteral("The tenant pays 150 euros"));
    const AssistPassage at152 = passageOn(152, QStringLiteral("Clause 152 ends here."));

    PdfFigures figures;
    const int firstRuns = std::max(3, runs / 20);
    for (int i = 0; i < firstRuns; ++i) {
        AssistPDFDocuments documents;
        AssistPDFPageView view;
        view.resize(420, 600);
        view.show();
        QApplication::processEvents();
        figures.first.push_back(timed([&] { showPassage(documents, view, source, at150); }));
        if (i + 1 < firstRuns) continue;
        for (int r = 0; r < runs; ++r)
            figures.again.push_back(timed([&] { showPassage(documents, view, source, at150); }));
        for (int r = 0; r < runs; ++r) {
            const AssistPassage& next = r % 2 == 0 ? at152 : at150;
            figures.switched.push_back(timed([&] { showPassage(documents, view, source, next); }));
        }
    }
    return figures;
}

using tarnix::assist::AssistComparison;

// Two texts whose comparison has `changes` changes of 30 removed and 30 added
// lines each (one changed word in each line), 5 equal lines apart.
std::pair<QString, QString> changedTexts(int changes) {
    QStringList original, edited;
    for (int change = 0; change < changes; ++change) {
        for (int i = 0; i < 30; ++i) {
            const QString line =
                QStringLiteral("the quick brown fox jumps over the lazy dog, %1 line %2 ")
                    .arg(change)
                    .arg(i);
            original << line + QStringLiteral("old");
            edited << line + QStringLiteral("new");
        }
        for (int i = 0; i < 5; ++i) {
            original << QStringLiteral("equal %1 %2").arg(change).arg(i);
            edited << original.back();
        }
    }
    return {original.join(u'\n'), edited.join(u'\n')};
}

// The surface drawing each new version of a comparison of `changes` changes
// (the options switched back and forth): the main thread's processor time of
// the surface's update and, for a long one written on a worker, of putting
// it in place. The comparing (the model's, on its pool) and the painting on
// later turns are left out.
std::vector<double> drawTimes(tarnix::assist::CompareTestRig& rig,
                              tarnix::assist::AssistComparisonSurface& surface, int changes,
                              int runs) {
    const auto [original, edited] = changedTexts(changes);
    rig.sources = {rig.text(QStringLiteral("Draft"), original),
                   rig.text(QStringLiteral("Final"), edited)};
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        // The new version is made without the surface hearing of it.
        QObject::disconnect(rig.model.get(), nullptr, &surface, nullptr);
        rig.model->setOptions({AssistComparison::Granularity::lines, i % 2 == 0});
        rig.finish();
        const double t = mainThreadTime([&] {
            surface.refresh();
            if (!surface.isBuilding()) return;
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
        });
        if (surface.isBuilding() || surface.headings().size() != std::size_t(changes))
            std::printf("(the surface does not show %d changes)\n", changes);
        QApplication::processEvents();
        if (i > 0) times.push_back(t);
    }
    for (auto signal : {&AssistCompareModel::versionChanged, &AssistCompareModel::comparisonChanged,
                        &AssistCompareModel::currentChangeChanged})
        QObject::connect(rig.model.get(), signal, &surface, &AssistComparisonSurface::refresh);
    return times;
}

std::unique_ptr<AssistSession> scriptedSession() {
    return std::make_unique<AssistSession>(
        std::make_shared<ScriptedBackends>(std::make_shared<BackendScript>()),
        std::make_shared<MemoryModeStore>(AssistMode::local),
        std::make_shared<ManualSessionClock>());
}

// About `units` UTF-16 units of prose in lines of about 70.
QString proseOf(qsizetype units, int seed) {
    QString text;
    text.reserve(units + 100);
    for (int line = 0; text.size() < units; ++line)
        text += QStringLiteral("Line %1 of the text, with words to read and a number %2.\n")
                    .arg(line)
                    .arg(line * 7 + seed);
    text.truncate(units);
    return text;
}

// About `units` UTF-16 units of formatted JSON, as a conversion gives.
QString jsonOf(qsizetype units, int seed) {
    QString text = QStringLiteral("[\n");
    text.reserve(units + 100);
    for (int item = 0; text.size() < units - 60; ++item)
        text += QStringLiteral("  {\n    \"id\": %1,\n    \"name\": \"entry %2\"\n  },\n")
                    .arg(item)
                    .arg(item + seed);
    text += QStringLiteral("  {}\n]");
    return text;
}

// `child` alone in `window`, shown at `size`.
template <class W>
W* shownAlone(QWidget& window, QSize size, W* child) {
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(child);
    window.show();
    QApplication::processEvents();
    return child;
}

// A text shown in the text surface as new content, again and again,
// alternating between two texts of the same size: the main thread's
// processor time until each is in place and painted.
std::vector<double> loadTimes(QSize size, const QString (&texts)[2], const QString& prefix,
                              bool monospaced, int runs) {
    QWidget window;
    auto* surface = shownAlone(window, size, new AssistTextSurface(&window));
    std::vector<double> times;
    for (int i = 0; i < runs + 1; ++i) {
        AssistTextContent content;
        content.contentID = prefix + QString::number(i);
        content.text = texts[i % 2];
        content.monospaced = monospaced;
        const double t = mainThreadTime([&] { showAndWait(*surface, content); });
        QApplication::processEvents();
        if (i > 0) times.push_back(t);
    }
    return times;
}

struct ColumnFigures {
    std::vector<double> redraw;
    std::vector<double> load;
    std::vector<double> keystroke;
    int reloadsOnKeystroke = 0;
};

ColumnFigures columnFigures(int runs) {
    ColumnFigures figures;
    FakeViewCommands commands;
    {
        const auto session = scriptedSession();
        for (int i = 0; i < 50; ++i)
            session->addText(proseOf(2000 + 37 * i, i), AssistSourceKind::pasted(),
                             QStringLiteral("Pasted note %1").arg(i));
        QWidget window;
        shownAlone(window, QSize(340, 900),
                   new AssistContextColumn(*session, commands, nullptr, &window));
        for (int i = 0; i < runs + 1; ++i) {
            // Another source selected: the list and the inspector below it
            // follow, and the column is laid out and painted.
            const Uuid next = session->sources()[std::size_t(i * 7 % 50)].id;
            const double t = timed([&] {
                session->select(next);
                QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                window.repaint();
            });
            QApplication::processEvents();
            if (i > 0) figures.redraw.push_back(t);
        }
    }
    {
        const QString texts[2] = {proseOf(2'000'000, 0), proseOf(2'000'000, 1)};
        figures.load = loadTimes(QSize(340, 500), texts, QStringLiteral("source:bench:"), false,
                                 std::max(3, runs / 10));
    }
    {
        const auto session = scriptedSession();
        session->addText(proseOf(100'000, 3), AssistSourceKind::pasted(), QStringLiteral("Notes"));
        QWidget window;
        auto* column = shownAlone(window, QSize(340, 900),
                                  new AssistContextColumn(*session, commands, nullptr, &window));
        AssistTextSurface* surface = column->inspector()->textSurface();
        while (surface->isLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        surface->setFocus();
        surface->moveCursor(QTextCursor::End);
        for (int i = 0; i < runs + 1; ++i) {
            const std::optional<QString> before = surface->contentID();
            const double t = timed([&] { QTest::keyClick(surface, Qt::Key_A); });
            // A reload would have emptied the undo history.
            if (surface->contentID() == before || !surface->document()->isUndoAvailable())
                ++figures.reloadsOnKeystroke;
            QApplication::processEvents();
            if (i > 0) figures.keystroke.push_back(t);
        }
    }
    return figures;
}

// A conversion's result shown in the Convert pane's surface (monospaced).
std::vector<double> resultFigures(qsizetype units, int runs) {
    const QString texts[2] = {jsonOf(units, 0), jsonOf(units, 1)};
    return loadTimes(QSize(600, 500), texts, QStringLiteral("conversion:"), true, runs);
}

// The pane in the panel: the switch, a key, the focus ring, the comparison.
void paneFigures(int runs, tarnix::settings::SettingsStore& store) {
    tarnix::assist::FakeConversation session;
    tarnix::assist::RecordedFeedback quiet;
    tarnix::assist::AssistController assist(session, {});
    assist.setFeedback(&quiet);
    tarnix::panel::PanelController::Options o;
    o.store = &store;
    o.watchScreenLock = false;
    o.dismissOnClickOutside = false;
    o.assist = &assist;
    tarnix::panel::PanelController panel(std::move(o));
    panel.show();
    QApplication::processEvents();

    std::vector<double> toAssist, toSearch;
    for (int i = 0; i < runs + 1; ++i) {
        const double there =
            timed([&] { QTest::keyClick(panel.searchField(), Qt::Key_J, Qt::ControlModifier); });
        QApplication::processEvents();
        const double back =
            timed([&] { QTest::keyClick(panel.searchField(), Qt::Key_J, Qt::ControlModifier); });
        QApplication::processEvents();
        if (i == 0) continue;  // warm-up
        toAssist.push_back(there);
        toSearch.push_back(back);
    }

    std::vector<double> keys;
    QKeyEvent toggle(QEvent::KeyPress, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    for (int i = 0; i < runs * 50; ++i) keys.push_back(timed([&] { assist.handleKey(&toggle); }));

    // Every slot filled, all shown in one window.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    tarnix::assist::AssistFocusTargets& t = assist.focusTargets();
    const auto text = [&] {
        auto* w = new QPlainTextEdit(&window);
        layout->addWidget(w);
        return w;
    };
    const auto combo = [&] {
        auto* w = new QComboBox(&window);
        layout->addWidget(w);
        return w;
    };
    t.contextText = text();
    t.pdfView = text();
    t.transcript = text();
    auto* table = new QTableView(&window);
    layout->addWidget(table);
    t.amountTable = table;
    auto* split = new QLineEdit(&window);
    layout->addWidget(split);
    t.splitField = split;
    t.calculationResult = text();
    t.compareOriginal = combo();
    t.compareChanged = combo();
    t.compareMode = combo();
    t.comparisonText = text();
    t.convertSource = combo();
    t.convertConversion = combo();
    t.conversionOutput = text();
    t.checkBrief = combo();
    t.checkDraft = combo();
    t.checkReport = text();
    window.show();
    QApplication::processEvents();
    std::vector<double> rings;
    std::size_t members = 0;
    // The whole window as one area: the ring walks every view in it.
    const tarnix::assist::AssistFocusAreas areas{nullptr, &window, nullptr};
    for (int i = 0; i < runs * 50; ++i)
        rings.push_back(
            timed([&] { members += tarnix::assist::assistFocusRing(t, areas, &window).size(); }));

    // The comparison surface, over a model of its own for each figure.
    const auto drawn = [&](int changes, int times) {
        tarnix::assist::CompareTestRig rig;
        tarnix::assist::AssistComparisonSurface surface(*rig.model, &t, [](int) {});
        surface.resize(600, 500);
        surface.show();
        return drawTimes(rig, surface, changes, times);
    };
    const std::vector<double> draw300 = drawn(300, std::max(3, runs / 20));
    const std::vector<double> draw20 = drawn(20, runs);
    tarnix::assist::CompareTestRig rig;
    tarnix::assist::AssistComparisonSurface surface(*rig.model, &t, [](int) {});
    surface.resize(600, 500);
    surface.show();
    QStringList original, edited;
    for (int i = 0; i < 599; ++i) {
        original << QStringLiteral("line %1").arg(i);
        edited << (i % 2 == 0 ? QStringLiteral("edited %1").arg(i) : original.back());
    }
    rig.sources = {rig.text(QStringLiteral("Draft"), original.join(u'\n')),
                   rig.text(QStringLiteral("Final"), edited.join(u'\n'))};
    rig.model->schedule();
    rig.finish();
    QApplication::processEvents();
    while (surface.isBuilding()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::vector<double> moves;
    for (int i = 0; i < runs; ++i) {
        moves.push_back(timed([&] { rig.model->moveToChange(false); }));
        QApplication::processEvents();
    }

    report("search -> assistant", toAssist, 30000);
    report("assistant -> search", toSearch, 20000);
    report("handleKey", keys, 50);
    report("focus ring, all slots", rings, 200);
    report("300 changes drawn", draw300, 120000);
    report("20 changes drawn", draw20, 10000);
    report("move to a change", moves, 5000);
    std::printf("(%zu ring members built)\n", members);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 200;
    const char* only = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    }
    const auto wants = [&](const char* part) { return !only || std::strcmp(only, part) == 0; };
    std::printf("assist-window-bench: %d runs (figures under whatever load the machine has)\n",
                runs);

    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("assist-window-bench-" + std::to_string(getpid()));
    tarnix::settings::UserPaths paths;
    paths.home = home;
    paths.configHome = home / ".config";
    paths.appSupportDir = home / "support";
    std::filesystem::create_directories(paths.configHome);
    tarnix::settings::SettingsStore store(paths.settingsFile(), paths, [](std::string_view) {});

    if (wants("pane")) paneFigures(runs, store);

    if (wants("transcript")) {
        const StreamFigures shortTurns = streamIntoTranscript(500);
        const StreamFigures longTurns = streamIntoTranscript(5000);
        std::printf(
            "transcript first show, 30 turns of 500 / 5,000 chars: %.3f / %.3f ms (goal 50)\n",
            shortTurns.firstShow / 1000, longTurns.firstShow / 1000);
        report("draw, 30 short turns before", shortTurns.perDraw, 4000);
        report("draw, 30 long turns before", longTurns.perDraw, 4000);
        std::printf("draws per second at 200 tokens/s: %.1f (goal at most 60)\n", drawsPerSecond());
    }
    if (wants("image")) {
        const ImageFigures image = imageFigures(runs);
        report("12 MP picture decoded", image.decoded, 120000);
        report("new boxes drawn", image.boxes, 2000);
    }
    if (wants("pdf")) {
        const PdfFigures pdf = pdfFigures(runs);
        report("PDF passage, first showing", pdf.first, 150000);
        report("PDF passage, again", pdf.again, 1000);
        report("PDF passage, switching", pdf.switched, 40000);
    }
    if (wants("column")) {
        const ColumnFigures column = columnFigures(runs);
        report("column, 50 sources", column.redraw, 8000);
        report("2 MB text loaded", column.load, 60000);
        report("keystroke, 100 KB text", column.keystroke, 2000);
        if (column.reloadsOnKeystroke > 0)
            std::printf("(the surface reloaded its text on %d keystrokes)\n",
                        column.reloadsOnKeystroke);
    }
    if (wants("result")) {
        report("1 MB result shown", resultFigures(1'000'000, std::max(3, runs / 10)), 40000);
        report("8,000,000-unit result shown", resultFigures(8'000'000, std::max(3, runs / 40)),
               300000);
    }
    std::filesystem::remove_all(home);
    return 0;
}
