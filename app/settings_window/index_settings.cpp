/*
 * Carries out the Index tab's actions as edits of the settings store and of the content policy
 * file, and builds the snapshot the view draws. refresh() caches what is costly to ask for: the
 * policy, the mounted disks and the folders that cannot be reached. state() then joins those
 * caches with the live settings, so a refresh has to come before the first drawing. An action
 * typically edits the store and then either emits changed(), when only settings moved, or calls
 * refresh(), when a cache may be stale too. Null optional links are tolerated, but store,
 * bookmarks and prompt are used without a check.
 */
#include "settings_window/index_settings.h"

#include <QChar>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "core/fsutil.h"
#include "platform/volumes/mount_table.h"
#include "platform/volumes/udev_traits.h"
#include "settings/index_defaults.h"
#include "settings/user_paths.h"

namespace tarnix::settings_window {

using forms::AlertStyle;
using settings::ContentRootPolicy;
using settings::IndexDefaults;

namespace {

constexpr const char* kNoIgnoreFile = "No .tarnixignore selected";
constexpr const char* kDownloading =
    "Downloading pretrained weights from Stanford (822 MiB). No file or query is uploaded.";

// The system's own mounts of the user's session (the portal's document
// store, gvfs) are FUSE mounts, but no disk the user plugged in.
bool sessionMount(std::string_view mountPoint) {
    return tarnix::atOrUnder(mountPoint, "/run/user") || tarnix::atOrUnder(mountPoint, "/proc") ||
           tarnix::atOrUnder(mountPoint, "/sys");
}

// Shortens a path under home: with home /home/ana, /home/ana/Documents becomes ~/Documents. A home
// of "/" is left out because cutting one character would turn /etc into ~etc, which reads as
// another user's home. Both paths must already be in the same standard form, since the cut is by
// length.
std::string tildeForm(const std::string& path, const std::string& home) {
    if (!home.empty() && home != "/" && tarnix::pathWithin(path, home))
        return "~" + path.substr(home.size());
    return path;
}

}  // namespace

// Filters the mount table down to disks worth offering. An unreadable table gives an empty list,
// so callers cannot tell that case from having no disks.
std::vector<MountedDisk> mountedDisks() {
    std::vector<MountedDisk> out;
    auto table = platform::readMountTable("/proc/self/mountinfo");
    if (!table) return out;
    for (const platform::MountEntry& m : table.value().entries) {
        if (m.mountPoint == "/" || sessionMount(m.mountPoint)) continue;
        const platform::BlockDeviceTraits traits = platform::udevBlockDeviceTraits(m);
        if (platform::classifyMount(m, traits) == platform::VolumeKind::None) continue;
        // A mount point can occur more than once in the table when mounts are stacked. The first
        // entry is kept, so each place is listed once.
        if (std::any_of(out.begin(), out.end(),
                        [&](const MountedDisk& d) { return d.mountPoint == m.mountPoint; }))
            continue;
        out.push_back({m.mountPoint, platform::volumeName(traits.label, m.mountPoint, {})});
    }
    return out;
}

// desktop_ points either at the caller's desktop or at the member ownDesktop_. The initializers
// rely on the declaration order in the class: links_ has to be filled before links_.desktop is
// read.
IndexSettings::IndexSettings(Links links, QObject* parent)
    : QObject(parent),
      links_(std::move(links)),
      desktop_(links_.desktop ? links_.desktop : &ownDesktop_) {
    // A save that failed took the change back: the lists show what is kept.
    connect(links_.store, &settings::SettingsStore::saveFailed, this, [this] { Q_EMIT changed(); });
}

void IndexSettings::refresh() {
    // A policy file that cannot be read is what the helper reads as the empty
    // policy: no contents indexed. The tab shows that, not the default.
    settings::ContentRootPolicyReader reader(links_.policyFile, [](std::string_view) {});
    // The reader's message callback is empty, so a bad file is reported nowhere from here.
    policy_ = reader.read();
    disks_ = desktop_->disks();
    unreachable_ = links_.bookmarks->activate(links_.store->settings());
    accessSummary_ = links_.bookmarks->unreachableSummary();
    // Emitted last, because a slot that calls state() at once must find every cache already
    // renewed.
    Q_EMIT changed();
}

// Works out the check marks from an include list alone, without touching the settings. An
// extension that belongs to no group leaves no mark here, though it still counts as making the
// list non-empty.
std::vector<IndexSettings::GroupCheck> IndexSettings::extensionChecks(
    const std::vector<std::string>& include) {
    std::vector<std::string> set;
    for (const std::string& e : include) set.push_back(IndexDefaults::normalizedExtension(e));
    // An empty list stands for every type, so every box is checked. One entry is enough to end
    // that, and then only listed extensions are checked.
    const bool all = set.empty();
    std::vector<GroupCheck> out;
    for (const auto& group : IndexDefaults::extensionGroups()) {
        GroupCheck g;
        g.name = group.name;
        std::size_t on = 0;
        for (const std::string& ext : group.extensions) {
            const bool checked = all || std::find(set.begin(), set.end(), ext) != set.end();
            g.extensions.push_back({ext, checked});
            on += checked ? 1 : 0;
        }
        // With three extensions in a group, none checked gives off, one or two give mixed, three
        // give on. Zero is tested first, so a group without extensions would read as off.
        g.state = on == 0 ? Check::off : on == group.extensions.size() ? Check::on : Check::mixed;
        out.push_back(std::move(g));
    }
    return out;
}

// Rows are built in the order of the stored lists. The view hands a row number back to actions
// such as removeRoot() and removeScope(), which use it as an index, so sorting or filtering here
// would make them hit the wrong entry.
IndexSettings::State IndexSettings::state() const {
    const settings::Settings& s = links_.store->settings();
    State st;
    for (const auto& root : s.roots) {
        RootRow row;
        row.path = root.path;
        row.label = displayName(root.path);
        row.enabled = root.enabled;
        // The content switch comes from the policy file as last read, not from the settings
        // record. contentsEnabled beside it tells only whether content indexing is on at all.
        row.contents = ContentRootPolicy::includesContents(root.path, policy_, links_.home);
        row.contentsEnabled = s.indexContent;
        st.roots.push_back(std::move(row));
    }
    if (policy_)
        for (const std::string& p : policy_->exclude) st.contentExcludes.push_back(displayName(p));
    st.accessRowVisible = !unreachable_.empty();
    st.accessText = accessSummary_.value_or("");

    st.indexContent = s.indexContent;
    st.indexSemantic = s.indexSemantic;
    // Without a model link the model counts as unavailable, which disables the semantic switch and
    // shows the download button.
    const bool available = links_.model && links_.model->available();
    st.semanticEnabled = available && s.indexContent;
    st.downloadVisible = !available;
    st.downloading = downloading_;
    const std::string model = links_.model ? links_.model->statusDescription() : std::string();
    // The first case that fits wins: a running download, then the message of a failed one, then a
    // missing model, then content indexing being off. The statistics are asked for only when the
    // model is there and both switches are on.
    if (downloading_)
        st.semanticStatus = kDownloading;
    else if (downloadMessage_)
        st.semanticStatus = *downloadMessage_;
    else if (!available)
        st.semanticStatus = model;
    else if (!s.indexContent)
        st.semanticStatus =
            "Turn on \u201cIndex file contents\u201d first \u2014 semantic search reads the same "
            "file bodies.";
    else if (!s.indexSemantic)
        st.semanticStatus = model;
    else
        st.semanticStatus = model + " " + (links_.status ? links_.status->semanticStats() : "");

    st.keepOffline = s.keepOfflineVolumes;
    st.offlineStatus = !s.keepOfflineVolumes ? "Ejected disks are forgotten when they disappear."
                       : links_.status       ? links_.status->offlineVolumeSummary()
                                             : std::string();

    for (const std::string& p : s.excludePaths) st.excludes.push_back(displayName(p));
    st.allTypes = s.includeExtensions.empty();
    st.groups = extensionChecks(s.includeExtensions);
    // Joined by line feeds with none at the end, the form lines() splits again when the edited
    // text comes back.
    for (const std::string& name : s.excludeNames) {
        if (!st.excludeNames.empty()) st.excludeNames += "\n";
        st.excludeNames += name;
    }
    st.ignoreSet = s.ignoreFilePath.has_value();
    st.ignoreLabel = s.ignoreFilePath ? *s.ignoreFilePath : kNoIgnoreFile;
    for (const auto& scope : s.scopes) st.scopes.push_back({"@" + scope.name, scope.path});
    return st;
}

// Gives the label for a stored path. The applications path is returned before it is standardized,
// so that entry keeps its exact spelling.
std::string IndexSettings::displayName(std::string_view stored) const {
    const std::string path = settings::expandTilde(stored, links_.home);
    if (path == IndexDefaults::kApplicationsPath) return path;
    const std::string clean = settings::standardizePath(path, links_.home);
    // A path under the media folders counts as a disk even while that disk is not mounted;
    // elsewhere, such as /mnt/backup, it must lie within a disk found by the last refresh.
    const bool onDisk = platform::isUnderMediaDir(clean) ||
                        std::any_of(disks_.begin(), disks_.end(), [&](const MountedDisk& d) {
                            return tarnix::pathWithin(clean, d.mountPoint);
                        });
    // The label takes the last part of the path, not the volume's name: with a disk at
    // /mnt/backup, the folder /mnt/backup/photos shows as "Disk: photos".
    if (onDisk && clean != "/") return "Disk: " + std::string(settings::lastComponent(clean));
    // Home is standardized as well because tildeForm() compares the two and cuts by home's length.
    return tildeForm(clean, settings::standardizePath(links_.home, links_.home));
}

std::vector<std::string> IndexSettings::rootPaths() const {
    std::vector<std::string> out;
    for (const auto& root : links_.store->settings().roots) out.push_back(root.path);
    return out;
}

// Roots.

void IndexSettings::addRoot() {
    if (links_.prompt->addFolder()) refresh();
}

std::string IndexSettings::diskFolder() const {
    // Where the desktop mounts disks: the folder holding the first one, else
    // the usual media folders of this user.
    for (const MountedDisk& d : disks_) {
        // Disks mounted elsewhere are passed over, since the parent of such a mount point need not
        // hold other disks. For /run/media/ana/Backup the chooser starts in /run/media/ana.
        if (!platform::isUnderMediaDir(d.mountPoint)) continue;
        const std::string parent = std::filesystem::path(d.mountPoint).parent_path().string();
        if (!parent.empty()) return parent;
    }
    const char* user = std::getenv("USER");
    std::vector<std::string> candidates;
    if (user && *user) {
        candidates.push_back(std::string("/run/media/") + user);
        candidates.push_back(std::string("/media/") + user);
    }
    candidates.insert(candidates.end(), {"/media", "/mnt"});
    std::error_code ec;
    // The error_code overload does not throw, so a missing or unreadable candidate is just
    // skipped. The order puts the user's own folders before the shared ones, and "/" is left as
    // the last resort.
    for (const std::string& c : candidates)
        if (std::filesystem::is_directory(c, ec)) return c;
    return "/";
}

// An empty choice is treated like a cancelled dialog. The tab is refreshed only when the prompt
// reports that the folder was added.
void IndexSettings::addDisk() {
    const auto chosen = desktop_->chooseFolder(diskFolder(), QStringLiteral("Add Disk"),
                                               QStringLiteral("Index Disk"));
    if (!chosen || chosen->empty()) return;
    if (links_.prompt->addIndexed(settings::standardizePath(*chosen, links_.home))) refresh();
}

void IndexSettings::removeRoot(int row) {
    const auto& roots = links_.store->settings().roots;
    if (row < 0 || row >= static_cast<int>(roots.size())) return;
    // Copied, not referenced: the update below erases this element, and its path and bookmark key
    // are still needed afterwards.
    const settings::Settings::Root root = roots[static_cast<std::size_t>(row)];
    links_.store->updateAndSave([&](settings::Settings& s) {
        s.roots.erase(s.roots.begin() + row);
        // The applications root has a flag of its own in the settings, which must go off together
        // with its row.
        if (root.path == IndexDefaults::kApplicationsPath) s.indexApplications = false;
    });
    // The key is optional; a root stored without one has no bookmark to drop.
    if (root.bookmarkKey) links_.bookmarks->removeBookmark(*root.bookmarkKey);
    refresh();
}

// The range is checked inside the update, so a stale row changes no root, yet the settings are
// still saved. No changed() is emitted here.
void IndexSettings::setRootEnabled(int row, bool on) {
    links_.store->updateAndSave([&](settings::Settings& s) {
        if (row >= 0 && row < static_cast<int>(s.roots.size()))
            s.roots[static_cast<std::size_t>(row)].enabled = on;
    });
}

void IndexSettings::setRootContents(int row, bool on) {
    const auto& roots = links_.store->settings().roots;
    if (row < 0 || row >= static_cast<int>(roots.size())) return;
    const std::vector<std::string> paths = rootPaths();
    // The new policy is computed from all the roots and the current policy. When there is no
    // result, nothing is written and the helper is not restarted.
    const auto policy = ContentRootPolicy::togglingContents(
        roots[static_cast<std::size_t>(row)].path, on, paths, policy_, links_.home);
    if (policy) writeContentPolicy(*policy);
}

void IndexSettings::addContentExclude() {
    const auto chosen = desktop_->chooseFolder(links_.home, QStringLiteral("Don't Index Contents"),
                                               QStringLiteral("Skip Contents"));
    if (!chosen || chosen->empty()) return;
    writeContentPolicy(ContentRootPolicy::addingExclude(
        settings::standardizePath(*chosen, links_.home), rootPaths(), policy_, links_.home));
}

void IndexSettings::removeContentExclude(int row) {
    // Without a readable policy there are no rows to remove. A valid row indexes policy_->exclude
    // directly, as state() lists those entries in the same order.
    if (!policy_ || row < 0 || row >= static_cast<int>(policy_->exclude.size())) return;
    // The edit is made on a copy; policy_ itself changes only when the refresh after writing reads
    // the file again.
    ContentRootPolicy next = *policy_;
    next.exclude.erase(next.exclude.begin() + row);
    writeContentPolicy(next);
}

// Common end of every policy edit. The helper is restarted only after a successful write. The
// refresh runs in both cases, so after a failure the tab returns to what the file really holds.
void IndexSettings::writeContentPolicy(const ContentRootPolicy& policy) {
    const Status written = policy.write(links_.policyFile, rootPaths(), links_.home);
    if (!written) {
        (void)desktop_->alert(AlertStyle::warning, QStringLiteral("Could not save content folders"),
                              QString::fromStdString(std::string(errorName(written.error()))),
                              {QStringLiteral("OK")});
    } else if (links_.maintenance) {
        links_.maintenance->restartHelper();
    }
    refresh();
}

// Deals with one folder per call, the first unreachable one; the refresh at the end renews the
// list, so another call can take the next. With nothing unreachable, or a cancelled dialog, it
// only refreshes.
void IndexSettings::grantAccess() {
    if (unreachable_.empty()) {
        refresh();
        return;
    }
    const std::string folder = unreachable_.front();
    const std::string message = "Tarnix needs permission to read " + folder +
                                " so it can index it. Choose that folder to grant access.";
    const std::optional<std::string> chosen = desktop_->chooseGrant(folder, message);
    if (!chosen || chosen->empty()) {
        refresh();
        return;
    }
    // The unreadable root is added again through the prompt, which stores a
    // fresh bookmark; its old entry goes only when that succeeds.
    const settings::Settings before = links_.store->settings();
    // The search runs in the copy, so the iterator stays valid while the live roots are edited.
    // The same copy is what gets put back if adding the folder fails.
    const auto old = std::find_if(before.roots.begin(), before.roots.end(),
                                  [&](const auto& r) { return r.path == folder; });
    if (old != before.roots.end()) {
        const std::string id = old->id;
        links_.store->update([&](settings::Settings& s) {
            std::erase_if(s.roots, [&](const auto& r) { return r.id == id; });
        });
    }
    // The folder chosen need not be the one asked for. Whatever was picked takes the place of the
    // unreachable root.
    if (links_.prompt->addIndexed(*chosen)) {
        if (old != before.roots.end() && old->bookmarkKey)
            links_.bookmarks->removeBookmark(*old->bookmarkKey);
        reindex();
    } else {
        links_.store->setSettings(before);
    }
    refresh();
}

// The switches.

void IndexSettings::setIndexContent(bool on) {
    // Meaning search reads the same file bodies, so it cannot stay on without content indexing.
    // Turning contents on again does not bring it back; the user has to switch it on separately.
    links_.store->updateAndSave([&](settings::Settings& s) {
        s.indexContent = on;
        if (!on) s.indexSemantic = false;
    });
    Q_EMIT changed();
}

void IndexSettings::setIndexSemantic(bool on) {
    links_.store->updateAndSave([&](settings::Settings& s) { s.indexSemantic = on; });
    refresh();
}

void IndexSettings::setKeepOfflineVolumes(bool on) {
    links_.store->updateAndSave([&](settings::Settings& s) { s.keepOfflineVolumes = on; });
    Q_EMIT changed();  // the status line under the switch says what it now does
}

void IndexSettings::downloadSemanticModel() {
    // A second call during a download is ignored, so one transfer runs at a time and its callback
    // alone ends the downloading state.
    if (downloading_ || !links_.model) return;
    downloading_ = true;
    // An earlier failure message is dropped before the new attempt. After a success none is set,
    // and the status falls back to the model's own description.
    downloadMessage_.reset();
    Q_EMIT changed();
    links_.model->download([this](std::optional<std::string> failure) {
        // Cleared before refresh(), because state() puts a running download ahead of every other
        // status and would go on showing it.
        downloading_ = false;
        if (failure) downloadMessage_ = "Model download failed: " + *failure;
        refresh();
    });
}

// Excluded folders and disks.

void IndexSettings::addExcludeFolder() {
    const auto chosen = desktop_->chooseFolder(links_.home, QStringLiteral("Exclude Folder"),
                                               QStringLiteral("Choose"));
    if (chosen && !chosen->empty()) addExcluded(*chosen);
}

void IndexSettings::addExcludeDisk() {
    const auto chosen = desktop_->chooseFolder(diskFolder(), QStringLiteral("Exclude Disk"),
                                               QStringLiteral("Exclude Disk"));
    if (chosen && !chosen->empty()) addExcluded(*chosen);
}

void IndexSettings::addExcluded(const std::string& folder) {
    const std::string path = settings::standardizePath(folder, links_.home);
    // Entries are compared in standard form, so different spellings of one folder can match. A
    // match ends the call without saving or refreshing.
    for (const std::string& p : links_.store->settings().excludePaths)
        if (settings::standardizePath(p, links_.home) == path) return;
    // Folders in home are stored with a tilde, such as ~/Music, while a disk outside home keeps
    // its full path.
    const std::string entry = tildeForm(path, settings::standardizePath(links_.home, links_.home));
    links_.store->updateAndSave([&](settings::Settings& s) { s.excludePaths.push_back(entry); });
    refresh();
}

void IndexSettings::removeExclude(int row) {
    removeRow(row, &settings::Settings::excludePaths);
}

// File types.

void IndexSettings::setAllTypes(bool on) {
    links_.store->updateAndSave([&](settings::Settings& s) {
        if (on)
            s.includeExtensions = IndexDefaults::explicitAllExtensions();
        else if (s.includeExtensions.empty())
            s.includeExtensions = IndexDefaults::includeExtensions();
    });
    Q_EMIT changed();
}

void IndexSettings::setGroup(const std::string& name, bool on) {
    const auto& groups = IndexDefaults::extensionGroups();
    const auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == name; });
    // A name that matches no group changes nothing and saves nothing.
    if (group == groups.end()) return;
    const std::vector<std::string> none;
    links_.store->updateAndSave([&](settings::Settings& s) {
        // The second argument holds what to add and the third what to remove; one of them is empty
        // on each call. The whole group moves in a single save.
        s.includeExtensions = IndexDefaults::includeExtensions(
            s.includeExtensions, on ? group->extensions : none, on ? none : group->extensions);
    });
    Q_EMIT changed();
}

