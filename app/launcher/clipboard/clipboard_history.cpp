/*
 * Remembers copied texts, newest first, in memory and in clipboard.json. A timer on the main
 * thread compares the pasteboard's change count; on a change, capture() has the worker read the
 * content and applyRead() decides back on the main thread whether insertNew() takes it. Changes to
 * the list go through persist(), which hands a snapshot to the worker. entries_ and keys_ run in
 * parallel, the key at an index belonging to the entry there, so both must be changed together.
 * QtPasteboard supplies the content, from an X11 reader or from a copy held in the process.
 */
#include "launcher/clipboard/clipboard_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/corrupt_file.h"
#include "core/error.h"
#include "core/fsutil.h"
#include "settings/stored_date.h"

namespace tarnix::launcher {
namespace {

using json = nlohmann::json;
using Clock = ClipboardHistory::Clock;

constexpr char kFileName[] = "clipboard.json";

// Other programs' marks for content that must not be remembered.
constexpr const char* kConcealedTypes[] = {"org.nspasteboard.ConcealedType",
                                           "com.agilebits.onepassword", "com.apple.is-sensitive"};
// KDE's password-manager convention, which KeePassXC also writes.
constexpr char kPasswordHintType[] = "x-kde-passwordManagerHint";

// An "é" written as one character and an "e" with a combining accent come out the same.
QString nfc(const std::string& s) {
    return QString::fromStdString(s).normalized(QString::NormalizationForm_C);
}

// What tells a text from the others: texts that differ only in the Unicode
// composition of the same characters share it. Worked out off the main
// thread for a copy; equal keys are then compared in full.
std::uint64_t textKey(const std::string& text) {
    // The hash is taken over the composed UTF-8 form. It is not written to the file, since
    // std::hash promises no fixed values between builds; load() works it out afresh.
    const QByteArray composed = nfc(text).toUtf8();
    return std::hash<std::string_view>{}(std::string_view(composed.data(), composed.size()));
}

// The first `max` bytes of `text`, ending on a whole UTF-8 character.
std::string_view utf8Prefix(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    // Steps back while the byte at the cut continues a character. With "aé" (3 bytes) and a limit
    // of 2, the byte at 2 is the second half of "é", so the cut moves to 1 and leaves "a".
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string_view(text).substr(0, end);
}

// The entries of clipboard.json, read as the parser goes (no document of
// the whole file beside it): an array of objects with "id", "text",
// "copiedAt" and "pinned" and perhaps "sourceApp"; other keys, with any
// value, are passed over. Anything else fails the whole file.
class EntriesReader final : public json::json_sax_t {
  public:
    std::vector<ClipboardEntry> entries;
    // Once set, the entries gathered so far are not to be used: decode() gives up the whole file.
    bool failed = false;

