// What the Ollama and OpenAI-compatible backends share: the server's
// address and dialect with the texts that name it, the plain and streamed
// requests with their status check and error bodies, the mapping of every
// failure to one AssistError, the reading of a reply as lines, the answer
// stream that runs a backend's work off the main thread, and the visible
// answer without reasoning spans.
//
// The request helpers block: they run on worker threads (a pool thread for
// checks and lists, the stream's own thread for an answer) while the
// network thread moves the bytes.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "assist/backends/model_network.h"
#include "assist/backends/server_url.h"
#include "assist/sources/assist_backend.h"
#include "json/json_reader.h"

namespace tarnix::assist {

// Thrown inside a backend's work when it was cancelled; never shown.
struct Cancelled {};

// Shared by a piece of work and whoever may stop it: stopping cancels the
// transfer that is running.
class CancelToken {
  public:
    explicit CancelToken(ModelNetwork& network) : network_(network) {}
    void cancel();
    // Ends the running transfer only: its reply is no longer wanted.
    void release();
    bool cancelled() const { return cancelled_.load(); }
    ModelNetwork& network() const { return network_; }
    // The transfer now running (nothing: none). A token already cancelled
    // cancels it at once.
    void track(std::optional<ModelNetwork::Id> id);

  private:
    ModelNetwork& network_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::optional<ModelNetwork::Id> current_;
};

// How long a request may go without a byte: plain requests (lists, model
// details) and answers.
struct ServerTimeouts {
    std::chrono::milliseconds plain{3000};
    std::chrono::milliseconds chat{300000};
};

// How much of an answer is read. No real answer comes near these: an
// answer is at most a few thousand tokens (its budget), so a server that
// sends more answer (text and reasoning together, in UTF-16 units) or more
// reply bytes (pieces without text included) is stopped there, and the turn
// fails as too long, before it can fill memory.
struct ServerLimits {
    qsizetype answerUnits = 256 * 1024;
    std::size_t replyBytes = 256u << 20;
};

// What a server backend is made with besides its settings.
struct ServerLinks {
    ModelNetwork* network = nullptr;  // the shared one when none
    ServerTimeouts timeouts;
    ServerLimits limits;
    ModelNetwork& net() const { return network != nullptr ? *network : ModelNetwork::shared(); }
};

// Splits a reply into lines: LF ends a line, one CR before it goes, empty
// lines and lone CRs are skipped. A line is handed on as UTF-8 bytes, its
// UTF-8 errors made U+FFFD.
class LineSplitter {
  public:
    enum class Result { more, stopped, tooLong };
    using Handler = std::function<bool(std::string_view line)>;
    // Feeds bytes; `handler` answers true to stop.
    Result feed(std::string_view bytes, const Handler& handler);
    // The last line without LF; stopped when the handler stopped on it.
    Result finish(const Handler& handler);

  private:
    bool complete(std::string_view line, const Handler& handler);
    std::string line_;
    std::string repaired_;
};

class LocalServerEndpoint {
  public:
    enum class Dialect { ollama, openAICompatible };

    // A reply line or a plain body longer than these is unreadable.
    static constexpr std::size_t kMaxLineBytes = 1u << 20;
    static constexpr std::size_t kMaxBodyBytes = 8u << 20;
    // An error body is read up to this.
    static constexpr std::size_t kErrorBodyBytes = 16384;

    LocalServerEndpoint(Dialect dialect, ServerURL baseURL)
        : dialect_(dialect), baseURL_(std::move(baseURL)) {}

    Dialect dialect() const { return dialect_; }
    const ServerURL& baseURL() const { return baseURL_; }
    // "ollama" or "openai-compatible", for log lines.
    const char* dialectName() const;
    QString destination() const;
    // "Ollama at 127.0.0.1:11434" / "the local server at http://127.0.0.1:1234/v1".
    QString server() const;

    // A request for the base URL with `component` appended to its path.
    NetRequest request(std::string_view component, std::chrono::milliseconds idle) const;

