/*
 * Talks to model servers from the command line: one command plays a scripted server, one sends a
 * question straight to a backend and prints the stream's items, and one puts a question through a
 * full assistant session with attached files and texts. The last two take their server from
 * serverSettings(); parsing removes the options it recognizes, and exactly one argument, the
 * question, must be left over. All three block SIGINT and SIGTERM before the real work starts and
 * read them from a descriptor, so Ctrl+C becomes an ordinary event and the output can still be
 * finished.
 */
#include "assist/tool/model_commands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>

#include <QEventLoop>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include "assist/backends/live_backends.h"
#include "assist/reading/text_document_loader.h"
#include "assist/session/assist_session.h"
#include "assist/tool/read_document.h"
#include "assist/tool/transcript_window.h"
#include "assist/transcript/transcript_renderer.h"
#include "settings/settings_store.h"
#include "testing/scripted_http_server.h"

namespace tarnix::assist::tool {
namespace {

// The value after `name`, removed from the list with it.
std::optional<QString> takeOption(QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    // A name in last place has no value and stays in the list, where a caller that counts the
    // leftovers sees it. One call takes one occurrence: from --model a --model b it returns a and
    // leaves --model b.
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    const QString value = arguments.at(at + 1);
    arguments.remove(at, 2);
    return value;
}

// SIGINT and SIGTERM, read from a descriptor instead of interrupting.
int blockedInterrupts() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocking keeps the default action from ending the process and leaves the signal pending for
    // the descriptor. The mask applies to this thread and is inherited by threads it starts later,
    // so this has to come before them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The caller owns the descriptor. It is a blocking one: a read waits until a signal arrives.
    return signalfd(-1, &set, SFD_CLOEXEC);
}

QString finishName(const AssistFinishReason& f) {
    switch (f.kind) {
        case AssistFinishReason::Case::complete:
            return QStringLiteral("complete");
        case AssistFinishReason::Case::truncated:
            return QStringLiteral("truncated");
        case AssistFinishReason::Case::refused:
            return QStringLiteral("refused");
    }
    return {};
}

// The tool always asks the local model; nothing is saved.
class LocalModeOnly final : public AssistModeStoring {
  public:
    std::optional<AssistMode> mode() const override { return AssistMode::local; }
    void setMode(std::optional<AssistMode>) override {}
};

// The saved assistant settings with --runtime, --url and --model applied;
// nothing when the runtime is unknown.
std::optional<settings::AssistSettings> serverSettings(QStringList& arguments, QTextStream& err) {
    // A copy, so the options affect this run and leave the stored settings as they are.
    settings::AssistSettings assist = settings::SettingsStore::shared().settings().assist;
    if (const auto runtime = takeOption(arguments, QStringLiteral("--runtime"))) {
        const auto parsed = settings::localRuntimeFromRaw(runtime->toStdString());
        if (!parsed) {
            err << "tarnix-assist: unknown runtime " << *runtime << "\n";
            return std::nullopt;
        }
        assist.localRuntime = *parsed;
    }
    if (const auto url = takeOption(arguments, QStringLiteral("--url"))) {
        // Written to the fields of both runtimes, so the option takes effect whichever one is
        // selected; the model below is handled alike.
        assist.ollamaURL = assist.openAICompatibleURL = url->toStdString();
    }
    if (const auto model = takeOption(arguments, QStringLiteral("--model"))) {
        assist.ollamaModel = assist.openAICompatibleModel = model->toStdString();
    }
    return assist;
}

// Runs the event loop until `signal` of `session` arrives or `limit` passes.
template <class Signal>
void waitFor(AssistSession& session, Signal signal, std::chrono::milliseconds limit) {
    // The caller isn't told which of the two happened and has to read the session's state again
    // afterwards. A signal sent before the connection is made is missed.
    QEventLoop loop;
    QObject::connect(&session, signal, &loop, &QEventLoop::quit);
    // The loop is the timer's context object: when the signal wins and the loop is destroyed, the
    // pending timeout is dropped with it.
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int runServeDouble(const QStringList& args, QTextStream& out, QTextStream& err) {
    QStringList arguments = args;
    const QString dialect = takeOption(arguments, QStringLiteral("--dialect")).value_or(QString());
    const bool ollama = dialect == u"ollama";
    if (!ollama && dialect != u"openai") {
        err << "usage: tarnix-assist serve-double --dialect ollama|openai [--port N] "
               "[--model NAME]... [--answer TEXT] [--pause MS]\n";
        return 2;
    }
    const int port = takeOption(arguments, QStringLiteral("--port"))
                         .value_or(ollama ? QStringLiteral("11434") : QStringLiteral("1234"))
                         .toInt();
    const std::string answer =
        takeOption(arguments, QStringLiteral("--answer"))
            .value_or(QStringLiteral("Hi! This answer comes from the stand-in server."))
            .toStdString();
    std::vector<std::string> models;
    while (const auto model = takeOption(arguments, QStringLiteral("--model")))
        models.push_back(model->toStdString());
    if (models.empty()) models = {ollama ? "llama3.2:latest" : "local-model"};
    // A missing option, or text that isn't a number, gives 0 and so no pauses.
    const int pause = takeOption(arguments, QStringLiteral("--pause")).value_or(QString()).toInt();

    testing::ScriptedHttpServer::Script script =
        ollama ? testing::ollamaDouble(models, answer) : testing::openAIDouble(models, answer);
    if (pause > 0) {
        // A slow model: the reply opens with an empty line, then each word
        // waits, so the first one comes after a pause too.
        script = [inner = std::move(script), pause](const testing::RecordedRequest& request) {
            // inner owns the unwrapped script, moved in before script is overwritten, so this call
            // doesn't recurse. A reply in a single part goes out unchanged; parts a, b become an
            // empty line, a, b.
            testing::ScriptedReply reply = inner(request);
            if (reply.parts.size() > 1) {
                reply.parts.insert(reply.parts.begin(), "\n");
                reply.pauseMs = pause;
            }
            return reply;
        };
    }
    // Has to precede the server, so that any thread it starts inherits the blocked signals.
    const int signals = blockedInterrupts();
    testing::ScriptedHttpServer server(std::move(script), static_cast<std::uint16_t>(port));
    if (!server.listening()) {
        err << "tarnix-assist: cannot listen on 127.0.0.1:" << port << "\n";
        return 2;
    }
    out << "Serving a stand-in " << (ollama ? "Ollama" : "OpenAI-compatible") << " server at "
        << QString::fromStdString(server.url(ollama ? "" : "/v1")) << " (Ctrl+C stops)\n";
    out.flush();
    signalfd_siginfo info{};
    [[maybe_unused]] const ssize_t n = ::read(signals, &info, sizeof info);
    ::close(signals);
    return 0;
}

int runStream(const QStringList& args, QTextStream& out, QTextStream& err) {
    // Before any thread starts, so that every thread leaves them blocked.
    const int signals = blockedInterrupts();
    QStringList arguments = args;
    const std::optional<settings::AssistSettings> assist = serverSettings(arguments, err);
    if (!assist) return 2;
    const QString system = takeOption(arguments, QStringLiteral("--system"))
                               .value_or(QStringLiteral("Answer briefly."));
    if (arguments.size() != 1) {
        err << "usage: tarnix-assist stream QUESTION [--runtime ollama|openAICompatible] "
               "[--url URL] [--model NAME] [--system TEXT]\n";
        return 2;
    }
    const std::unique_ptr<AssistBackend> backend =
        LiveAssistBackends::make(AssistMode::local, *assist);
    out << "backend: " << backend->descriptor().label() << "\n";
    out.flush();
    // result() blocks until the budget is known, since the request below needs its output limit.
    const AssistBudget budget = backend->budget().result();
    int status = 0;
    std::unique_ptr<AssistStream> stream;
    // Posted, not called directly: an item may arrive before exec() has started, when quit() would
    // have no effect, whereas the queued call is handled once the loop runs.
    auto stop = [&](int code) {
        status = code;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    };
    // At least 256 output tokens are requested: a budget of 100 is raised to 256, one of 1000
    // stays. The callback uses this function's locals by reference.
    stream = backend->stream({system, arguments.first(), std::max(budget.maxOutputTokens, 256), {}},
                             [&](AssistStreamItem item) {
                                 if (const auto* error = std::get_if<AssistError>(&item)) {
                                     err << "error (" << kindName(error->kind)
                                         << "): " << error->message << "\n";
                                     return stop(1);
                                 }
                                 const auto& event = std::get<AssistStreamEvent>(item);
                                 switch (event.kind) {
                                     case AssistStreamEvent::Case::text:
                                         out << "text: " << event.text << "\n";
                                         break;
                                     case AssistStreamEvent::Case::servedBy:
                                         out << "served by: " << event.text << "\n";
                                         break;
                                     case AssistStreamEvent::Case::finished:
                                         out << "finished: " << finishName(event.finish) << "\n";
                                         stop(0);
                                         break;
                                 }
                                 out.flush();
                             });
    QSocketNotifier interrupt(signals, QSocketNotifier::Read);
    QObject::connect(&interrupt, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        // Takes the signal off the descriptor; left unread, it would keep the notifier firing.
        [[maybe_unused]] const ssize_t n = ::read(signals, &info, sizeof info);
        // The stream is dropped before the message is printed, and an interrupt counts as a normal
        // end with status 0.
        stream.reset();
        out << "stopped\n";
        out.flush();
        stop(0);
    });
    QCoreApplication::exec();
    // stop was declared after stream and would be destroyed first, so the stream is released while
    // everything its callback uses still exists.
    stream.reset();
    ::close(signals);
    return status;
}

int runAsk(const QStringList& args, QTextStream& out, QTextStream& err) {
    const int signals = blockedInterrupts();
    QStringList arguments = args;
    const std::optional<settings::AssistSettings> assist = serverSettings(arguments, err);
    if (!assist) return 2;
    // The context in the order given: a pasted text or a document each.
    struct Input {
        bool document = false;
        QString path;
    };
    std::vector<Input> inputs;
    // A found pair is removed without advancing i, because the next argument slides into its
    // place: --file a --text b q shrinks to --text b q, then to q.
    for (qsizetype i = 0; i + 1 < arguments.size();) {
        const bool document = arguments[i] == QStringLiteral("--file");
        if (!document && arguments[i] != QStringLiteral("--text")) {
            ++i;
            continue;
        }
        inputs.push_back({document, arguments[i + 1]});
        arguments.remove(i, 2);
    }
    const bool showRequest = arguments.removeAll(QStringLiteral("--request")) > 0;
    const bool showWindow = arguments.removeAll(QStringLiteral("--window")) > 0;
    // Only the question may remain. A window also needs a QApplication, so under a plain core
    // application --window is a usage error.
    if (arguments.size() != 1 || (showWindow && !qobject_cast<QApplication*>(qApp))) {
        err << "usage: tarnix-assist ask [--file FILE]... [--text FILE]... [--request] [--window] "
               "[--runtime R] [--url URL] [--model NAME] QUESTION\n";
        return 2;
    }
    const QString question = arguments.first();

    AssistSession session(std::make_shared<FixedSettingsBackends>(*assist),
                          std::make_shared<LocalModeOnly>());
    // Documents go through the assistant's own reader, as an attached file
    // does; a pasted text's file is decoded as that reader decodes text.
    platform::ocr::TesseractRecognizer recognizer;
    platform::ocr::RecognitionPool recognition;
    platform::ocr::PooledRecognizer reading(recognizer, recognition);
    QThreadPool readPool;
    session.setDocumentLoader(std::make_shared<TextDocumentLoader>(reading, readPool));
    // Each attachment is finished before the next input is handled, so they are added in
    // command-line order. A text the session refuses is reported and skipped, while an unreadable
    // text file or a failed attachment ends the run with 2.
    for (const auto& [document, file] : inputs) {
        if (!document) {
            const std::optional<QString> text = readText(file, err);
            if (!text) return 2;
            if (!session.addText(*text, AssistSourceKind::pasted(), QFileInfo(file).fileName()))
                err << "tarnix-assist: " << file << ": "
                    << session.contextMessage().value_or(QString()) << "\n";
            continue;
        }
        QFuture<AssistSession::AttachOutcome> attached =
            session.attachDocument(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
        // The continuation runs in this loop's thread. If the future finishes between the check
        // and exec(), the quit is delivered inside exec(); if it had finished before the check,
        // the loop isn't entered.
        QEventLoop reading;
        attached.then(&reading,
                      [&reading](const AssistSession::AttachOutcome&) { reading.quit(); });
        if (!attached.isFinished()) reading.exec();
        const AssistSession::AttachOutcome outcome = attached.result();
        if (outcome.kind == AssistSession::AttachOutcome::Kind::failed) {
            err << "tarnix-assist: " << outcome.text << "\n";
            return 2;
        }
        out << "added: " << outcome.text << "\n";
    }
    using std::chrono::milliseconds;
    // The chip may be set already, and waiting for a change could then use up the limit. After ten
    // seconds the run goes on with whatever is there.
    if (session.statusChip().isEmpty())
        waitFor(session, &AssistSession::statusChipChanged, milliseconds(10000));
    out << "chip: " << session.statusChip() << "\n";
    session.setDraftQuestion(question);
    if (!session.sources().empty())
        waitFor(session, &AssistSession::fitEstimateChanged, milliseconds(10000));
    out << "estimate: " << session.fitEstimate().value_or(QStringLiteral("none")) << "\n";
    out.flush();

    std::unique_ptr<TranscriptWindow> window;
    if (showWindow) {
        window = std::make_unique<TranscriptWindow>(session, out);
        window->show();
    }
    QEventLoop loop;
    QString printed;
    int waited = 0;
    session.ask(question);
    // A blank question adds no turn, so the newest turn can be taken as this question's only after
    // this check.
    if (session.turns().empty()) {
        err << "tarnix-assist: the question is blank\n";
        return 2;
    }
    const Uuid turnID = session.turns().back().id;
    auto show = [&] {
        const AssistTurn* turn = session.turn(turnID);
        if (turn == nullptr) return;
        // Seconds are printed only until answer text exists, and only when the number has changed.
        if (turn->answer.isEmpty() && turn->waitingSeconds != waited) {
            waited = turn->waitingSeconds;
            out << "waiting: " << waited << " s\n";
        }
        if (turn->answer != printed) {
            if (printed.isEmpty()) out << "answer: ";
            // An answer that extends what was printed gives just its new end: after "Hel", "Hello"
            // prints "lo". One that was rewritten is printed whole after a new "answer:" label.
            if (!printed.isEmpty() && turn->answer.startsWith(printed)) {
                out << QStringView(turn->answer).sliced(printed.size());
            } else {
                if (!printed.isEmpty()) out << "\nanswer: ";
                out << turn->answer;
            }
            printed = turn->answer;
        }
        out.flush();
    };
    QObject::connect(&session, &AssistSession::transcriptVersionChanged, &loop, show);
    // Every end of a turn is announced, after the turn has let go of its place.
    session.setAnnounce([&](const QString&) {
        QTimer::singleShot(0, &loop, [&] {
            // The check is needed because an announcement alone doesn't prove that the turn is
            // over; the loop ends only if no turn is active by then.
            if (!session.activeTurnID()) loop.quit();
        });
    });
    QSocketNotifier interrupt(signals, QSocketNotifier::Read);
    QObject::connect(&interrupt, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info{};
        [[maybe_unused]] const ssize_t n = ::read(signals, &info, sizeof info);
        // Stops the turn instead of leaving the loop, so the end arrives through the announcement
        // above and the summary is still printed.
        session.stop(turnID, AssistSession::kStopped);
        // Once the answer has ended, an interrupt closes the window.
        if (window && !session.activeTurnID()) QCoreApplication::quit();
    });
    // If the turn has already ended, the loop is skipped, as nothing might come later to quit it.
    if (session.activeTurnID()) loop.exec();
    ::close(signals);

    const AssistTurn& turn = *session.turn(turnID);
    if (!printed.isEmpty()) out << "\n";
    if (turn.waitingSeconds > 0) out << "waited: " << turn.waitingSeconds << " s\n";
    int status = 0;
    // A complete or stopped turn gives status 0, an answer cut off at the limit included; a failed
    // or unfinished one gives 1.
    switch (turn.state.kind) {
        case AssistTurn::State::Case::complete:
            out << "state: complete"
                << (turn.finish && turn.finish->kind == AssistFinishReason::Case::truncated
                        ? ", cut off at the length limit"
                        : "")
                << "\n";
            break;
        case AssistTurn::State::Case::stopped:
            out << turn.state.reason << "\n";
            break;
        case AssistTurn::State::Case::failed: {
            out << "failed: " << turn.state.error->message << "\n";
            QStringList buttons;
            for (const AssistRecovery& r : turn.state.error->recovery) buttons << r.title();
            if (!buttons.isEmpty()) out << "buttons: " << buttons.join(itemSeparator()) << "\n";
            status = 1;
            break;
        }
        default:
            out << "state: unfinished\n";
            status = 1;
    }
    if (showRequest && turn.prompt)
        out << "request:\n--- system ---\n"
            << turn.prompt->system << "\n--- user ---\n"
            << turn.prompt->user << "\n--- end (" << turn.prompt->maxOutputTokens
            << " answer tokens, " << turn.prompt->images.size() << " images) ---\n";
    if (!turn.answer.isEmpty())
        out << "--- copy ---\n" << AssistTranscriptRenderer::copyText(turn) << "\n";
    const QString notes = AssistTranscriptRenderer::footnotes(turn).string();
    if (!notes.isEmpty()) {
        // Leading line breaks are skipped so that the notes start right below their heading: two
        // breaks give start = 2. If there is nothing but breaks, the slice is empty.
        qsizetype start = 0;
        while (start < notes.size() && notes[start] == u'\n') ++start;
        out << "--- footnotes ---\n" << QStringView(notes).sliced(start) << "\n";
    }
    out.flush();
    // The window stays until it is closed.
    if (window) QApplication::exec();
    return status;
}

}  // namespace tarnix::assist::tool
