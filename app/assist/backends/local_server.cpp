/*
 * Talks to a local model server over HTTP and hands its answer to a consumer as stream events,
 * turning failures into AssistError values with a message and recovery steps. A short request goes
 * through fetch(), which returns the whole body; a generated answer goes through open() and then
 * forEachLine(), both with the same CancelToken. JsonMembers picks chosen values out of JSON text
 * without building a tree, and the reasoning helpers cut out <think> spans. runStream() runs a
 * caller's body on a worker thread, whose pieces gather in an AnswerQueue until the consumer's
 * thread empties it. Errors travel as thrown AssistError or Cancelled until that worker catches
 * them.
 */
#include "assist/backends/local_server.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <bit>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "json/json_reader.h"
#include "log/tarnix_log.h"

namespace tarnix::assist {
namespace {

using Kind = AssistError::Kind;

AssistError make(Kind kind, QString message, std::vector<AssistRecovery> recovery) {
    return AssistError{kind, std::move(message), std::move(recovery)};
}

// The standard reason phrase of a status, as the detail of last resort.
QString reasonPhrase(int status) {
    switch (status) {
        case 400:
            return QStringLiteral("bad request");
        case 401:
            return QStringLiteral("unauthorized");
        case 403:
            return QStringLiteral("forbidden");
        case 404:
            return QStringLiteral("not found");
        case 405:
            return QStringLiteral("method not allowed");
        case 408:
            return QStringLiteral("request timed out");
        case 409:
            return QStringLiteral("conflict");
        case 413:
            return QStringLiteral("request too large");
        case 429:
            return QStringLiteral("too many requests");
        case 500:
            return QStringLiteral("internal server error");
        case 501:
            return QStringLiteral("unimplemented");
        case 502:
            return QStringLiteral("bad gateway");
        case 503:
            return QStringLiteral("service unavailable");
        case 504:
            return QStringLiteral("gateway timed out");
        default:
            break;
    }
    // Codes not listed above fall back to their class: 307 gives "redirected", 418 "client error",
    // 507 "server error", while 200 or 999 gives "unknown".
    if (status >= 300 && status < 400) return QStringLiteral("redirected");
    if (status >= 400 && status < 500) return QStringLiteral("client error");
    if (status >= 500 && status < 600) return QStringLiteral("server error");
    return QStringLiteral("unknown");
}

// The range covers LF, VT, FF and CR; the other three are NEL and the Unicode line and paragraph
// separators. trimmed() joins lines at these, so a server's text stays on one line inside a
// message.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// What leads a visible answer and is trimmed from it.
bool isLeadingBlank(QChar c) {
    return c.isSpace() || isLineBreak(c);
}

}  // namespace

// The flag is set before current_ is looked at, and track() stores the id before it reads the
// flag. A cancel that races with the start of a transfer is therefore not lost: either the id is
// already here to be cancelled, or track() finds the flag set and cancels the new transfer itself.
void CancelToken::cancel() {
    cancelled_.store(true);
    std::lock_guard lock(mutex_);
    if (current_) network_.cancel(*current_);
}

// Stops the transfer but leaves the cancelled flag alone. It is for a reader that gives up on a
// reply by itself: the error it throws next must still be reported, whereas a set flag would make
// the stream's worker drop it as a cancellation.
void CancelToken::release() {
    std::lock_guard lock(mutex_);
    if (current_) network_.cancel(*current_);
}

// Passing nullopt says that no transfer is left to stop, so a later cancel() just sets the flag.
void CancelToken::track(std::optional<ModelNetwork::Id> id) {
    std::lock_guard lock(mutex_);
    current_ = id;
    if (id && cancelled_.load()) network_.cancel(*id);
}

const char* LocalServerEndpoint::dialectName() const {
    return dialect_ == Dialect::ollama ? "ollama" : "openai-compatible";
}

QString LocalServerEndpoint::destination() const {
    return QString::fromStdString(baseURL_.destination());
}

QString LocalServerEndpoint::server() const {
    if (dialect_ == Dialect::ollama) return QStringLiteral("Ollama at ") + destination();
    return QStringLiteral("the local server at ") + QString::fromStdString(baseURL_.text());
}

// For the start of a sentence: "the local server at ..." becomes "The local server at ...", and
// "Ollama at ..." stays as it is.
QString LocalServerEndpoint::capitalServer() const {
    QString s = server();
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

NetRequest LocalServerEndpoint::request(std::string_view component,
                                        std::chrono::milliseconds idle) const {
    NetRequest r;
    r.url = baseURL_.url().appending(component);
    r.idle = idle;
    return r;
}

namespace {

// Whether the address can carry a request at all.
bool usable(const ServerURL& url) {
    QString scheme =
        QString::fromStdString(url.url().part(CURLUPART_SCHEME).value_or("")).toLower();
    const std::string host = url.url().part(CURLUPART_HOST).value_or("");
    return (scheme == u"http" || scheme == u"https") && !host.empty();
}

// Carries the result of transportFailure() over to exceptions. A cancelled transfer must leave as
// Cancelled, because the stream's worker posts an AssistError to the consumer but says nothing
// about a Cancelled.
[[noreturn]] void throwFailure(const std::variant<AssistError, Cancelled>& f) {
    if (const auto* e = std::get_if<AssistError>(&f)) throw *e;
    throw Cancelled{};
}

QString requestPath(const NetRequest& r) {
    return QString::fromStdString(r.url.part(CURLUPART_PATH).value_or(""));
}

// Starts a transfer under the token and waits for its status.
std::pair<std::shared_ptr<NetExchange>, std::optional<int>> startExchange(const NetRequest& request,
                                                                          CancelToken& token) {
    // Keeps a token that was cancelled between two requests from starting another one. A cancel
    // that comes after this check is caught by track() below.
    if (token.cancelled()) throw Cancelled{};
    auto exchange = std::make_shared<NetExchange>();
    const ModelNetwork::Id id = token.network().start(request, exchange);
    // The id exists only once start() has returned, so the exchange is told which transfer it
    // belongs to after that transfer has begun.
    exchange->runsOn(token.network(), id);
    token.track(id);
    return {exchange, exchange->waitHead()};
}

}  // namespace

// Returns the body of a 2xx reply and throws otherwise. A transport failure is examined before the
// status, so a reply that began with 200 and then broke off is not returned as if it were
// complete.
std::string LocalServerEndpoint::fetch(NetRequest request, CancelToken& token) const {
    if (!usable(baseURL_)) throw invalidAddress();
    const QString path = requestPath(request);
    auto [exchange, status] = startExchange(request, token);
    std::string body, chunk;
    bool tooLarge = false;
    while (exchange->next(chunk)) {
        body += chunk;
        // The test follows the append, so the body can pass the limit by part of one chunk before
        // reading stops.
        if (body.size() > kMaxBodyBytes) {
            tooLarge = true;
            // This uses release() and not cancel(), since the user did not ask to stop. The rest
            // is then read and dropped until the exchange ends, and unreadable() is thrown.
            token.release();
            break;
        }
    }
    if (tooLarge) {
        while (exchange->next(chunk)) {
        }
        throw unreadable();
    }
    token.track(std::nullopt);
    if (const auto& failure = exchange->failure()) {
        // A cancel takes precedence over whatever failure the aborted transfer reports.
        if (token.cancelled()) throw Cancelled{};
        throwFailure(transportFailure(*failure, false));
    }
    if (!status) throw unreadable();
    if (*status >= 200 && *status < 300) return body;
    throw httpFailure(*status, body, path, std::nullopt);
}

// Returns as soon as a 2xx status is in, with the body unread and the transfer still tracked by
// the token. The caller goes on with forEachLine() and the same token, so that cancelling still
// reaches the transfer. Any other status throws, after reading enough of the body to explain it.
std::shared_ptr<NetExchange> LocalServerEndpoint::open(NetRequest request, const QString& model,
                                                       CancelToken& token) const {
    if (!usable(baseURL_)) throw invalidAddress();
    const QString path = requestPath(request);
    auto [exchange, status] = startExchange(request, token);
    if (!status) {
        token.track(std::nullopt);
        // Without a status the transfer ended before the server answered. The user's cancel is
        // checked first, then the transport failure; a missing status with no failure recorded
        // counts as an unreadable reply.
        if (token.cancelled()) throw Cancelled{};
        if (const auto& failure = exchange->failure())
            throwFailure(transportFailure(*failure, true));
        throw unreadable();
    }
    if (*status >= 200 && *status < 300) return exchange;
    std::string body, chunk;
    while (body.size() < kErrorBodyBytes && exchange->next(chunk)) body += chunk;
    // The last chunk may overshoot the limit. A JSON body cut here no longer parses, so
    // httpFailure() then falls back to showing its beginning as plain text.
    if (body.size() > kErrorBodyBytes) body.resize(kErrorBodyBytes);
    token.release();
    while (exchange->next(chunk)) {
    }
    throw httpFailure(*status, body, path, model);
}

// Feeds the reply through a LineSplitter and answers true if the handler asked to stop, false if
// the reply ran to its end. Each early way out of the reading loop first runs drain(), which stops
// the transfer and empties the exchange without marking the token as cancelled.
bool LocalServerEndpoint::forEachLine(NetExchange& exchange, CancelToken& token,
                                      std::size_t maxBytes,
                                      const LineSplitter::Handler& handler) const {
    LineSplitter lines;
    std::string chunk;
    auto drain = [&] {
        token.release();
        while (exchange.next(chunk)) {
        }
    };
    std::size_t read = 0;
    while (exchange.next(chunk)) {
        // The limit is on the whole reply, not on a line. With maxBytes 1000 and two chunks of 600
        // bytes, the sum reaches 1200 at the second one, which is dropped without reaching the
        // handler.
        read += chunk.size();
        if (read > maxBytes) {
            drain();
            throw answerTooLong();
        }
        LineSplitter::Result r = LineSplitter::Result::more;
        // The handler may throw, for example through AnswerOutput when the answer gets too long.
        // The transfer is stopped and emptied first, then the same exception goes on to the
        // caller.
        try {
            r = lines.feed(chunk, handler);
        } catch (...) {
            drain();
            throw;
        }
        if (r == LineSplitter::Result::tooLong) {
            drain();
            throw unreadable();
        }
        if (r == LineSplitter::Result::stopped) {
            drain();
            return true;
        }
    }
    token.track(std::nullopt);
    // Checked before the failure, because a cancel makes the transfer fail as well and must not be
    // shown as a lost connection.
    if (token.cancelled()) throw Cancelled{};
    if (const auto& failure = exchange.failure()) {
        // The server answered and part of the answer came: losing the
        // connection now (or a broken chunk) is an answer cut short, not a
        // server that could not be reached.
        using C = NetFailure::Category;
        // If nothing was read, the same categories go on to transportFailure(), where
        // connectionLost means that the server could not be reached.
        if (read > 0 && (failure->category == C::connectionLost ||
                         failure->category == C::unreadable || failure->category == C::other))
            throw endedEarly();
        throwFailure(transportFailure(*failure, true));
    }
    // The last line may come without a line feed; finish() hands it on, and the handler can still
    // ask to stop there.
    const LineSplitter::Result last = lines.finish(handler);
    if (last == LineSplitter::Result::tooLong) throw unreadable();
    return last == LineSplitter::Result::stopped;
}

AssistError LocalServerEndpoint::invalidAddress() const {
    const QString example = dialect_ == Dialect::ollama
                                ? QStringLiteral("http://127.0.0.1:11434")
                                : QStringLiteral("http://127.0.0.1:1234/v1");
    return make(Kind::notConfigured,
                quotedText(QString::fromStdString(shownAddress(baseURL_.text()))) +
                    QStringLiteral(" isn't a server address Tarnix can use. Enter an http:// "
                                   "address in Settings \u203A Assist, such as ") +
                    example + u'.',
                {AssistRecovery::openAssistSettings()});
}

AssistError LocalServerEndpoint::unreachable() const {
    QString message = dialect_ == Dialect::ollama
                          ? QStringLiteral("Tarnix couldn't reach Ollama at ") + destination() +
                                QStringLiteral(
                                    ". Start Ollama (run \u201Collama serve\u201D), or change the "
                                    "server in Settings \u203A Assist.")
                          : QStringLiteral("Tarnix couldn't reach the local server at ") +
                                QString::fromStdString(baseURL_.text()) +
                                QStringLiteral(
                                    ". Start the local server in LM Studio or llama-server, or "
                                    "change the server in Settings \u203A Assist.");
    return make(Kind::unreachable, std::move(message),
                {AssistRecovery::openAssistSettings(), AssistRecovery::retry()});
}

AssistError LocalServerEndpoint::unreadable() const {
    QString tail =
        dialect_ == Dialect::ollama
            ? QStringLiteral("points to Ollama (usually http://127.0.0.1:11434).")
            : QStringLiteral("is the server's OpenAI-compatible API (usually ending in /v1).");
    return make(Kind::badResponse,
                capitalServer() +
                    QStringLiteral(" sent a reply Tarnix couldn't read. Check that the address "
                                   "in Settings \u203A Assist ") +
                    tail,
                {AssistRecovery::openAssistSettings()});
}

AssistError LocalServerEndpoint::endedEarly() const {
    return make(Kind::network,
                QStringLiteral("The connection to ") + server() +
                    QStringLiteral(" closed before the answer finished. The server may have "
                                   "stopped or run out of memory; try again."),
                {AssistRecovery::retry()});
}

AssistError LocalServerEndpoint::answerTooLong() const {
    return make(Kind::other,
                QStringLiteral("The answer from ") + server() +
                    QStringLiteral(" was too long, so Tarnix stopped reading it. The model may be "
                                   "repeating itself; try again, or choose a different model in "
                                   "Settings \u203A Assist."),
                {AssistRecovery::retry(), AssistRecovery::openAssistSettings()});
}

// trimmed() drops a full stop at the end of the detail because the sentence adds its own: "out of
// memory." gives "stopped with an error: out of memory. Try again".
AssistError LocalServerEndpoint::failedMidway(const QString& detail) const {
    return make(Kind::other,
                capitalServer() + QStringLiteral(" stopped with an error: ") + trimmed(detail) +
                    QStringLiteral(". Try again, or choose a different model in Settings "
                                   "\u203A Assist."),
                {AssistRecovery::retry(), AssistRecovery::openAssistSettings()});
}

AssistError LocalServerEndpoint::modelNotFound(const QString& model) const {
    QString message =
        dialect_ == Dialect::ollama
            ? QStringLiteral("The model ") + quotedText(model) +
                  QStringLiteral(" isn't installed in Ollama. Run \u201Collama pull ") + model +
                  QStringLiteral("\u201D, or choose an installed model in Settings \u203A Assist.")
            : QStringLiteral("The model ") + quotedText(model) +
                  QStringLiteral(" isn't available from ") + server() +
                  QStringLiteral(
                      ". Load it in LM Studio or llama-server, or choose an available "
                      "model in Settings \u203A Assist.");
    return make(Kind::modelNotFound, std::move(message), {AssistRecovery::openAssistSettings()});
}

// Tells "nothing to choose from" apart from "nothing chosen yet": an empty list explains how to
// get a model, any other list names what is there.
AssistError LocalServerEndpoint::chooseModel(const std::vector<QString>& available) const {
    if (available.empty()) {
        QString message =
            dialect_ == Dialect::ollama
                ? QStringLiteral(
                      "No models are installed in Ollama yet. Download one in a "
                      "terminal with \u201Collama pull\u201D (for example \u201Collama "
                      "pull qwen3:4b-instruct\u201D), then choose it in Settings "
                      "\u203A Assist.")
                : capitalServer() + QStringLiteral(
                                        " has no models available. Load a model in LM Studio or "
                                        "llama-server, then choose it in Settings \u203A Assist.");
        return make(Kind::notConfigured, std::move(message),
                    {AssistRecovery::openAssistSettings()});
    }
    QStringList names;
    for (std::size_t i = 0; i < available.size() && i < 8; ++i) names << available[i];
    QString list = names.join(QStringLiteral(", "));
    // Ten models give eight names and "and 2 more"; eight models give the plain list.
    if (available.size() > 8)
        list += QStringLiteral(" and ") + QString::number(available.size() - 8) +
                QStringLiteral(" more");
    return make(Kind::notConfigured,
                QStringLiteral("Choose a local model in Settings \u203A Assist.") +
                    (dialect_ == Dialect::ollama ? QStringLiteral(" Installed: ")
                                                 : QStringLiteral(" Available: ")) +
                    list + u'.',
                {AssistRecovery::openAssistSettings()});
}

AssistError LocalServerEndpoint::availabilityCancelled() const {
    return make(Kind::other,
                QStringLiteral("Checking ") + server() + QStringLiteral(" was cancelled."),
                {AssistRecovery::retry()});
}

std::variant<AssistError, Cancelled> LocalServerEndpoint::transportFailure(
    const NetFailure& failure, bool generating) const {
    using C = NetFailure::Category;
    switch (failure.category) {
        case C::cancelled:
            return Cancelled{};
        case C::timedOut:
            // The same time-out means different things. During generation it gets its own kind and
            // advice about the model's size; for a short request it counts as a server that could
            // not be reached.
            if (generating)
                return make(Kind::timeout,
                            capitalServer() +
                                QStringLiteral(" stopped responding for 5 minutes. The model may "
                                               "be too large for this computer's memory; try "
                                               "again, or choose a smaller model in Settings "
                                               "\u203A Assist."),
                            {AssistRecovery::retry(), AssistRecovery::openAssistSettings()});
            return unreachable();
        case C::cannotConnect:
        case C::connectionLost:
        case C::cannotFindHost:
            return unreachable();
        case C::unreadable:
            return unreadable();
        // The switch has no default, so compilers that check enum switches can point out a new
        // category that is not handled. This one takes the general message below, which quotes the
        // failure's own detail.
        case C::other:
            break;
    }
    return make(Kind::network,
                QStringLiteral("The connection to ") + server() + QStringLiteral(" failed: ") +
                    trimmed(QString::fromStdString(failure.detail)) +
                    QStringLiteral(". Check that the server is running, then try again."),
                {AssistRecovery::retry(), AssistRecovery::openAssistSettings()});
}

// The tests run from specific to general: a 400 about the context window, then a 404 for a model
// or for the address, then a message with the status number. The model is given by open(); fetch()
// passes none, so its 404s lead to the advice about the address.
AssistError LocalServerEndpoint::httpFailure(int status, std::string_view body, const QString& path,
                                             const std::optional<QString>& model) const {
    const std::optional<QString> json = jsonErrorMessage(body);
    // The detail is the server's JSON message if there is one, else its plain text, else the
    // reason phrase. A 502 that carries an HTML page therefore shows "bad gateway" instead of
    // markup.
    QString detail = json ? *json : plainText(body).value_or(reasonPhrase(status));
    detail = trimmed(detail);
    // A 400 alone does not say that the request was too large, so the word "context" in the detail
    // decides. A 400 without it falls through to the general message.
    if (status == 400 && detail.toLower().contains(u"context")) {
        QString tail = dialect_ == Dialect::ollama
                           ? QStringLiteral(
                                 "). Ask with less context, or lower the local context "
                                 "size in Settings \u203A Assist.")
                           : QStringLiteral(
                                 "). Ask with less context, or raise the model's "
                                 "context length in LM Studio (or llama-server's -c), "
                                 "or lower the local context size in Settings \u203A "
                                 "Assist.");
        return make(
            Kind::tooLarge,
            QStringLiteral("The request doesn't fit the model's context window (") + detail + tail,
            {AssistRecovery::openAssistSettings()});
    }
    if (status == 404) {
        // For Ollama a 404 with any JSON error message counts as a missing model. The other
        // dialect also needs the word "model" in that message. A 404 with plain text or HTML fails
        // both tests and is taken for a wrong address.
        const bool missing = dialect_ == Dialect::ollama
                                 ? json.has_value()
                                 : json.has_value() && json->toLower().contains(u"model");
        if (model && !model->isEmpty() && missing) return modelNotFound(*model);
        QString tail = dialect_ == Dialect::ollama
                           ? QStringLiteral(
                                 ". Check the server address in Settings \u203A Assist "
                                 "(for Ollama it is usually http://127.0.0.1:11434, "
                                 "without /v1).")
                           : QStringLiteral(
                                 ". Check the server address in Settings \u203A Assist "
                                 "(it usually ends in /v1).");
        return make(Kind::badResponse,
                    capitalServer() + QStringLiteral(" doesn't recognise ") + path + tail,
                    {AssistRecovery::openAssistSettings()});
    }
    return make(Kind::other,
                capitalServer() + QStringLiteral(" couldn't answer (HTTP ") +
                    QString::number(status) + QStringLiteral(": ") + detail +
                    QStringLiteral("). Try again, or choose a different model in Settings "
                                   "\u203A Assist."),
                {AssistRecovery::retry(), AssistRecovery::openAssistSettings()});
}

std::optional<QString> LocalServerEndpoint::jsonErrorMessage(std::string_view body) {
    // The last argument turns off parse exceptions: invalid JSON gives a discarded value, which is
    // not an object and so ends in nullopt like a JSON array or number would.
    const auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    const auto string = [](const nlohmann::json& o, const char* name) -> std::optional<QString> {
        const auto it = o.find(name);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        return QString::fromStdString(it->get_ref<const std::string&>());
    };
    // Three shapes are tried in order: {"error": "x"}, {"error": {"message": "x"}} and {"message":
    // "x"}. An "error" that is neither a string nor an object with a string "message" does not
    // prevent the last one from being tried.
    if (auto text = string(doc, "error")) return text;
    const auto error = doc.find("error");
    if (error != doc.end() && error->is_object())
        if (auto text = string(*error, "message")) return text;
    return string(doc, "message");
}

std::optional<QString> LocalServerEndpoint::plainText(std::string_view body) {
    const QString text =
        QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())).trimmed();
    // A text starting with '<' is taken for an HTML or XML page and not shown. Together with the
    // empty body it makes the caller use the reason phrase.
    if (text.isEmpty() || text.startsWith(u'<')) return std::nullopt;
    return text;
}