    // The whole body of a 2xx reply.
    std::string fetch(NetRequest request, CancelToken& token) const;
    // The reply of a 2xx status, to be read with forEachLine.
    std::shared_ptr<NetExchange> open(NetRequest request, const QString& model,
                                      CancelToken& token) const;
    // Hands each non-empty line to `handler` (true: stop). True when the
    // handler stopped, false when the reply ended first. A reply longer than
    // `maxBytes` is stopped there (answerTooLong).
    bool forEachLine(NetExchange& exchange, CancelToken& token, std::size_t maxBytes,
                     const LineSplitter::Handler& handler) const;

    AssistError invalidAddress() const;
    AssistError unreachable() const;
    AssistError unreadable() const;
    AssistError endedEarly() const;
    // The answer or the reply passed its ServerLimits.
    AssistError answerTooLong() const;
    AssistError failedMidway(const QString& detail) const;
    AssistError modelNotFound(const QString& model) const;
    AssistError chooseModel(const std::vector<QString>& available) const;
    AssistError availabilityCancelled() const;
    // An AssistError, or Cancelled.
    std::variant<AssistError, Cancelled> transportFailure(const NetFailure& failure,
                                                          bool generating) const;
    AssistError httpFailure(int status, std::string_view body, const QString& path,
                            const std::optional<QString>& model) const;

    // An error body's text: "error" (a string, or an object's "message"),
    // else the top-level "message".
    static std::optional<QString> jsonErrorMessage(std::string_view body);
    // The trimmed body unless empty or an HTML page.
    static std::optional<QString> plainText(std::string_view body);
    // A detail made one line, without a final ".", at most 300 characters.
    static QString trimmed(const QString& text);

  private:
    QString capitalServer() const;

    Dialect dialect_;
    ServerURL baseURL_;
};

// Tab and the Unicode space separators at both ends of a text go.
std::string_view blankTrimmed(std::string_view utf8);
QString blankTrimmed(QStringView text);

// A few members of a JSON text, each with the type it came as, read without
// building the document: an answer is thousands of small texts, and building
// each as a document cost more than everything else on the way to the
// receiver. A member is named by its path from the top ({"choices", 0,
// "delta"}; {} is the text itself). The text is read once, by `JsonReader`,
// which takes what the program's other JSON readers take: as in every JSON
// text the program reads, a repeated name keeps its last value, and a text
// that is not JSON (a lone surrogate, a raw control character in a string)
// is refused.
class JsonMembers {
  public:
    enum class Type { absent, null, boolean, number, string, object, array };
    struct Step {
        Step(const char* name) : key(name) {}    // NOLINT: paths are written as lists
        Step(int position) : index(position) {}  // NOLINT
        std::string_view key;
        int index = -1;  // an array's element, when not a name
    };
    struct Member {
        Type type = Type::absent;
        bool flag = false;  // a boolean's value
        QString text;       // a string's value
        bool missing() const { return type == Type::absent || type == Type::null; }
    };
    static constexpr std::size_t kMaxPaths = 32;

    explicit JsonMembers(std::vector<std::vector<Step>> paths);
    // False when `json` is no JSON text.
    bool read(std::string_view json);
    // The member at the `path`th of the paths, of the last text read.
    const Member& operator[](std::size_t path) const { return members_[path]; }

  private:
    class Events;
    // An array or object being read.
    struct Frame {
        bool array = false;
        int next = 0;              // an array's next element
        std::uint32_t inside = 0;  // the paths that go on inside this value
        std::uint32_t here = 0;    // an object's: the paths its current name is on
    };
    void clear();