    bool null() override {
        // A null source application is accepted and means none; null under another known key is a
        // wrong type and fails.
        if (depth_ == 2 && key_ == "sourceApp") return keep([this] { entry_.sourceApp.reset(); });
        return scalar(false);
    }
    bool boolean(bool v) override {
        if (depth_ == 2 && key_ == "pinned")
            return keep([&] { entry_.pinned = v, seen_ |= kPinned; });
        return scalar(false);
    }
    // A date may be written as a whole number or with a fraction, so the three number callbacks
    // end in the same check.
    bool number_integer(number_integer_t v) override { return number(double(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(double(v)); }
    bool number_float(number_float_t v, const string_t&) override { return number(v); }
    bool string(string_t& v) override {
        if (depth_ != 2) return scalar(false);
        if (key_ == "id") {
            const std::optional<settings::Uuid> id = settings::Uuid::parse(v);
            // An id that does not parse fails the file; the entry is not given a new one.
            if (!id) return fail();
            entry_.id = *id;
            seen_ |= kId;
            return true;
        }
        if (key_ == "text")
            return keep([&] { entry_.text = SharedText(std::move(v)), seen_ |= kText; });
        if (key_ == "sourceApp") return keep([&] { entry_.sourceApp = std::move(v); });
        return scalar(true);
    }
    bool binary(binary_t&) override { return fail(); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) return fail();  // the file is a list
        // An object may stand under an unknown key, where it is passed over, but not as the value
        // of a known one.
        if (depth_ == 2 && known()) return fail();
        // Reaching depth 2 means a new entry begins, so nothing of the previous one may remain.
        // Deeper objects belong to a value being passed over and leave the entry alone.
        if (++depth_ == 2) {
            entry_ = ClipboardEntry{};
            seen_ = 0;
        }
        return true;
    }
    bool end_object() override {
        // The test sees the depth before the decrement: 2 means an entry has just closed, anything
        // else a nested object.
        if (depth_-- != 2) return true;
        if ((seen_ & kRequired) != kRequired) return fail();
        entries.push_back(std::move(entry_));
        return true;
    }
    bool start_array(std::size_t) override {
        // An array directly in the list is not an entry. At depth 0 it is the list itself.
        if (depth_ == 1 || (depth_ == 2 && known())) return fail();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& k) override {
        // Keys inside a passed-over value are ignored, so a nested "id" is not taken for the
        // entry's own.
        if (depth_ == 2) key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return fail();
    }

  private:
    static constexpr unsigned kId = 1, kText = 2, kDate = 4, kPinned = 8;
    // sourceApp has no bit here because an entry may lack it.
    static constexpr unsigned kRequired = kId | kText | kDate | kPinned;

    bool fail() {
        failed = true;
        return false;
    }
    bool known() const {
        return key_ == "id" || key_ == "text" || key_ == "copiedAt" || key_ == "pinned" ||
               key_ == "sourceApp";
    }
    // A value under a key this reader takes, of that key's type.
    template <class F>
    bool keep(F set) {
        set();
        return true;
    }
    // Any other value: passed over under an unknown key or deeper down,
    // wrong under a known key or in place of an entry.
    bool scalar(bool) {
        // Depth 0 is a file that holds a single bare value, depth 1 a value in the list where an
        // object belongs.
        if (depth_ == 1 || depth_ == 0) return fail();
        if (depth_ == 2 && known()) return fail();
        return true;
    }
    bool number(double seconds) {
        // A number under "id", "text", "pinned" or "sourceApp" ends up in scalar() and fails there
        // as a wrong type.
        if (depth_ != 2 || key_ != "copiedAt") return scalar(false);
        const std::optional<Clock::time_point> at = settings::dateFromStored(seconds);
        if (!at) return fail();
        entry_.copiedAt = *at;
        seen_ |= kDate;
        return true;
    }

    // 0 outside the list, 1 in the list, 2 in an entry, 3 and more inside a value being passed
    // over.
    int depth_ = 0;
    std::string key_;
    ClipboardEntry entry_;
    // The required keys met so far in the current entry, as bits. A repeated key sets its bit
    // again and its later value wins.
    unsigned seen_ = 0;
};

}  // namespace

// The history's own worker: one thread, jobs in the order given. Its
// destruction waits for the jobs given before (the last save among them).
class ClipboardHistory::OwnWorker final : public ClipboardWorker {
  public:
    OwnWorker() {
        // A single thread keeps the jobs in order: the load queued by the constructor runs before
        // the first save, which would otherwise replace the file before it was read.
        pool_.setMaxThreadCount(1);
        pool_.setObjectName(QStringLiteral("tarnix-clipboard"));
    }
    ~OwnWorker() override { pool_.waitForDone(); }
    void run(std::function<void()> job) override { pool_.start(std::move(job)); }

  private:
    QThreadPool pool_;
};

// What the load job hands to the main thread. The keys match the entries by index and are worked
// out on the worker, since composing long texts takes time.
struct ClipboardHistory::Loaded {
    std::vector<ClipboardEntry> entries;
    std::vector<std::uint64_t> keys;
    std::optional<std::string> problem;  // a line for the log
};

// One clipboard read on its way back; the key stays 0 when no text came.
struct ClipboardHistory::Read {
    ClipboardContent content;
    std::uint64_t key = 0;
};

// Decides once, by Qt platform, where content comes from: the X11 reader under xcb, a copy held in
// the process under offscreen and minimal, nothing elsewhere. The first hold() takes in what is on
// the clipboard before any change is announced.
QtPasteboard::QtPasteboard(QObject* parent)
    : QObject(parent),
      x11_(QGuiApplication::platformName() == QLatin1String("xcb")),
      inProcess_(QGuiApplication::platformName() == QLatin1String("offscreen") ||
                 QGuiApplication::platformName() == QLatin1String("minimal")),
      reader_(qgetenv("DISPLAY").toStdString()) {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        ++changes_;
        hold();
    });
    hold();
}

