#include "launcher/clipboard/clipboard_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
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

QString nfc(const std::string& s) {
    return QString::fromStdString(s).normalized(QString::NormalizationForm_C);
}

}  // namespace

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent) {
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                     [this] { ++changes_; });
}

QStringList QtPasteboard::types() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->formats() : QStringList();
}

std::optional<std::string> QtPasteboard::text() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

QByteArray QtPasteboard::data(const QString& type) const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(type) : QByteArray();
}

void QtPasteboard::writeOwnText(const std::string& text) {
    auto* data = new QMimeData;  // the clipboard takes it over
    data->setText(QString::fromStdString(text));
    data->setData(kInternalWriteType, QByteArray());
    QGuiApplication::clipboard()->setMimeData(data);
}

std::string ClipboardHistory::encode(const std::vector<ClipboardEntry>& entries) {
    json out = json::array();
    for (const ClipboardEntry& e : entries) {
        json o{{"id", e.id.text()},
               {"text", e.text},
               {"copiedAt", settings::storedDate(e.copiedAt)},
               {"pinned", e.pinned}};
        if (e.sourceApp) o["sourceApp"] = *e.sourceApp;
        out.push_back(std::move(o));
    }
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::vector<ClipboardEntry>> ClipboardHistory::decode(std::string_view text) {
    const json in = json::parse(text, nullptr, false);
    if (!in.is_array()) return std::nullopt;
    std::vector<ClipboardEntry> out;
    for (const json& o : in) {
        if (!o.is_object()) return std::nullopt;
        const auto id = o.find("id"), body = o.find("text"), at = o.find("copiedAt"),
                   pinned = o.find("pinned");
        if (id == o.end() || !id->is_string() || body == o.end() || !body->is_string() ||
            at == o.end() || !at->is_number() || pinned == o.end() || !pinned->is_boolean())
            return std::nullopt;
        ClipboardEntry e;
        const std::optional<settings::Uuid> uuid = settings::Uuid::parse(id->get<std::string>());
        if (!uuid) return std::nullopt;
        e.id = *uuid;
        e.text = body->get<std::string>();
        const std::optional<Clock::time_point> copiedAt =
            settings::dateFromStored(at->get<double>());
        if (!copiedAt) return std::nullopt;
        e.copiedAt = *copiedAt;
        e.pinned = pinned->get<bool>();
        if (const auto app = o.find("sourceApp"); app != o.end() && !app->is_null()) {
            if (!app->is_string()) return std::nullopt;
            e.sourceApp = app->get<std::string>();
        }
        out.push_back(std::move(e));
    }
    return out;
}

ClipboardHistory::ClipboardHistory(Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      surroundings_(options_.surroundings ? options_.surroundings : &plain_) {
    lastChangeCount_ = options_.pasteboard->changeCount();
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    load();
}

void ClipboardHistory::load() {
    Fd dir(::open(options_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return;
    Fd file(::openat(dir.get(), kFileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    const Result<std::size_t> got =
        preadAll(file.get(), std::span<char>(text.data(), text.size()), 0);
    if (!got) return;
    text.resize(*got);
    if (std::optional<std::vector<ClipboardEntry>> entries = decode(text)) {
        entries_ = std::move(*entries);
        return;
    }
    // Kept for a later look rather than overwritten by the next save.
    file.reset();
    const Result<std::string> aside = setCorruptAside(dir.get(), kFileName);
    surroundings_->log(
        aside ? "Tarnix: clipboard history could not be read; kept as " + *aside
              : "Tarnix: clipboard history could not be read and could not be set aside: " +
                    std::string(errorName(aside.error())));
}

bool ClipboardHistory::persist() {
    (void)makeDirs(options_.folder, 0700);  // a failure shows as the open's
    Fd dir(::open(options_.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Status written = dir ? writeFileAtomic(dir.get(), kFileName, encode(entries_), false)
                               : Status(errorFromErrno(errno));
    if (!written) {
        surroundings_->log("Tarnix: clipboard history save failed: " +
                           std::string(errorName(written.error())));
        return false;
    }
    return true;
}

void ClipboardHistory::start() {
    if (enabled_) return;
    enabled_ = true;
    const double stored =
        options_.defaults
            ? options_.defaults->value(settings::ClipboardPause::kPauseUntilKey, 0.0).toDouble()
            : 0.0;
    if (stored > 0) {
        pausedUntil_ = Clock::time_point(
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stored)));
        resumeIfDue(surroundings_->now());
    }
    // Whatever is on the clipboard when capture starts is not captured.
    lastChangeCount_ = options_.pasteboard->changeCount();
    timer_.start();
}

void ClipboardHistory::stop() {
    enabled_ = false;
    timer_.stop();
}

void ClipboardHistory::pause(Clock::time_point until) {
    pausedUntil_ = until;
}

void ClipboardHistory::resumeIfDue(Clock::time_point now) {
    if (!pausedUntil_ || now < *pausedUntil_) return;
    pausedUntil_.reset();
    if (options_.defaults) options_.defaults->remove(settings::ClipboardPause::kPauseUntilKey);
}

void ClipboardHistory::poll() {
    if (!enabled_) return;
    resumeIfDue(surroundings_->now());
    const std::uint64_t count = options_.pasteboard->changeCount();
    if (count == lastChangeCount_) return;
    lastChangeCount_ = count;
    // A copy made during a pause is never captured later.
    if (pausedUntil_) return;
    capture();
}

void ClipboardHistory::noteOwnWrite() {
    lastChangeCount_ = options_.pasteboard->changeCount();
}

bool ClipboardHistory::isConcealed(const Pasteboard& pasteboard) {
    const QStringList types = pasteboard.types();
    for (const char* t : kConcealedTypes)
        if (types.contains(QLatin1String(t))) return true;
    return types.contains(QLatin1String(kPasswordHintType)) &&
           pasteboard.data(QLatin1String(kPasswordHintType)).trimmed() == "secret";
}

void ClipboardHistory::capture() {
    resumeIfDue(surroundings_->now());
    if (pausedUntil_) return;
    const Pasteboard& board = *options_.pasteboard;
    if (board.types().contains(QLatin1String(kInternalWriteType))) return;
    if (isConcealed(board)) return;
    const std::optional<std::string> text = board.text();
    if (!text) return;
    record(*text, surroundings_->frontmostApp(), surroundings_->now());
}

void ClipboardHistory::record(const std::string& text, std::optional<std::string> sourceApp,
                              Clock::time_point now) {
    if (QString::fromStdString(text).trimmed().isEmpty()) return;
    if (text.size() > kMaxTextBytes) return;
    const QString key = nfc(text);
    const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const ClipboardEntry& e) {
        return e.text == text || nfc(e.text) == key;
    });
    if (same != entries_.end()) {
        ClipboardEntry e = std::move(*same);
        entries_.erase(same);
        e.copiedAt = now;
        entries_.insert(entries_.begin(), std::move(e));
    } else {
        entries_.insert(entries_.begin(),
                        ClipboardEntry{settings::Uuid::random(), text, now, false, sourceApp});
        trim();
    }
    persist();
    Q_EMIT entriesChanged();
}

void ClipboardHistory::trim() {
    if (entries_.size() <= kMaxEntries) return;
    const std::size_t pinned = static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.pinned; }));
    std::size_t unpinnedLeft = pinned >= kMaxEntries ? 0 : kMaxEntries - pinned;
    std::vector<ClipboardEntry> kept;
    for (ClipboardEntry& e : entries_) {
        if (e.pinned) {
            kept.push_back(std::move(e));
        } else if (unpinnedLeft > 0) {
            --unpinnedLeft;
            kept.push_back(std::move(e));
        }
    }
    entries_ = std::move(kept);
}

void ClipboardHistory::togglePin(const settings::Uuid& id) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.id == id; });
    if (it == entries_.end()) return;
    it->pinned = !it->pinned;
    persist();
    Q_EMIT entriesChanged();
}