    std::vector<std::vector<Step>> paths_;
    std::uint32_t all_;                    // every path
    std::vector<std::uint32_t> ofLength_;  // per number of steps: the paths that long
    std::vector<Member> members_;
    std::uint32_t written_ = 0;  // the members that may hold a value
    std::vector<Frame> frames_;  // kept between texts, with its room
    tarnix::json::JsonReader reader_;
};

// The text a user sees of an answer that may hold <think>…</think> spans.
struct ReasoningText {
    static QString stripped(const QString& text);
    // Without leading white space and line breaks.
    static QString trimmed(const QString& text);
};

// The visible text of an answer that arrives in pieces: after every append,
// `visible()` is `ReasoningText::stripped` of all the pieces so far, while an
// append costs only its own piece (stripping the whole answer again for each
// of thousands of pieces costs the answer's length squared). A tag may be cut
// between pieces, so the last few units from a '<' on stay undecided until
// more arrives.
class ReasoningFilter {
  public:
    void append(QStringView piece);
    QString visible() const;
    // The units decided to stand outside the spans: only grows.
    qsizetype decidedLength() const { return kept_.size(); }

  private:
    void keep(QStringView text);

    QString kept_;          // decided text outside the spans, not yet trimmed
    qsizetype blank_ = 0;   // leading blank units of kept_
    QString pending_;       // undecided: a tag may begin in it
    bool inside_ = false;   // within a span, looking for its end
    bool sawOpen_ = false;  // a span began somewhere: the text is trimmed
};

// The text between typographic quotation marks.
QString quotedText(const QString& text);

// The log name of an error kind ("unreachable").
const char* kindName(AssistError::Kind kind);

// Text content, or the text followed by the prompt's images as data URLs.
nlohmann::json chatMessage(const QString& role, const QString& text,
                           const std::vector<AssistPrompt::Image>& images = {});
// A request's body as sent: compact JSON.
std::string requestBody(const nlohmann::json& request);

// The context size a server backend uses: at least 1024, at most 2^31 - 1
// (a hand-edited setting must not overflow the budget's arithmetic).
qint64 usableContextTokens(qint64 configured);

// "Choose a local model in Settings › Assist." for a stream without a model.
AssistError noModelChosen();

// Where an answer's work hands on what it reads, on the work's thread. Both
// throw Cancelled once the stream is cancelled; `append` throws the
// endpoint's answerTooLong once the pieces pass the answer's limit.
class AnswerOutput {
  public:
    virtual ~AnswerOutput() = default;
    // The next piece of the answer as the server sent it; the receiver gets
    // a text event with the whole visible answer so far.
    virtual void append(QStringView piece) = 0;
    // Any other event: the model that served, the finish.
    virtual void send(AssistStreamEvent event) = 0;
};

// The locked queue between an answer's work and its receiver. Items arrive
// in order and each text event carries the whole visible answer so far,
// which is a copy of the answer per event: thousands of pieces of a long
// answer would cost its length squared and leave the receiver far behind a
// fast server. So once the answer is `coalesceFrom` units long, a piece that
// finds the text event at the end of the queue still waiting joins it, and
// that event's text is built when the receiver takes it. The receiver may
// then see fewer text events, never an older text after a newer one, never
// a text event after an event that followed it, and always the whole text
// before the finish.
class AnswerQueue {
  public:
    static constexpr qsizetype coalesceFrom = 4096;

    // Both answer true when the queue was empty: the receiver needs a wake-up.
    bool append(QStringView piece);
    bool push(AssistStreamItem item);
    // Everything queued, in order.
    std::deque<AssistStreamItem> take();

  private:
    void settle();

    std::mutex mutex_;
    std::deque<AssistStreamItem> queue_;
    ReasoningFilter answer_;
    bool open_ = false;  // the last queued item is a text event still to be written
};

// An answer stream whose work runs on a thread of its own, on the links'
// network and within their limits. `body` hands its events to the output and
// throws AssistError or Cancelled; its events and its end reach `deliver` on
// the thread that made the stream, through an AnswerQueue and a queued
// wake-up. Destroying the stream cancels the work and waits for it.
std::unique_ptr<AssistStream> runStream(
    const LocalServerEndpoint& endpoint, const ServerLinks& links,
    std::function<void(AnswerOutput& out, CancelToken& token)> body,
    std::function<void(AssistStreamItem)> deliver);

}  // namespace tarnix::assist
