/*
 * Scans plug-in folders, checks each manifest and program, and runs an enabled plug-in on a worker
 * thread. Loading goes through loadVetted(), which decodes the manifest, opens the program and
 * computes the digest from that open descriptor. reload() fills the list that the lookups search;
 * a plug-in counts as enabled when its folder is in the settings and its stored digest equals the
 * loaded one. run() vets again, compares digests, then starts the worker from the opened
 * descriptors and posts the answer back to the manager's thread, where the bookkeeping of runs is
 * touched.
 */
#include "launcher/plugins/plugin_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "settings/settings_store.h"

namespace tarnix::launcher {
namespace {

using json = nlohmann::json;

// The user defaults key holding, as a JSON object, the digest of the
// manifest and program the user enabled, per plug-in folder.
constexpr char kDigestsKey[] = "tarnix.pluginDigests";

// The space separators and the tab. Line feed and carriage return are left out on purpose, which
// is what makes blank() count them as characters.
bool isWhiteSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty once spaces, tabs and the other space separators are trimmed (line
// breaks count as characters).
bool blank(const std::string& s) {
    const QString q = QString::fromStdString(s);
    for (const char32_t c : q.toUcs4())
        if (!isWhiteSpace(c)) return false;
    return true;
}

// Shorthand for the badManifest error, used by both the decoder and the checks that follow
// decoding.
PluginLoadError bad(std::string detail) {
    return {PluginLoadError::Kind::badManifest, std::move(detail)};
}

// Resolves links, "." and ".." into an absolute path. None when a component does not exist or
// cannot be resolved, so a dangling link reads as a missing file.
std::optional<std::string> realPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return std::nullopt;
    return std::string(buf);
}

// Root as `user` accepts whatever owner the file has; other users accept their own files and
// root's.
bool trustedOwner(const struct stat& st, uid_t user) {
    return user == 0 || st.st_uid == user || st.st_uid == 0;
}

// 022 is the write bit of the group plus that of others. Mode 0775 gives 020 and is refused, 0755
// gives 0 and passes.
bool writableByOthers(const struct stat& st) {
    return (st.st_mode & 022) != 0;
}

// Why `what` (the program, or a folder named by its path) is not safe to
// run from: another owner, or others may write it; none when it is safe.
std::optional<std::string> unsafeBecause(const struct stat& st, uid_t user,
                                         const std::string& what) {
    if (!trustedOwner(st, user)) return what + " belongs to another user";
    if (writableByOthers(st)) return what + " is writable by other users";
    return std::nullopt;
}

// Every folder from `folder` up to `top` (both included; up to "/" when
// `folder` is not below `top`) belongs to the user or root and nobody else
// may write it, so nobody else can swap what is inside. The first folder
// that fails, and why.
std::optional<std::string> folderChainUnsafe(std::string folder, const std::string& top,
                                             uid_t user) {
    // The slash test keeps siblings apart: with top "/a/plugins", the folder "/a/plugins/x" is
    // inside, but "/a/plugins2" is not, because the character after the shared part is "2". Both
    // paths must be absolute and already resolved, since they are compared as text and the loop
    // ends by reaching `top` or "/".
    const bool inside =
        folder == top || (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0 &&
                          (top == "/" || folder[top.size()] == '/'));
    for (;;) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return "the folder " + folder + " cannot be checked";
        if (auto why = unsafeBecause(st, user, "the folder " + folder)) return why;
        // From "/a/plugins/x/bin" with top "/a/plugins", the loop checks bin, x and plugins, then
        // stops here. A folder outside `top` is climbed all the way to "/".
        if ((inside && folder == top) || folder == "/") return std::nullopt;
        const std::size_t slash = folder.rfind('/');
        // For a folder such as "/usr" the last slash is at 0; cutting there would leave an empty
        // path, so the root is named instead.
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
}

// SHA-256, in hex, of the manifest text, a zero byte and the program's bytes. Given a cache, the
// file's identity is looked up first and a known digest is returned without reading the program.
std::string programDigest(const std::string& manifestText, int program, PluginDigestCache* cache) {
    // The program is read again only when it changed: the registry reloads
    // on every panel show, on the main thread.
    struct stat st {};
    std::string key;
    if (cache && ::fstat(program, &st) == 0) {
        // The manifest text is part of the key because the digest covers it too: the same program
        // under an edited manifest must miss. The change time is there beside the modification
        // time, as a rewrite that puts the old modification time back still moves it.
        key = manifestText + '\0' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) +
              ':' + std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
              std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_ctim.tv_sec) + '.' +
              std::to_string(st.st_ctim.tv_nsec);
        if (const auto it = cache->find(key); it != cache->end()) return it->second;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(manifestText.data(), static_cast<qsizetype>(manifestText.size())));
    // The zero byte marks where the manifest ends, so manifest "ab" with program "c" does not hash
    // like manifest "a" with program "bc".
    hash.addData(QByteArrayView("\0", 1));
    std::array<char, 65536> buf;
    off_t at = 0;
    for (;;) {
        // Reading at an explicit offset leaves the descriptor's own position alone; this same
        // descriptor is later handed to the run.
        const ssize_t n = ::pread(program, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        hash.addData(QByteArrayView(buf.data(), n));
        at += n;
    }
    std::string digest = hash.result().toHex().toStdString();
    // The key is empty when there is no cache or the file could not be examined; the digest is
    // then returned without being kept.
    if (!key.empty()) (*cache)[key] = digest;
    return digest;
}

// Returns none both for a manifest that cannot be read and for one that is too big; `tooLarge`
// tells the two apart, so the caller must look at it first.
std::optional<std::string> readManifest(const std::string& directory, bool& tooLarge) {
    tooLarge = false;
    // Non-blocking, so that a named pipe called manifest.json cannot hang the open; the file type
    // check below then turns it away.
    Fd fd(::open((directory + "/manifest.json").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string text;
    std::array<char, 8192> buf;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buf.data(), static_cast<std::size_t>(n));
        // Checked after each chunk, so at most 8 KiB beyond the limit is ever held. A manifest of
        // exactly 65536 bytes is accepted.
        if (text.size() > kMaxManifestBytes) {
            tooLarge = true;
            return std::nullopt;
        }
    }
    return text;
}

// A plug-in's description together with the descriptors its digest was computed from. load()
// passes on the description alone, while run() needs both.
struct Loaded {
    Plugin plugin;
    VettedProgram program;
};

// The one path by which a plug-in is read, shared by load() and run(). The manifest is read once,
// and that same text is decoded and hashed, so the digest covers exactly the fields in use.
std::variant<Loaded, PluginLoadError> loadVetted(const std::string& root,
                                                 const std::string& directory, bool isBuiltIn,
                                                 uid_t user, PluginDigestCache* cache) {
    bool tooLarge = false;
    const std::optional<std::string> text = readManifest(directory, tooLarge);
    if (tooLarge) return bad("manifest.json is larger than 64 KiB");
    if (!text) return PluginLoadError{PluginLoadError::Kind::noManifest, {}};
    auto decoded = decodeManifest(*text);
    if (auto* e = std::get_if<PluginLoadError>(&decoded)) return *e;
    PluginManifest manifest = std::get<PluginManifest>(std::move(decoded));
    // Decoding ensures these keys are strings but lets blank ones through. This test also has to
    // come before the next one, which takes the first character of `executable`.
    if (blank(manifest.name) || blank(manifest.prefix) || blank(manifest.executable))
        return bad("name, prefix and executable are required");
    // An absolute path would leave the folder as surely as "..".
    if (manifest.executable.find("..") != std::string::npos || manifest.executable.front() == '/')
        return bad("executable must be inside the plugin folder");
    auto vetted = vetProgram(root, directory, manifest.executable, user);
    if (auto* e = std::get_if<PluginLoadError>(&vetted)) return *e;
    Loaded out;
    out.program = std::get<VettedProgram>(std::move(vetted));
    // Hashed from the descriptor that vetting opened, not by path, so the digest belongs to the
    // very file that would be run.
    out.plugin.digest = programDigest(*text, out.program.program.get(), cache);
    out.plugin.manifest = std::move(manifest);
    out.plugin.directory = directory;
    out.plugin.isBuiltIn = isBuiltIn;
    return out;
}

// The longest message a run shows, in characters.
constexpr qsizetype kMessageChars = 200;

// What a run's output shows in the footer: the first line of the trimmed
// text, cut to the message length with "…" (whole characters only).
std::string messageLine(const std::string& bytes) {
    // Trimming the whole text first skips leading empty lines: "\n\nsaved\nmore" gives "saved".
    const QString text =
        QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).trimmed();
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r' &&
           text[end] != QChar(0x2028) && text[end] != QChar(0x2029) && text[end] != QChar(0x85))
        ++end;
    // Counted in code points rather than UTF-16 units, so an emoji counts as one and the cut
    // cannot split a surrogate pair.
    const QList<uint> line = text.left(end).trimmed().toUcs4();
    if (line.size() <= kMessageChars) return text.left(end).trimmed().toStdString();
    // 199 characters are kept and the ellipsis is the 200th, so a cut message is exactly as long
    // as the limit.
    QString cut =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(line.data()), kMessageChars - 1);
    return (cut + QChar(0x2026)).toStdString();
}

}  // namespace