void IndexSettings::setExtension(const std::string& extension, bool on) {
    if (extension.empty()) return;
    const std::vector<std::string> one{extension}, none;
    links_.store->updateAndSave([&](settings::Settings& s) {
        s.includeExtensions =
            IndexDefaults::includeExtensions(s.includeExtensions, on ? one : none, on ? none : one);
    });
    Q_EMIT changed();
}

// The typed text is normalized first, and text that leaves no extension is refused before anything
// is saved.
bool IndexSettings::addCustomExtension(const QString& text) {
    const std::string ext = IndexDefaults::normalizedExtension(text.toStdString());
    if (ext.empty()) return false;
    setExtension(ext, true);
    refresh();
    return true;
}

// Replaces the whole list with the lines of the text, so an empty field clears it. Emits no
// changed() of its own.
void IndexSettings::setExcludeNamesText(const QString& text) {
    const std::vector<std::string> names = lines(text);
    links_.store->updateAndSave([&](settings::Settings& s) { s.excludeNames = names; });
}

// Splits and trims: " build \r\n\tnode_modules" gives "build" and "node_modules". Blanks within a
// line stay, so a name may contain spaces.
std::vector<std::string> IndexSettings::lines(const QString& text) {
    // Every line break Unicode knows: LF, CR, CR-LF, VT, FF, NEL, LS and PS.
    static const QRegularExpression breaks(
        QStringLiteral("\r\n|[\n\r\u000B\u000C\u0085\u2028\u2029]"));
    std::vector<std::string> out;
    for (const QString& piece : text.split(breaks, Qt::SkipEmptyParts)) {
        qsizetype begin = 0, end = piece.size();
        auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
        while (begin < end && blank(piece[begin])) ++begin;
        while (end > begin && blank(piece[end - 1])) --end;
        // A line of only spaces or tabs survives the split, but is trimmed to nothing and dropped
        // here.
        if (end > begin) out.push_back(piece.mid(begin, end - begin).toStdString());
    }
    return out;
}