// Copies every format while on the main thread, where Qt's clipboard has to be used, so that the
// worker can read the copy later.
void QtPasteboard::hold() {
    if (!inProcess_) return;
    // A new object each time instead of a change to the old one: a reader that already took the
    // old pointer keeps a consistent copy.
    auto held = std::make_shared<Held>();
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
        for (const QString& format : data->formats()) {
            const QByteArray value = data->data(format);
            held->types.push_back(format.toStdString());
            held->values[format.toStdString()] = std::string(value.constData(), value.size());
        }
        if (data->hasText()) held->text = data->text().toStdString();
    }
    // The lock covers just the exchange of the pointer; the copying above runs without it.
    const std::lock_guard lock(heldMutex_);
    held_ = std::move(held);
}

ClipboardContent QtPasteboard::readHeld(const ClipboardWant& want) const {
    std::shared_ptr<const Held> held;
    {
        const std::lock_guard lock(heldMutex_);
        held = held_;
    }
    ClipboardContent out;
    if (!held || held->types.empty()) return out;
    // Set once something is on offer, which tells a clipboard without the wanted types from an
    // empty one.
    out.answered = true;
    out.types = held->types;
    for (const std::string& type : want.hintTypes)
        if (auto it = held->values.find(type); it != held->values.end())
            out.hints[type] = it->second.substr(0, platform::selection::kHintBytes);
    // A limit of 0 means the caller wants no text.
    if (want.textBytes > 0 && held->text) {
        // A text over the limit is marked as cut, and its beginning is returned only when the
        // caller asked for a prefix.
        out.textCut = held->text->size() > want.textBytes;
        if (!out.textCut)
            out.text = *held->text;
        else if (want.textPrefix)
            out.text = std::string(utf8Prefix(*held->text, want.textBytes));
    }
    // The first wanted type on offer decides. If its data is too large, the flag says so and no
    // later type is tried.
    for (const std::string& type : want.dataTypes) {
        auto it = held->values.find(type);
        if (it == held->values.end()) continue;
        out.dataType = type;
        out.dataTooLarge = it->second.size() > want.dataBytes;
        if (!out.dataTooLarge) out.data = it->second;
        break;
    }
    return out;
}

ClipboardContent QtPasteboard::read(const ClipboardWant& want) const {
    if (inProcess_) return readHeld(want);
    // On other platforms the content comes back empty and unanswered.
    if (!x11_) return {};
    return reader_.read(want, kReadTimeout);
}

std::string QtPasteboard::textNow(std::size_t maxBytes) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Our own content is taken straight from Qt. Asking through X11 would leave this thread
    // waiting for an answer that it has to give itself.
    if (clipboard->ownsClipboard()) {
        const QMimeData* data = clipboard->mimeData();
        std::string text = data && data->hasText() ? data->text().toStdString() : std::string();
        return std::string(utf8Prefix(text, maxBytes));
    }
    if (inProcess_) {
        ClipboardWant want;
        want.textBytes = maxBytes;
        want.textPrefix = true;
        return readHeld(want).text.value_or(std::string());
    }
    if (!x11_) return {};
    ClipboardWant want;
    want.textBytes = maxBytes;
    want.textPrefix = true;
    // The caller is waiting, hence the shorter time limit; no answer in time gives an empty
    // string.
    return reader_.read(want, kQuickReadTimeout).text.value_or(std::string());
}

void QtPasteboard::writeOwnText(const std::string& text) {
    auto* data = new QMimeData;  // the clipboard takes it over
    data->setText(QString::fromStdString(text));
    // The mark carries no value, as its presence is enough: applyRead() passes over any content
    // that offers this type.
    data->setData(kInternalWriteType, QByteArray());
    QGuiApplication::clipboard()->setMimeData(data);
}