// What `detail` holds depends on the kind: a reason for badManifest, the program's name for the
// two executable errors, a whole clause for unsafePermissions, the prefix for duplicatePrefix. A
// new kind needs its own case here, or its text comes out empty.
std::string PluginLoadError::message() const {
    switch (kind) {
        case Kind::badManifest:
            return "manifest.json is invalid (" + detail + ")";
        case Kind::missingExecutable:
            return "executable " + detail + " is missing";
        case Kind::notExecutable:
            return detail + " is not executable (chmod +x)";
        case Kind::unsafePermissions:
            return detail + "; Tarnix will not run it";
        case Kind::duplicatePrefix:
            return "another plugin already uses the prefix " + detail;
        case Kind::noManifest:
            return "no manifest.json";
    }
    return {};
}

// Parse errors become a badManifest value, so no parse exception reaches the caller. Unknown keys
// are ignored, and a null optional key counts as absent. Blank strings pass here and are refused
// in loadVetted().
std::variant<PluginManifest, PluginLoadError> decodeManifest(std::string_view text) {
    json top;
    try {
        top = json::parse(text);
    } catch (const json::exception& e) {
        return bad(e.what());
    }
    if (!top.is_object()) return bad("the manifest is not a JSON object");
    PluginManifest m;
    // Null is treated like a missing key, so both give the same message.
    auto required = [&](const char* key, std::string& out) -> std::optional<PluginLoadError> {
        const auto it = top.find(key);
        if (it == top.end() || it->is_null())
            return bad(std::string("the key \"") + key + "\" is missing");
        if (!it->is_string()) return bad(std::string("\"") + key + "\" is not a string");
        out = it->get<std::string>();
        return std::nullopt;
    };
    // Checked in this order, and the first problem is the one reported: a manifest lacking both
    // prefix and executable complains about the prefix.
    for (auto [key, field] :
         {std::pair{"name", &m.name}, {"prefix", &m.prefix}, {"executable", &m.executable}})
        if (auto e = required(key, *field)) return *e;
    if (const auto it = top.find("description"); it != top.end() && !it->is_null()) {
        if (!it->is_string()) return bad("\"description\" is not a string");
        m.description = it->get<std::string>();
    }
    // Left empty when absent; run() then passes the paths as arguments.
    if (const auto it = top.find("input"); it != top.end() && !it->is_null()) {
        if (!it->is_string()) return bad("\"input\" is not a string");
        const std::string s = it->get<std::string>();
        if (s == "argv")
            m.input = PluginManifest::InputMode::argv;
        else if (s == "stdin")
            m.input = PluginManifest::InputMode::stdin_;
        else if (s == "both")
            m.input = PluginManifest::InputMode::both;
        else
            return bad("\"input\" must be \"argv\", \"stdin\" or \"both\", not \"" + s + "\"");
    }
    // The range is not checked here: a value such as 0 or 500 is stored as written, and
    // pluginTimeLimit() bounds it when the plug-in runs.
    if (const auto it = top.find("timeout"); it != top.end() && !it->is_null()) {
        if (!it->is_number()) return bad("\"timeout\" is not a number");
        m.timeout = it->get<double>();
    }
    return m;
}

