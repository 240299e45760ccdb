#include "assist/tool/model_commands.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <optional>

#include "assist/backends/live_backends.h"
#include "settings/settings_store.h"
#include "testing/scripted_http_server.h"

namespace tarnix::assist::tool {
namespace {

// The value after `name`, removed from the list with it.
std::optional<QString> takeOption(QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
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
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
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

}  // namespace

int runServeDouble(const QStringList& args, QTextStream& out, QTextStream& err) {
    QStringList arguments = args;
    const QString dialect = takeOption(arguments, QStringLiteral("--dialect")).value_or(QString());
    const bool ollama = dialect == u"ollama";
    if (!ollama && dialect != u"openai") {
        err << "usage: tarnix-assist serve-double --dialect ollama|openai [--port N] "
               "[--model NAME]... [--answer TEXT]\n";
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

    const int signals = blockedInterrupts();
    testing::ScriptedHttpServer server(
        ollama ? testing::ollamaDouble(models, answer) : testing::openAIDouble(models, answer),
        static_cast<std::uint16_t>(port));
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
    settings::AssistSettings assist = settings::SettingsStore::shared().settings().assist;
    if (const auto runtime = takeOption(arguments, QStringLiteral("--runtime"))) {
        const auto parsed = settings::localRuntimeFromRaw(runtime->toStdString());
        if (!parsed) {
            err << "tarnix-assist: unknown runtime " << *runtime << "\n";
            return 2;
        }
        assist.localRuntime = *parsed;
    }
    if (const auto url = takeOption(arguments, QStringLiteral("--url"))) {
        assist.ollamaURL = assist.openAICompatibleURL = url->toStdString();
    }
    if (const auto model = takeOption(arguments, QStringLiteral("--model"))) {
        assist.ollamaModel = assist.openAICompatibleModel = model->toStdString();
    }
    const QString system = takeOption(arguments, QStringLiteral("--system"))
                               .value_or(QStringLiteral("Answer briefly."));
    if (arguments.size() != 1) {
        err << "usage: tarnix-assist stream QUESTION [--runtime ollama|openAICompatible] "
               "[--url URL] [--model NAME] [--system TEXT]\n";
        return 2;
    }
    const std::unique_ptr<AssistBackend> backend =
        LiveAssistBackends::make(AssistMode::local, assist);
    out << "backend: " << backend->descriptor().label() << "\n";
    out.flush();
    const AssistBudget budget = backend->budget().result();
    int status = 0;
    std::unique_ptr<AssistStream> stream;
    auto stop = [&](int code) {
        status = code;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    };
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
        [[maybe_unused]] const ssize_t n = ::read(signals, &info, sizeof info);
        stream.reset();
        out << "stopped\n";
        out.flush();
        stop(0);
    });
    QCoreApplication::exec();
    stream.reset();
    ::close(signals);
    return status;
}

}  // namespace tarnix::assist::tool