std::string ClipboardHistory::encode(const std::vector<ClipboardEntry>& entries) {
    // One entry at a time: a history of long texts is never held twice over
    // in a document beside the text written.
    std::string out = "[";
    for (const ClipboardEntry& e : entries) {
        json o{{"id", e.id.text()},
               {"text", e.text.str()},
               {"copiedAt", settings::storedDate(e.copiedAt)},
               {"pinned", e.pinned}};
        if (e.sourceApp) o["sourceApp"] = *e.sourceApp;
        // More than the opening bracket means an entry is already written, so a comma is due.
        if (out.size() > 1) out += ',';
        // Bytes that are not valid UTF-8 are written as replacement characters. The default
        // handling would throw and lose the whole save over one text.
        out += o.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    out += ']';
    return out;
}

std::optional<std::vector<ClipboardEntry>> ClipboardHistory::decode(std::string_view text) {
    EntriesReader reader;
    const bool parsed = json::sax_parse(text.begin(), text.end(), &reader);
    // Parsing stops at the first callback that returns false. An empty text is a parse error and
    // gives no value, whereas "[]" gives an empty history.
    if (!parsed || reader.failed) return std::nullopt;
    return std::move(reader.entries);
}

ClipboardHistory::ClipboardHistory(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      surroundings_(options_.surroundings ? options_.surroundings : &plain_),
      newestSave_(std::make_shared<std::atomic<std::uint64_t>>(0)),
      ownWorker_(options_.worker ? nullptr : std::make_unique<OwnWorker>()),
      worker_(options_.worker ? options_.worker : ownWorker_.get()) {
    lastChangeCount_ = options_.pasteboard->changeCount();
    // One look a second: of two copies made between two looks, the later one is read.
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    // Comes last, as the job uses the worker and the options set up above. The entries arrive
    // through applyLoaded(), and copies may be recorded before that.
    load();
}

ClipboardHistory::~ClipboardHistory() = default;

void ClipboardHistory::logOnMainThread(std::string line) {
    // Runs the line at once when already on this object's thread, as with a worker that runs its
    // jobs in place, and queues it otherwise.
    QMetaObject::invokeMethod(
        this, [this, line = std::move(line)] { surroundings_->log(line); }, Qt::AutoConnection);
}

void ClipboardHistory::load() {
    // The folder is copied into the job, so the worker does not read options_ while the main
    // thread uses it.
    worker_->run([this, folder = options_.folder] {
        Loaded loaded;
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Fd file;
        struct stat st {};
        // A symbolic link is refused, and O_NONBLOCK keeps the open from hanging when a pipe
        // stands under this name. The check that it is a regular file follows on the open
        // descriptor, so it speaks of the file that will be read.
        if (dir)
            file.reset(
                ::openat(dir.get(), kFileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        // A missing file skips all of this: the history starts empty and nothing is logged.
        if (file && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode)) {
            std::optional<std::vector<ClipboardEntry>> entries;
            // A larger file is not read into memory; `entries` stays unset and the file is set
            // aside like one that does not parse.
            if (static_cast<std::uint64_t>(st.st_size) <= kMaxFileBytes) {
                std::string text(static_cast<std::size_t>(st.st_size), '\0');
                const Result<std::size_t> got =
                    preadAll(file.get(), std::span<char>(text.data(), text.size()), 0);
                if (got) {
                    // The file may have become shorter since its size was taken, so the text is
                    // cut to what was read.
                    text.resize(*got);
                    entries = decode(text);
                }
            }
            if (entries) {
                loaded.entries = std::move(*entries);
                for (const ClipboardEntry& e : loaded.entries)
                    loaded.keys.push_back(textKey(e.text));
            } else {
                // Kept for a later look rather than overwritten by the next save.
                file.reset();
                const Result<std::string> aside = setCorruptAside(dir.get(), kFileName);
                loaded.problem =
                    aside ? "Tarnix: clipboard history could not be read; kept as " + *aside
                          : "Tarnix: clipboard history could not be read and could not be set "
                            "aside: " +
                                std::string(errorName(aside.error()));
            }
        }
        // Sent even when nothing was read, because applyLoaded() also records that loading is
        // over.
        QMetaObject::invokeMethod(
            this, [this, loaded = std::move(loaded)]() mutable { applyLoaded(std::move(loaded)); },
            Qt::AutoConnection);
    });
}

void ClipboardHistory::applyLoaded(Loaded loaded) {
    loaded_ = true;
    if (loaded.problem) surroundings_->log(*loaded.problem);
    if (entries_.empty()) {
        entries_ = std::move(loaded.entries);
        keys_ = std::move(loaded.keys);
        if (!entries_.empty()) Q_EMIT entriesChanged();
        return;
    }
    // Copies made while the file was read are the newest: the file's
    // entries follow them, less the texts copied again meanwhile.
    for (std::size_t i = 0; i < loaded.entries.size(); ++i) {
        // Compares the exact text, so a copy that differs in Unicode composition alone is kept
        // beside the loaded one here.
        const bool again = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
            return e.text == loaded.entries[i].text;
        });
        if (again) continue;
        entries_.push_back(std::move(loaded.entries[i]));
        keys_.push_back(loaded.keys[i]);
    }
    trim();
    // Saves queued before this point held just the new copies, so the merged list has to be
    // written again.
    persist();
    Q_EMIT entriesChanged();
}

void ClipboardHistory::persist() {
    // Numbers the saves so that a queued job can tell whether it is still the newest. If saves 5,
    // 6 and 7 wait behind a slow read, 5 and 6 see 7 and return, and only 7 writes.
    const std::uint64_t mine = ++saves_;
    newestSave_->store(mine, std::memory_order_release);
    // The job takes its own copy of the list and the folder, as the main thread may change
    // entries_ before it runs. Encoding happens on the worker too.
    worker_->run([this, entries = entries_, folder = options_.folder, newest = newestSave_, mine] {
        // A later save waits behind this one: it writes the newer entries.
        if (newest->load(std::memory_order_acquire) != mine) return;
        (void)makeDirs(folder, 0700);  // a failure shows as the open's
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Status written = dir ? writeFileAtomic(dir.get(), kFileName, encode(entries), false)
                                   : Status(errorFromErrno(errno));
        if (!written)
            logOnMainThread("Tarnix: clipboard history save failed: " +
                            std::string(errorName(written.error())));
    });
}

void ClipboardHistory::start() {
    if (enabled_) return;
    enabled_ = true;
    // The end of a pause is stored in seconds, so a pause outlasts a restart; 0 or no value means
    // none.
    const double stored =
        options_.defaults
            ? options_.defaults->value(settings::ClipboardPause::kPauseUntilKey, 0.0).toDouble()
            : 0.0;
    if (stored > 0) {
        pausedUntil_ = Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stored)));
        // A pause that ended while the program was not running is dropped here, along with its
        // stored key.
        resumeIfDue(surroundings_->now());
    }
    // Whatever is on the clipboard when capture starts is not captured.
    lastChangeCount_ = options_.pasteboard->changeCount();
    timer_.start();
}