// Resolves the path, opens the result, checks the open file, then checks the folders leading to
// it. On success the caller gets the checked descriptors and must keep them open for as long as
// they are needed for the run.
std::variant<VettedProgram, PluginLoadError> vetProgram(const std::string& root,
                                                        const std::string& directory,
                                                        const std::string& executable, uid_t user) {
    using Kind = PluginLoadError::Kind;
    const std::string path = directory + "/" + executable;
    const std::optional<std::string> target = realPath(path);
    if (!target) return PluginLoadError{Kind::missingExecutable, executable};
    if (::access(target->c_str(), X_OK) != 0)
        return PluginLoadError{Kind::notExecutable, executable};
    auto unsafe = [](std::string why) {
        return PluginLoadError{Kind::unsafePermissions, std::move(why)};
    };
    // Opened without following: had anyone swapped in a link since realpath,
    // the open fails; what is checked below is what runs.
    VettedProgram out;
    out.program.reset(::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Type, owner and mode are taken from the open descriptor, so they describe the file that was
    // opened even if the path is replaced afterwards.
    struct stat st {};
    if (!out.program || ::fstat(out.program.get(), &st) != 0)
        return unsafe(executable + " cannot be opened");
    if (!S_ISREG(st.st_mode)) return unsafe(executable + " is not a regular file");
    if (auto why = unsafeBecause(st, user, executable)) return unsafe(*why);
    // Both are resolved because folderChainUnsafe() compares text: a plug-ins folder reached
    // through a link would otherwise not match the resolved program path.
    const std::optional<std::string> top = realPath(root);
    const std::optional<std::string> folder = realPath(directory);
    if (!top || !folder) return unsafe("the plug-in folder cannot be checked");
    // At least one character is kept, so a program directly in the root gets "/" as its folder,
    // not an empty string.
    const std::string targetFolder =
        target->substr(0, std::max<std::size_t>(target->rfind('/'), 1));
    // Two chains, since the program may be a link leading elsewhere: the plug-in folder is
    // checked, and so is the folder the program really lies in, up to "/" if that is outside the
    // plug-ins folder.
    for (const std::string& start : {*folder, targetFolder})
        if (auto why = folderChainUnsafe(start, *top, user)) return unsafe(*why);
    out.folder.reset(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out.folder) return unsafe("the plug-in folder cannot be opened");
    return out;
}

// Owns one worker. Destroying it requests a stop and joins, so removing an entry from `running_`
// blocks until that worker has returned.
struct PluginManager::Running {
    std::jthread thread;
};

PluginManager::PluginManager(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

// Stops every run (its process group ends) and waits for its worker.
PluginManager::~PluginManager() = default;

// Taken relative to the program's folder: with the program in "/opt/t/bin" this is
// "/opt/t/share/tarnix/plugins".
std::optional<std::string> PluginManager::builtInPluginsDirectory() {
    const QString dir =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tarnix/plugins");
    std::error_code ec;
    if (!std::filesystem::exists(dir.toStdString(), ec)) return std::nullopt;
    return dir.toStdString();
}

// Keeps the description and drops the opened descriptors; run() vets and opens again when the
// program is needed.
std::variant<Plugin, PluginLoadError> PluginManager::load(const std::string& root,
                                                          const std::string& directory,
                                                          bool isBuiltIn, uid_t user,
                                                          PluginDigestCache* cache) {
    auto loaded = loadVetted(root, directory, isBuiltIn, user, cache);
    if (auto* e = std::get_if<PluginLoadError>(&loaded)) return *e;
    return std::get<Loaded>(std::move(loaded)).plugin;
}

// Rebuilds both lists from disk while keeping the digest cache. A folder lands either in
// `plugins_` or, with its reason, in `failures_`; hidden entries and plain files are in neither.
// Copies of a Plugin taken earlier keep their old digest.
void PluginManager::reload() {
    plugins_.clear();
    failures_.clear();
    std::set<std::string> seen;
    std::vector<std::pair<std::string, bool>> sources;
    // The built-in folder goes first, so when a user plug-in has the same prefix, the built-in one
    // keeps it and the other is listed as a duplicate.
    if (options_.builtInFolder) sources.emplace_back(*options_.builtInFolder, true);
    sources.emplace_back(options_.userFolder, false);
    for (const auto& [folder, builtIn] : sources) {
        std::error_code ec;
        std::filesystem::directory_iterator it(folder, ec);
        // A folder that does not exist or cannot be listed is passed over, without an entry in
        // `failures_`.
        if (ec) continue;
        for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string name = it->path().filename().string();
            if (name.empty() || name.front() == '.') continue;
            std::error_code typeError;
            if (!std::filesystem::is_directory(it->path(), typeError)) continue;
            const std::string directory = it->path().string();
            auto loaded = load(folder, directory, builtIn, options_.user, &digests_);
            if (auto* e = std::get_if<PluginLoadError>(&loaded)) {
                failures_.push_back({directory, *e});
                continue;
            }
            Plugin p = std::get<Plugin>(std::move(loaded));
            // Lowered before the duplicate test and the lookups, so "Note" and "note" collide. The
            // digest is not affected, as it was made from the manifest's raw text.
            p.manifest.prefix = QString::fromStdString(p.manifest.prefix).toLower().toStdString();
            if (!seen.insert(p.manifest.prefix).second) {
                failures_.push_back(
                    {directory, {PluginLoadError::Kind::duplicatePrefix, p.manifest.prefix}});
                continue;
            }
            plugins_.push_back(std::move(p));
        }
    }
    Q_EMIT pluginsChanged();
}

// Text that does not parse, or is not an object, gives an empty map, and then no plug-in counts as
// enabled. Entries that are not strings are dropped one by one.
std::map<std::string, std::string> PluginManager::storedDigests() const {
    std::map<std::string, std::string> out;
    if (!options_.defaults) return out;
    const std::string text = options_.defaults->value(kDigestsKey).toString().toStdString();
    const json map = json::parse(text, nullptr, false);
    if (!map.is_object()) return out;
    for (const auto& [path, digest] : map.items())
        if (digest.is_string()) out.emplace(path, digest.get<std::string>());
    return out;
}

// Needs both records: the folder in the settings and a matching digest in the defaults. A listed
// folder without a stored digest is not enabled.
bool PluginManager::isEnabled(const Plugin& plugin) const {
    const auto& enabled = options_.store->settings().enabledPlugins;
    if (std::find(enabled.begin(), enabled.end(), plugin.directory) == enabled.end()) return false;
    const auto digests = storedDigests();
    const auto it = digests.find(plugin.directory);
    return it != digests.end() && it->second == plugin.digest;
}

// Also true for a listed plug-in that has no stored digest at all, since isEnabled() fails in both
// cases.
bool PluginManager::changedSinceEnabled(const Plugin& plugin) const {
    const auto& enabled = options_.store->settings().enabledPlugins;
    return std::find(enabled.begin(), enabled.end(), plugin.directory) != enabled.end() &&
           !isEnabled(plugin);
}

// Binds to the digest in the Plugin passed in, as it was loaded, not to what is on disk now. A
// file edited after the last reload() therefore shows up as changed at the next one.
void PluginManager::setEnabled(const Plugin& plugin, bool enabled) {
    if (options_.defaults) {
        // The stored map is read again and written back whole, so the digests of other plug-ins
        // survive.
        json map = json::object();
        for (const auto& [path, digest] : storedDigests()) map[path] = digest;
        if (enabled)
            map[plugin.directory] = plugin.digest;
        else
            map.erase(plugin.directory);
        // Written before the settings list, so by the time the folder is listed its digest is
        // already there to match.
        options_.defaults->setValue(kDigestsKey, QString::fromStdString(map.dump()));
        options_.defaults->sync();
    }
    options_.store->update([&](settings::Settings& s) {
        auto& list = s.enabledPlugins;
        if (enabled) {
            // Enabling again after a change only refreshes the digest; the folder must not be
            // listed twice.
            if (std::find(list.begin(), list.end(), plugin.directory) == list.end())
                list.push_back(plugin.directory);
        } else {
            list.erase(std::remove(list.begin(), list.end(), plugin.directory), list.end());
        }
    });
    options_.store->save();
}

// The typed prefix is lowered to match what reload() stored. The result is a copy, so it stays
// valid if the list is rebuilt afterwards.
std::optional<Plugin> PluginManager::pluginForPrefix(std::string_view prefix) const {
    const std::string lower =
        QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size()))
            .toLower()
            .toStdString();
    for (const Plugin& p : plugins_)
        if (p.manifest.prefix == lower && isEnabled(p)) return p;
    return std::nullopt;
}