// Makes a server's text fit inside a sentence: line breaks become spaces, the ends are stripped,
// one closing full stop is dropped and the length is limited.
QString LocalServerEndpoint::trimmed(const QString& text) {
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // CR LF is one line break.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        if (isLineBreak(c)) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece;
    QString joined = pieces.join(u' ');
    qsizetype start = 0, end = joined.size();
    while (start < end && joined[start].isSpace()) ++start;
    while (end > start && joined[end - 1].isSpace()) --end;
    joined = joined.mid(start, end - start);
    if (joined.endsWith(u'.')) joined.chop(1);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, joined);
    int count = 0;
    // Counting graphemes keeps the cut from splitting a surrogate pair or a letter from its
    // accent. A text of exactly 300 comes back whole, since the 300th boundary is then its end;
    // one of 301 keeps 300 and gets an ellipsis.
    while (graphemes.toNextBoundary() != -1) {
        if (++count == 300) {
            const qsizetype cut = graphemes.position();
            if (cut < joined.size()) return joined.left(cut) + QStringLiteral("\u2026");
            break;
        }
    }
    return joined;
}

// Cuts the bytes at line feeds, keeping an unfinished line in line_ for the next call. When the
// handler stops or a line is too long, the rest of the bytes is dropped, so the splitter should
// not be fed further after either result.
LineSplitter::Result LineSplitter::feed(std::string_view bytes, const Handler& handler) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, lf);
        // Tested before anything is copied, so line_ cannot grow past the limit. A carriage return
        // before the line feed counts towards it, the line feed does not.
        if (line_.size() + piece.size() > LocalServerEndpoint::kMaxLineBytes)
            return Result::tooLong;
        if (lf == std::string_view::npos) {
            // Fed "ab\r" and then "\ncd", the first call keeps "ab\r" here; the second finds the
            // line feed at 0, completes the line as "ab" and keeps "cd".
            line_.append(piece);
            break;
        }
        bytes.remove_prefix(lf + 1);
        // A line whole within these bytes is handed on where it stands.
        if (line_.empty()) {
            if (complete(piece, handler)) return Result::stopped;
            continue;
        }
        line_.append(piece);
        // line_ is emptied before the handler runs, so nothing of this line is left over even if
        // the handler throws.
        const std::string line = std::exchange(line_, {});
        if (complete(line, handler)) return Result::stopped;
    }
    return Result::more;
}