void ClipboardHistory::remove(const settings::Uuid& id) {
    std::erase_if(entries_, [&](const ClipboardEntry& e) { return e.id == id; });
    persist();
    Q_EMIT entriesChanged();
}

void ClipboardHistory::clear() {
    entries_.clear();
    persist();
    Q_EMIT entriesChanged();
}

std::optional<bool> ClipboardHistory::isPinned(const settings::Uuid& id) const {
    const std::optional<ClipboardEntry> e = entry(id);
    if (!e) return std::nullopt;
    return e->pinned;
}

std::optional<ClipboardEntry> ClipboardHistory::entry(const settings::Uuid& id) const {
    for (const ClipboardEntry& e : entries_)
        if (e.id == id) return e;
    return std::nullopt;
}

std::vector<ClipboardEntry> ClipboardHistory::matching(std::vector<ClipboardEntry> entries,
                                                       std::string_view query) {
    const QString q =
        QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size())).trimmed().toLower();
    std::vector<ClipboardEntry> kept;
    for (ClipboardEntry& e : entries) {
        bool keep = true;
        if (q == QLatin1String("pinned")) {
            keep = e.pinned;
        } else if (!q.isEmpty()) {
            keep = QString::fromStdString(e.text).toLower().contains(q) ||
                   (e.sourceApp && QString::fromStdString(*e.sourceApp).toLower().contains(q));
        }
        if (keep) kept.push_back(std::move(e));
    }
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