// Prefixes come out in lower case, as reload() stored them.
QSet<QString> PluginManager::enabledPrefixes() const {
    QSet<QString> out;
    for (const Plugin& p : plugins_)
        if (isEnabled(p)) out.insert(QString::fromStdString(p.manifest.prefix));
    return out;
}

std::optional<PluginInfo> PluginManager::plugin(std::string_view prefix) const {
    const std::optional<Plugin> p = pluginForPrefix(prefix);
    if (!p) return std::nullopt;
    return PluginInfo{p->manifest.name, p->manifest.description, p->directory};
}

std::vector<PluginCommand> PluginManager::enabledCommands() const {
    std::vector<PluginCommand> out;
    for (const Plugin& p : plugins_)
        if (isEnabled(p)) out.push_back({p.manifest.name, p.manifest.prefix});
    return out;
}

std::optional<std::string> PluginManager::pluginName(const std::string& prefix) const {
    const std::optional<Plugin> p = pluginForPrefix(prefix);
    if (!p) return std::nullopt;
    return p->manifest.name;
}

// Must give the root the plug-in was loaded under, as vetting climbs from the plug-in folder to
// that root.
std::string PluginManager::rootOf(const Plugin& plugin) const {
    return plugin.isBuiltIn && options_.builtInFolder ? *options_.builtInFolder
                                                      : options_.userFolder;
}