LineSplitter::Result LineSplitter::finish(const Handler& handler) {
    const std::string line = std::exchange(line_, {});
    return complete(line, handler) ? Result::stopped : Result::more;
}

bool LineSplitter::complete(std::string_view line, const Handler& handler) {
    // The carriage return is removed here and not in feed() because CR and LF may arrive in
    // different chunks. Lines that are then empty are skipped without calling the handler.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return false;
    const QByteArrayView bytes(line.data(), static_cast<qsizetype>(line.size()));
    if (bytes.isValidUtf8()) return handler(line);
    // Invalid bytes become U+FFFD, so the handler receives valid UTF-8. The view it gets lasts
    // only for the call: it points into the chunk, a local string, or repaired_, which the next
    // repaired line overwrites.
    repaired_ = QString::fromUtf8(bytes).toStdString();
    return handler(repaired_);
}

namespace {

// The code point that starts `text` (valid UTF-8) and its length in bytes.
std::pair<char32_t, std::size_t> firstCodePoint(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte gives the length. For E2 80 89 the length is 3 and the mask 0x7F >> 3 is 0x0F,
    // leaving 2; the two following bytes add 0x00 and 0x09 in steps of six bits, which gives
    // U+2009, the thin space. `text` must not be empty.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off at the end counts as one U+FFFD that takes up the remaining bytes, so the
    // loop below does not read past them.
    if (length > text.size()) return {0xFFFD, text.size()};
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (text[i] & 0x3F);
    return {c, length};
}

// Covers the tab and the Unicode space separators, including the no-break space. Line breaks are
// not blank here, unlike in isLeadingBlank().
bool isBlankCodePoint(char32_t c) {
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

}  // namespace

std::string_view blankTrimmed(std::string_view text) {
    while (!text.empty()) {
        const auto [c, length] = firstCodePoint(text);
        if (!isBlankCodePoint(c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character.
        // For "a" followed by E2 80 89, start goes from 3 to 1, the character is a thin space, and
        // three bytes are removed.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!isBlankCodePoint(firstCodePoint(text.substr(start)).first)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// Going by UTF-16 units is enough here: the space separators all lie below U+10000, and half of a
// surrogate pair is not a blank.
QString blankTrimmed(QStringView text) {
    qsizetype start = 0, end = text.size();
    while (start < end && isBlankCodePoint(text[start].unicode())) ++start;
    while (end > start && isBlankCodePoint(text[end - 1].unicode())) --end;
    return text.mid(start, end - start).toString();
}

// What the strict reader finds, in order: where each value stands is
// followed as the set of paths it may still be on, one bit a path, so no name
// is kept.
class JsonMembers::Events final : public json::JsonReader::Events {
  public:
    explicit Events(JsonMembers& members) : m_(members) {}

    bool null() override { return value(Type::null); }
    bool boolean(bool flag) override { return value(Type::boolean, flag); }
    bool integer(std::int64_t) override { return value(Type::number); }
    bool natural(std::uint64_t) override { return value(Type::number); }
    bool real(double) override { return value(Type::number); }
    bool string(std::string_view text) override {
        // arrived() has just put a fresh Member at these paths, so only the text is left to fill
        // in. A string that no path ends at is not converted. `left &= left - 1` clears the lowest
        // set bit, which visits one path per round.
        const std::uint32_t here = arrived(Type::string);
        for (std::uint32_t left = here; left != 0; left &= left - 1)
            m_.members_[std::countr_zero(left)].text =
                QString::fromUtf8(text.data(), qsizetype(text.size()));
        return true;
    }
    bool startObject() override { return open(false, Type::object); }
    // Narrows the paths alive in this object to those whose step at this depth is the given name.
    // `here` starts again from zero, so matches of the previous name do not carry over to the next
    // value.
    bool key(std::string_view name) override {
        Frame& top = stack().back();
        const std::size_t step = stack().size() - 1;
        top.here = 0;
        for (std::uint32_t left = top.inside; left != 0; left &= left - 1) {
            const int p = std::countr_zero(left);
            // The index is in range because `inside` holds only paths longer than the depth of the
            // frame: arrived() takes out those that end at the container itself.
            const Step& s = m_.paths_[p][step];
            if (s.index < 0 && s.key == name) top.here |= 1u << p;
        }
        return true;
    }
    bool startArray() override { return open(true, Type::array); }
    bool endObject() override { return end(); }
    bool endArray() override { return end(); }

  private:
    std::vector<Frame>& stack() { return m_.frames_; }

    // The paths the value now starting may be on (whole or in part).
    std::uint32_t position() {
        if (stack().empty()) return m_.all_;
        Frame& top = stack().back();
        if (!top.array) return top.here;
        const std::size_t step = stack().size() - 1;
        // The counter moves on for each element, whether or not a path wants it. position() must
        // therefore be called exactly once per value, as arrived() does, or the later indexes
        // would shift.
        const int element = top.next++;
        std::uint32_t on = 0;
        for (std::uint32_t left = top.inside; left != 0; left &= left - 1) {
            const int p = std::countr_zero(left);
            if (m_.paths_[p][step].index == element) on |= 1u << p;
        }
        return on;
    }

    // Records a value of `type` at the paths it ends. A repeated name's
    // earlier value is forgotten, and so is whatever was read inside it,
    // whether or not that value was itself asked for. Answers the paths that
    // go on inside the value.
    std::uint32_t arrived(Type type, bool flag = false, std::uint32_t* inside = nullptr) {
        // For the path message, content and the text {"message":{"content":"Hi"}}, the outer
        // object is at depth 0 and the inner one at depth 1, so the path goes on inside both. The
        // string is at depth 2, the length of the path, and is recorded there.
        const std::uint32_t on = position();
        std::uint32_t ends = 0;
        if (on != 0) {
            const std::size_t depth = stack().size();
            ends = on & (depth < m_.ofLength_.size() ? m_.ofLength_[depth] : 0);
            // With the path a, b, the text {"a":{"b":1},"a":2} first records the number. The
            // second "a" is on the way to b without ending the path, so the old value is reset
            // here and b ends up absent.
            for (std::uint32_t left = on & ~ends & m_.written_; left != 0; left &= left - 1)
                m_.members_[std::countr_zero(left)] = Member{};
            for (std::uint32_t left = ends; left != 0; left &= left - 1)
                m_.members_[std::countr_zero(left)] = Member{type, flag, {}};
            m_.written_ |= ends;
        }
        if (inside != nullptr) *inside = on & ~ends;
        return ends;
    }

    bool value(Type type, bool flag = false) {
        arrived(type, flag);
        return true;
    }

    bool end() {
        stack().pop_back();
        return true;
    }

    // arrived() has to run before the push: it takes the depth and the position from the enclosing
    // frame, and in an array it advances that frame's counter.
    bool open(bool array, Type type) {
        Frame frame;
        frame.array = array;
        arrived(type, false, &frame.inside);
        stack().push_back(frame);
        return true;
    }

    JsonMembers& m_;
};

// all_ gets one bit for each path: three paths give ~0u >> 29, which is 0b111. An empty list is
// handled apart, because shifting a 32-bit value by 32 is undefined.
JsonMembers::JsonMembers(std::vector<std::vector<Step>> paths)
    : paths_(std::move(paths)),
      all_(paths_.empty() ? 0 : ~0u >> (32 - paths_.size())),
      members_(paths_.size()) {
    Q_ASSERT(paths_.size() <= kMaxPaths);
    for (std::size_t p = 0; p < paths_.size(); ++p) {
        // ofLength_[n] is the mask of the paths with n steps, which lets arrived() find the paths
        // ending at a depth with a single AND. A first path of two steps and a second of one give
        // the masks 0, 0b10 and 0b01.
        if (ofLength_.size() <= paths_[p].size()) ofLength_.resize(paths_[p].size() + 1, 0);
        ofLength_[paths_[p].size()] |= 1u << p;
    }
}

// Resets only the members that were written since the last clear. The frames go too, since a read
// that failed midway can leave some open.
void JsonMembers::clear() {
    for (std::uint32_t left = written_; left != 0; left &= left - 1)
        members_[std::countr_zero(left)] = Member{};
    written_ = 0;
    frames_.clear();
}

// After a successful read the members stay until the next read() or clear(), either of which drops
// them.
bool JsonMembers::read(std::string_view json) {
    clear();
    Events events(*this);
    if (reader_.read(json, events)) return true;
    // Nothing of a text that is not JSON counts, whatever was read of it.
    clear();
    return false;
}

// Removes the <think> spans of a finished answer and then its leading blanks:
// "<think>a</think>\n\nHello" gives "Hello". A text without an opening tag is returned untouched,
// leading blanks included.
QString ReasoningText::stripped(const QString& text) {
    static constexpr std::u16string_view open = u"<think>";
    static constexpr std::u16string_view close = u"</think>";
    // The reasoning span is most of a thinking answer: the tags are looked
    // for by skipping ahead (Horspool) rather than unit by unit.
    static const std::boyer_moore_horspool_searcher openSearch(open.begin(), open.end());
    static const std::boyer_moore_horspool_searcher closeSearch(close.begin(), close.end());
    const std::u16string_view all(reinterpret_cast<const char16_t*>(text.utf16()),
                                  std::size_t(text.size()));
    const auto find = [&](qsizetype from, const auto& searcher) {
        return qsizetype(std::search(all.begin() + from, all.end(), searcher) - all.begin());
    };
    const qsizetype n = text.size();
    qsizetype start = find(0, openSearch);
    if (start == n) return text;
    const QStringView view(text);
    QString result;
    result.reserve(n);
    qsizetype cursor = 0;
    for (;;) {
        result += view.sliced(cursor, start - cursor);
        // The search starts after the opening tag and looks for the closing one only, so a second
        // <think> inside a span has no effect. Without a closing tag the rest of the text counts
        // as reasoning and is left out.
        const qsizetype end = find(start + qsizetype(open.size()), closeSearch);
        if (end == n) break;
        cursor = end + qsizetype(close.size());
        start = find(cursor, openSearch);
        if (start == n) {
            result += view.sliced(cursor);
            break;
        }
    }
    qsizetype blanks = 0;
    while (blanks < result.size() && isLeadingBlank(result[blanks])) ++blanks;
    result.remove(0, blanks);
    return result;
}

QString ReasoningText::trimmed(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && isLeadingBlank(text[start])) ++start;
    return text.mid(start);
}

// Does the work of stripped() for an answer that comes in pieces, where a tag may be split. For
// "ab<th" then "ink>x", "ab" is kept and "<th" waits in pending_; the second piece completes the
// tag, and "x" is dropped as reasoning.
void ReasoningFilter::append(QStringView piece) {
    static const QString open = QStringLiteral("<think>");
    static const QString close = QStringLiteral("</think>");
    // Both tags begin with '<': a piece without one, nothing undecided
    // before it, is decided whole (most pieces of an answer).
    if (pending_.isEmpty() && !piece.contains(u'<')) {
        if (!inside_) keep(piece);
        return;
    }
    pending_ += piece;
    for (;;) {
        const QString& tag = inside_ ? close : open;
        const qsizetype at = pending_.indexOf(tag);
        if (at < 0) {
            // Only a '<' among the last units could still begin the tag.
            const qsizetype tail = std::max<qsizetype>(0, pending_.size() - (tag.size() - 1));
            // An unfinished tag is at most one unit shorter than the whole, so for the 7 units of
            // <think> only the last 6 matter. Everything before the '<' found there is decided;
            // without one, all of pending_ is.
            const qsizetype begins = pending_.indexOf(u'<', tail);
            const qsizetype decided = begins < 0 ? pending_.size() : begins;
            if (decided > 0) {
                if (!inside_) keep(QStringView(pending_).first(decided));
                pending_.remove(0, decided);
            }
            return;
        }
        if (!inside_) {
            keep(QStringView(pending_).first(at));
            sawOpen_ = true;
        }
        // The loop goes on with what follows the tag, now looking for the other one, since one
        // piece may hold several tags.
        inside_ = !inside_;
        pending_.remove(0, at + tag.size());
    }
}

// blank_ counts the blanks that lead kept_. It can grow only while kept_ consists of nothing else,
// so once a visible character is in, later pieces are not scanned for blanks.
void ReasoningFilter::keep(QStringView text) {
    const bool allBlank = blank_ == kept_.size();
    kept_ += text;
    if (allBlank)
        while (blank_ < kept_.size() && isLeadingBlank(kept_[blank_])) ++blank_;
}

// Gives what stripped() would give for the text so far. Before the first opening tag that is the
// whole text, undecided end included. Afterwards leading blanks go, and an undecided end counts
// only outside a reasoning span.
QString ReasoningFilter::visible() const {
    if (!sawOpen_) return kept_ + pending_;
    const QStringView rest = inside_ ? QStringView() : QStringView(pending_);
    if (blank_ == kept_.size()) return ReasoningText::trimmed(rest.toString());
    QString out;
    out.reserve(kept_.size() - blank_ + rest.size());
    out.append(QStringView(kept_).mid(blank_)).append(rest);
    return out;
}

QString quotedText(const QString& text) {
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

// The stream's failure log line uses this name and leaves out the message, which may quote the
// server's reply or the address. The return after the switch covers a value outside the
// enumeration.
const char* kindName(AssistError::Kind kind) {
    switch (kind) {
        case Kind::notConfigured:
            return "notConfigured";
        case Kind::unavailable:
            return "unavailable";
        case Kind::unreachable:
            return "unreachable";
        case Kind::authentication:
            return "authentication";
        case Kind::modelNotFound:
            return "modelNotFound";
        case Kind::rateLimited:
            return "rateLimited";
        case Kind::overloaded:
            return "overloaded";
        case Kind::tooLarge:
            return "tooLarge";
        case Kind::refused:
            return "refused";
        case Kind::network:
            return "network";
        case Kind::timeout:
            return "timeout";
        case Kind::badResponse:
            return "badResponse";
        case Kind::documentUnreadable:
            return "documentUnreadable";
        case Kind::other:
            return "other";
    }
    return "other";
}

// Without images the content is a plain string. With images it becomes an array of parts, the text
// first and then the images in their given order, each written into the request as a base64 data
// URL.
nlohmann::json chatMessage(const QString& role, const QString& text,
                           const std::vector<AssistPrompt::Image>& images) {
    nlohmann::json message = {{"role", role.toStdString()}};
    if (images.empty()) {
        message["content"] = text.toStdString();
        return message;
    }
    nlohmann::json parts = nlohmann::json::array();
    parts.push_back({{"type", "text"}, {"text", text.toStdString()}});
    for (const AssistPrompt::Image& image : images) {
        const std::string url = "data:" + image.image.mediaType.toStdString() + ";base64," +
                                image.image.data.toBase64().toStdString();
        parts.push_back({{"type", "image_url"}, {"image_url", {{"url", url}}}});
    }
    message["content"] = std::move(parts);
    return message;
}

std::string requestBody(const nlohmann::json& request) {
    // A text that is not UTF-8 cannot come from a QString; should one come,
    // its bytes go as U+FFFD rather than the request failing.
    return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Brings the setting into a range of 1024 to the largest signed 32-bit integer: 0 or 512 becomes
// 1024, and 8192 stays.
qint64 usableContextTokens(qint64 configured) {
    return std::clamp<qint64>(configured, 1024, 2147483647);
}

AssistError noModelChosen() {
    return make(Kind::notConfigured,
                QStringLiteral("Choose a local model in Settings \u203A Assist."),
                {AssistRecovery::openAssistSettings()});
}

// Adds a piece and answers whether the consumer must be woken, which is so when the queue was
// empty. An event carries the text shown so far, not the piece alone. From coalesceFrom on, a
// single event stays open and its text is filled in by settle(), so a long answer is not copied
// again for each piece.
bool AnswerQueue::append(QStringView piece) {
    std::lock_guard lock(mutex_);
    answer_.append(piece);
    const bool coalescing = answer_.decidedLength() >= coalesceFrom;
    if (coalescing && open_) return false;  // the waiting event will carry this piece too
    const bool wake = queue_.empty();
    queue_.emplace_back(AssistStreamEvent::piece(coalescing ? QString() : answer_.visible()));
    open_ = coalescing;
    return wake;
}

// settle() has to come before the push, because it writes to the last event of the queue, and the
// open one must still be there.
bool AnswerQueue::push(AssistStreamItem item) {
    std::lock_guard lock(mutex_);
    settle();
    const bool wake = queue_.empty();
    queue_.push_back(std::move(item));
    return wake;
}

// Leaves the queue empty, so the next append() or push() answers true and wakes the consumer
// again. Until then one wake-up covers everything that joins the queue.
std::deque<AssistStreamItem> AnswerQueue::take() {
    std::deque<AssistStreamItem> items;
    std::lock_guard lock(mutex_);
    settle();
    items.swap(queue_);
    return items;
}

// While open_ is set, the last item in the queue is a piece event whose text is still empty. The
// callers hold mutex_.
void AnswerQueue::settle() {
    if (!open_) return;
    std::get<AssistStreamEvent>(queue_.back()).text = answer_.visible();
    open_ = false;
}

namespace {

// The answer stream: a worker thread runs the body; what it hands on waits
// in an AnswerQueue until the consumer's thread drains it.
class ThreadStream final : public AssistStream, private AnswerOutput {
  public:
    using Body = std::function<void(AnswerOutput&, CancelToken&)>;

    // Must be called on the thread that is to receive the items: pump_ belongs to the thread that
    // creates it, and the queued calls run in that thread's event loop.
    ThreadStream(std::string dialect, AssistError tooLong, qsizetype maxUnits, Body body,
                 std::function<void(AssistStreamItem)> deliver, ModelNetwork& network)
        : pump_(std::make_unique<QObject>()),
          token_(network),
          deliver_(std::move(deliver)),
          tooLong_(std::move(tooLong)),
          maxUnits_(maxUnits) {
        // Started in the constructor's body, when the other members are ready for use. The body
        // may let AssistError or Cancelled escape; another exception would leave the thread
        // function and end the program. A body that simply returns posts nothing here, so a
        // closing event has to come from the body itself.
        worker_ = std::thread([this, dialect = std::move(dialect), body = std::move(body)] {
            try {
                body(*this, token_);
            } catch (const AssistError& error) {
                // An error that appears after a cancel is most likely its result and is not
                // delivered; it is logged as a cancellation.
                if (token_.cancelled()) {
                    shell::TarnixLog::event(shell::TarnixLog::Logger::overlay,
                                            "assist: " + dialect + " stream cancelled");
                    return;
                }
                shell::TarnixLog::event(
                    shell::TarnixLog::Logger::overlay,
                    "assist: " + dialect + " stream failed: " + kindName(error.kind));
                post(error);
            } catch (const Cancelled&) {
                shell::TarnixLog::event(shell::TarnixLog::Logger::overlay,
                                        "assist: " + dialect + " stream cancelled");
            }
        });
    }

    // The order matters. Clearing alive_ makes calls that are already queued return without
    // touching this object, cancel() stops the transfer so that the body can end, and join() waits
    // for the worker before the members it uses are destroyed.
    ~ThreadStream() override {
        *alive_ = false;
        token_.cancel();
        worker_.join();
        // The consumer may end the stream from inside a delivery.
        pump_.release()->deleteLater();
    }

  private:
    void append(QStringView piece) override {
        if (token_.cancelled()) throw Cancelled{};
        received_ += piece.size();
        // Throwing inside the worker ends the body by way of its handler, and the constructor's
        // catch posts this error as the stream's last item. Reasoning counts as well, so a model
        // that thinks without end is stopped too.
        if (received_ > maxUnits_) throw tooLong_;
        if (queue_.append(piece)) wake();
    }

    void send(AssistStreamEvent event) override {
        if (token_.cancelled()) throw Cancelled{};
        post(std::move(event));
    }

    void post(AssistStreamItem item) {
        if (queue_.push(std::move(item))) wake();
    }

    void wake() {
        // Called on the worker thread after the queue went from empty to filled. The call holds
        // its own reference to the alive flag, which can be read even after the stream is gone.
        QMetaObject::invokeMethod(
            pump_.get(),
            [this, alive = alive_] {
                if (*alive) drain(alive);
            },
            Qt::QueuedConnection);
    }

    void drain(const std::shared_ptr<bool>& alive) {
        std::deque<AssistStreamItem> items = queue_.take();
        // Both the items and the callback are local copies, since deliver() may destroy this
        // stream, and deliver_ with it, while it is still running.
        const auto deliver = deliver_;
        for (AssistStreamItem& item : items) {
            // Checked before each item: once a delivery has ended the stream, the remaining items
            // are dropped.
            if (!*alive) return;
            deliver(std::move(item));
        }
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // consumer's thread only
    std::unique_ptr<QObject> pump_;                               // lives on the consumer's thread
    CancelToken token_;
    std::function<void(AssistStreamItem)> deliver_;
    AnswerQueue queue_;
    AssistError tooLong_;
    qsizetype maxUnits_;
    qsizetype received_ = 0;  // the answer's units so far, reasoning included (worker only)
    std::thread worker_;
};

}  // namespace

// The endpoint and the links are read only during this call: the dialect name, the ready-made
// error and the unit limit go into the stream as its own values. The network is passed by
// reference and is used until the stream is destroyed.
std::unique_ptr<AssistStream> runStream(
    const LocalServerEndpoint& endpoint, const ServerLinks& links,
    std::function<void(AnswerOutput& out, CancelToken& token)> body,
    std::function<void(AssistStreamItem)> deliver) {
    return std::make_unique<ThreadStream>(endpoint.dialectName(), endpoint.answerTooLong(),
                                          links.limits.answerUnits, std::move(body),
                                          std::move(deliver), links.net());
}

}  // namespace tarnix::assist