// The ignore file.

void IndexSettings::chooseIgnoreFile() {
    const std::string start = links_.appSupport.empty() ? links_.home : links_.appSupport;
    const auto chosen = desktop_->chooseFile(start, QStringLiteral("Choose a .tarnixignore file"));
    if (!chosen || chosen->empty()) return;
    links_.store->updateAndSave([&](settings::Settings& s) { s.ignoreFilePath = *chosen; });
    refresh();
}

// The stored path may begin with a tilde, so it is expanded before the editor gets it. Does
// nothing while no ignore file is set.
void IndexSettings::openIgnoreFile() {
    const auto& path = links_.store->settings().ignoreFilePath;
    if (!path) return;
    (void)desktop_->openInEditor(settings::expandTilde(*path, links_.home));
}

void IndexSettings::clearIgnoreFile() {
    links_.store->updateAndSave([&](settings::Settings& s) { s.ignoreFilePath.reset(); });
    refresh();
}

// Named scopes.

bool IndexSettings::validScopeName(const QString& name) {
    if (name.isEmpty()) return false;
    // Goes through whole code points rather than UTF-16 units, so a letter outside the basic plane
    // is judged as one character and not as two surrogates.
    for (const char32_t c : name.toUcs4()) {
        if (c == U'_' || c == U'-') continue;
        // Combining marks are allowed because some scripts, and accents in decomposed form, need
        // them next to a letter. Spaces and other punctuation fail: "my-notes" passes, "my notes"
        // does not.
        if (!QChar::isLetterOrNumber(c) && QChar::category(c) != QChar::Mark_NonSpacing &&
            QChar::category(c) != QChar::Mark_SpacingCombining)
            return false;
    }
    return true;
}