// A read already under way is not called off; applyRead() sees enabled_ unset and drops its
// content.
void ClipboardHistory::stop() {
    enabled_ = false;
    timer_.stop();
}

void ClipboardHistory::pause(Clock::time_point until) {
    // Sets the time in memory and leaves the stored key as it is; resumeIfDue() removes that key
    // when the pause ends.
    pausedUntil_ = until;
}

void ClipboardHistory::resumeIfDue(Clock::time_point now) {
    // The pause is over at the very moment `until`, not just after it.
    if (!pausedUntil_ || now < *pausedUntil_) return;
    pausedUntil_.reset();
    if (options_.defaults) options_.defaults->remove(settings::ClipboardPause::kPauseUntilKey);
}

void ClipboardHistory::poll() {
    if (!enabled_) return;
    resumeIfDue(surroundings_->now());
    const std::uint64_t count = options_.pasteboard->changeCount();
    if (count == lastChangeCount_) return;
    // Noted before the pause is looked at; otherwise the first look after the pause would take the
    // old copy for a new one.
    lastChangeCount_ = count;
    // A copy made during a pause is never captured later.
    if (pausedUntil_) return;
    capture();
}

// To be called after the program's own write: the next poll() then finds the count unchanged.
// Called before the write, it would have no effect.
void ClipboardHistory::noteOwnWrite() {
    lastChangeCount_ = options_.pasteboard->changeCount();
}