// In milliseconds: 2.5 gives 2500, 0.2 is raised to 1000, 45 is lowered to 30000, and none gives
// 10000.
std::chrono::milliseconds pluginTimeLimit(std::optional<double> seconds) {
    const double s = std::clamp(seconds.value_or(10.0), 1.0, 30.0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(s * 1000.0));
}

// The order matters: a failed start or a timeout is reported ahead of whatever output there is.
// Otherwise the program's own line is shown, and a non-zero status still marks it as a failure:
// status 1 with "no note" shows "no note" with the flag set.
LauncherOutcome pluginOutcome(const std::string& name, const platform::BoundedRunResult& r) {
    if (r.launchError)
        return {"Could not run " + name + ": " + std::strerror(*r.launchError), true};
    if (r.timedOut) return {name + " timed out", true};
    const std::string text = messageLine(r.output);
    if (!text.empty()) return {text, r.status != 0};
    if (r.status != 0) return {name + " failed", true};
    return {name + " done", false};
}

// Must be called on the manager's thread, which owns `running_`. Refusals call `done` at once,
// before returning; a started run calls it later through the event loop. When no enabled plug-in
// has the prefix, `done` is not called.
void PluginManager::run(const std::string& prefix, const std::string& query,
                        const std::vector<std::string>& paths,
                        std::function<void(LauncherOutcome)> done) {
    const std::optional<Plugin> found = pluginForPrefix(prefix);
    if (!found) return;
    const Plugin& plugin = *found;
    const std::string& name = plugin.manifest.name;
    // The entry stays until the queued answer is delivered, so a program that has just ended can
    // still count as running for a moment.
    if (running_.count(plugin.directory)) {
        done({name + " is still running", true});
        return;
    }
    const auto mode = plugin.manifest.input.value_or(PluginManifest::InputMode::argv);
    const bool viaStdin = mode != PluginManifest::InputMode::argv;
    const bool viaArgs = mode != PluginManifest::InputMode::stdin_;
    // One path per line: a name holding a line break would read as two paths.
    if (viaStdin && std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
            return p.find('\n') != std::string::npos;
        })) {
        done({"Could not run " + name + ": a selected name holds a line break", true});
        return;
    }
    // Vetted again right before the run, and run from what was vetted.
    auto loaded =
        loadVetted(rootOf(plugin), plugin.directory, plugin.isBuiltIn, options_.user, &digests_);
    if (auto* e = std::get_if<PluginLoadError>(&loaded)) {
        done({"Could not run " + name + ": " + e->message(), true});
        return;
    }
    Loaded vetted = std::get<Loaded>(std::move(loaded));
    // `plugin.digest` dates from the last reload and matched the enabled one in pluginForPrefix().
    // Comparing it with the digest just computed catches an edit made since then.
    if (vetted.plugin.digest != plugin.digest) {
        done({"Could not run " + name +
                  ": it changed since it was enabled; enable it again in Settings",
              true});
        return;
    }

    auto spec = std::make_shared<platform::BoundedRunSpec>();
    // The path serves as the program's name for itself; the file to execute is given by the
    // descriptor set below.
    spec->argv0 = plugin.directory + "/" + plugin.manifest.executable;
    if (viaArgs) spec->args = paths;
    spec->env = {"PATH=/usr/bin:/bin:/usr/sbin:/sbin", "TARNIX_QUERY=" + query,
                 "TARNIX_SELECTION_COUNT=" + std::to_string(paths.size())};
    if (viaStdin) {
        std::string input;
        for (const std::string& p : paths) input += p + "\n";
        // With nothing selected the program still receives one empty line instead of empty input.
        if (paths.empty()) input = "\n";
        spec->input = std::move(input);
    }
    spec->limit = pluginTimeLimit(plugin.manifest.timeout);
    // The spec holds bare descriptor numbers. The worker captures this shared pointer as well,
    // which keeps them open until the run is over.
    auto program = std::make_shared<VettedProgram>(std::move(vetted.program));
    spec->executable = program->program.get();
    spec->workingFolder = program->folder.get();

    auto running = std::make_unique<Running>();
    const std::string key = plugin.directory;
    // The worker works on captured copies and touches `this` just to post the answer; `running_`
    // stays with the main thread, which is why it needs no lock.
    running->thread = std::jthread(
        [this, spec, program, key, name, done = std::move(done)](std::stop_token stop) {
            const platform::BoundedRunResult result = platform::runBounded(*spec, stop);
            if (stop.stop_requested()) return;  // the registry is going away: nobody to answer
            // If the manager is being destroyed, its members join this worker before the QObject
            // base goes, so `this` is still valid as a target; an answer already posted is
            // discarded along with the object.
            QMetaObject::invokeMethod(
                this,
                [this, key, name, result, done] {
                    running_.erase(key);  // joins the worker, which has returned
                    done(pluginOutcome(name, result));
                },
                Qt::QueuedConnection);
        });
    // Added after the thread has started, yet ahead of its answer: that is queued to this thread
    // and cannot be handled until control returns to the event loop.
    running_.emplace(key, std::move(running));
}

}  // namespace tarnix::launcher

#include "moc_plugin_manager.cpp"