void IndexSettings::addScope() {
    const auto folder =
        desktop_->chooseFolder(links_.home, QStringLiteral("Add Scope"), QStringLiteral("Choose"));
    if (!folder || folder->empty()) return;
    // The name is asked for only once a folder is chosen, and cancelling either dialog leaves the
    // scopes as they were. An invalid name ends in the alert and is not asked for again.
    const std::optional<QString> name = desktop_->askScopeName();
    if (!name) return;
    (void)addScopeNamed(*name, *folder);
}

bool IndexSettings::addScopeNamed(const QString& text, const std::string& folder) {
    // Trimmed before the check, so blanks around the name do no harm while one inside it is
    // refused.
    const QString name = text.trimmed();
    if (!validScopeName(name)) {
        (void)desktop_->alert(AlertStyle::warning, QStringLiteral("Invalid scope name"),
                              QStringLiteral("Use letters, numbers, hyphens, or underscores."),
                              {QStringLiteral("OK")});
        return false;
    }
    const std::string stored = name.toStdString();
    const std::string path = settings::standardizePath(folder, links_.home);
    links_.store->updateAndSave([&](settings::Settings& s) {
        // Names are compared exactly, so "Work" and "work" are two scopes. A replaced scope moves
        // to the end: with work and notes stored, adding work again leaves notes, work.
        std::erase_if(s.scopes, [&](const auto& scope) { return scope.name == stored; });
        s.scopes.push_back({stored, path});
    });
    refresh();
    return true;
}

void IndexSettings::removeScope(int row) {
    removeRow(row, &settings::Settings::scopes);
}

void IndexSettings::reindex() {
    if (links_.maintenance) links_.maintenance->reindex();
}

}  // namespace tarnix::settings_window

#include "moc_index_settings.cpp"