bool ClipboardHistory::isConcealed(const ClipboardContent& content) {
    // For these types the presence of the mark is enough, whatever its value.
    for (const char* t : kConcealedTypes)
        if (content.offers(t)) return true;
    // This hint conceals by its value: "secret" counts, also with blanks or a line end around it,
    // and other values do not.
    const auto hint = content.hints.find(kPasswordHintType);
    return hint != content.hints.end() &&
           QByteArray::fromStdString(hint->second).trimmed() == "secret";
}

ClipboardWant ClipboardHistory::captureWant() {
    ClipboardWant want;
    want.textBytes = kMaxTextBytes;
    // The value has to be asked for, since isConcealed() looks at what the hint says and not just
    // at the type being there.
    want.hintTypes = {kPasswordHintType};
    return want;
}

void ClipboardHistory::capture() {
    // One read at a time: a change meanwhile is read once this one is back.
    if (reading_) {
        // However many changes come during a read, one more read follows, and it takes the content
        // as it is by then.
        readAgain_ = true;
        return;
    }
    reading_ = true;
    worker_->run([this, board = options_.pasteboard] {
        Read read;
        read.content = board->read(captureWant());
        // Done here because composing and hashing a long text would hold up the main thread.
        if (read.content.text) read.key = textKey(*read.content.text);
        QMetaObject::invokeMethod(
            this, [this, read = std::move(read)]() mutable { applyRead(std::move(read)); },
            Qt::AutoConnection);
    });
}

void ClipboardHistory::applyRead(Read read) {
    // Cleared first, as the capture() further down would otherwise take this read for one still
    // running.
    reading_ = false;
    const ClipboardContent& c = read.content;
    resumeIfDue(surroundings_->now());
    // The switch and the pause are checked again because either may have changed while the worker
    // was reading. A cut text is left out whole instead of being stored in part.
    const bool take = enabled_ && !pausedUntil_ && c.text && !c.textCut &&
                      !c.offers(kInternalWriteType) && !isConcealed(c);
    if (take)
        insertNew(SharedText(std::move(*read.content.text)), read.key,
                  surroundings_->frontmostApp(), surroundings_->now());
    if (readAgain_) {
        readAgain_ = false;
        if (enabled_ && !pausedUntil_) capture();
    }
    // Sent also when the content was passed over, and even if a further read has just begun.
    Q_EMIT captureFinished();
}

// Enters a text directly, without the checks for pause, switch and concealing marks that
// applyRead() makes. Texts over the size limit are dropped silently.
void ClipboardHistory::record(const std::string& text, std::optional<std::string> sourceApp,
                              Clock::time_point now) {
    if (text.size() > kMaxTextBytes) return;
    insertNew(SharedText(text), textKey(text), std::move(sourceApp), now);
}

void ClipboardHistory::insertNew(SharedText text, std::uint64_t key,
                                 std::optional<std::string> sourceApp, Clock::time_point now) {
    // A reference into `text`, which is moved from further down; `body` must not be used after
    // that.
    const std::string& body = text;
    // Blank texts are ignored, but a text that is kept keeps its blanks.
    if (QString::fromStdString(body).trimmed().isEmpty()) return;
    std::size_t same = entries_.size();
    // `same` starts as the size, meaning not found, and the loop ends once it holds an index.
    for (std::size_t i = 0; i < entries_.size() && same == entries_.size(); ++i) {
        if (keys_[i] != key) continue;
        // The same key: the same text, or (rarely) another one of that key.
        if (entries_[i].text == body || nfc(entries_[i].text) == nfc(body)) same = i;
    }
    if (same != entries_.size()) {
        // A text copied again moves to the front with its id, pin, source application and first
        // spelling; just the date is new.
        ClipboardEntry e = std::move(entries_[same]);
        entries_.erase(entries_.begin() + std::ptrdiff_t(same));
        keys_.erase(keys_.begin() + std::ptrdiff_t(same));
        e.copiedAt = now;
        entries_.insert(entries_.begin(), std::move(e));
        keys_.insert(keys_.begin(), key);
    } else {
        entries_.insert(entries_.begin(), ClipboardEntry{settings::Uuid::random(), std::move(text),
                                                         now, false, std::move(sourceApp)});
        keys_.insert(keys_.begin(), key);
        // Needed in this branch alone, since moving an entry does not make the list longer.
        trim();
    }
    persist();
    Q_EMIT entriesChanged();
}

void ClipboardHistory::trim() {
    if (entries_.size() <= kMaxEntries) return;
    const std::size_t pinned = static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.pinned; }));
    // Pinned entries are not dropped and use up the limit first. With a limit of 5 and 2 pinned,
    // the 3 newest unpinned ones stay; with 5 or more pinned, no unpinned entry stays and the list
    // may exceed the limit.
    std::size_t unpinnedLeft = pinned >= kMaxEntries ? 0 : kMaxEntries - pinned;
    std::vector<ClipboardEntry> kept;
    std::vector<std::uint64_t> keptKeys;
    // Goes from the front, so the newest unpinned entries take the places left and the order is
    // unchanged.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        ClipboardEntry& e = entries_[i];
        if (!e.pinned) {
            if (unpinnedLeft == 0) continue;
            --unpinnedLeft;
        }
        kept.push_back(std::move(e));
        keptKeys.push_back(keys_[i]);
    }
    entries_ = std::move(kept);
    keys_ = std::move(keptKeys);
}

void ClipboardHistory::togglePin(const settings::Uuid& id) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.id == id; });
    // An unknown id changes nothing, so there is neither a save nor a signal.
    if (it == entries_.end()) return;
    it->pinned = !it->pinned;
    persist();
    Q_EMIT entriesChanged();
}

void ClipboardHistory::remove(const settings::Uuid& id) {
    // Backwards, so that erasing does not shift the indexes still to be visited.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (entries_[i].id != id) continue;
        entries_.erase(entries_.begin() + std::ptrdiff_t(i));
        keys_.erase(keys_.begin() + std::ptrdiff_t(i));
    }
    persist();
    Q_EMIT entriesChanged();
}

// Pinned entries go as well, and the file is then written as an empty list.
void ClipboardHistory::clear() {
    entries_.clear();
    keys_.clear();
    persist();
    Q_EMIT entriesChanged();
}

// No value means the entry is gone, which is not the same as unpinned.
std::optional<bool> ClipboardHistory::isPinned(const settings::Uuid& id) const {
    const std::optional<ClipboardEntry> e = entry(id);
    if (!e) return std::nullopt;
    return e->pinned;
}

// Returns a copy, which stays valid when the list changes afterwards.
std::optional<ClipboardEntry> ClipboardHistory::entry(const settings::Uuid& id) const {
    for (const ClipboardEntry& e : entries_)
        if (e.id == id) return e;
    return std::nullopt;
}

// Works on its own copy of the entries and leaves the history's order alone. The query is trimmed
// and lowered, and a blank one keeps everything.
std::vector<ClipboardEntry> ClipboardHistory::matching(std::vector<ClipboardEntry> entries,
                                                       std::string_view query) {
    const QString q =
        QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed().toLower();
    std::vector<ClipboardEntry> kept;
    for (ClipboardEntry& e : entries) {
        bool keep = true;
        // The word "pinned", in any case, is a filter and not a search, so it does not find texts
        // containing that word.
        if (q == QLatin1String("pinned")) {
            keep = e.pinned;
        } else if (!q.isEmpty()) {
            // Every keystroke searches the whole history: of a long text, its
            // beginning (a row shows its first line).
            const std::string_view head = utf8Prefix(e.text, kSearchedBytes);
            // The source application is searched as well, so its name finds the texts copied from
            // it.
            keep = QString::fromUtf8(head.data(), qsizetype(head.size())).toLower().contains(q) ||
                   (e.sourceApp && QString::fromStdString(*e.sourceApp).toLower().contains(q));
        }
        if (keep) kept.push_back(std::move(e));
    }
    // Pinned entries come first, then the newest; entries with equal times keep the order they had
    // in the list.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const ClipboardEntry& a, const ClipboardEntry& b) {
                         if (a.pinned != b.pinned) return a.pinned;
                         return a.copiedAt > b.copiedAt;
                     });
    return kept;
}

std::vector<ClipboardEntry> ClipboardHistory::matching(std::string_view query) const {
    return matching(entries_, query);
}

}  // namespace tarnix::launcher

#include "moc_clipboard_history.cpp"
#include "moc_pasteboard.cpp"
