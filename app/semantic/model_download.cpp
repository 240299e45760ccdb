/*
 * Downloads a zipped word-vector text, unpacks one member, compiles it into a model file, checks
 * that file and renames it over the installed one. install does this on the calling thread: the
 * download fills a temporary archive, installFrom does the rest, and the first failed step ends
 * the run with its Outcome. The installed model is replaced only by the final rename, and guard
 * objects remove the archive and the work folder on every return. installInBackground runs install
 * on its own thread and hands the result to the application object's thread.
 */
#include "semantic/model_download.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "core/fsutil.h"
#include "log/tarnix_log.h"
#include "platform/wordvec/model.h"
#include "settings/uuid.h"

namespace tarnix::shell {

namespace wordvec = platform::wordvec;
using Failure = SemanticModelDownload::Failure;
using Outcome = SemanticModelDownload::Outcome;

namespace {

Outcome failed(Failure f) {
    // The last field marks a cancelled run; only the cancel branch in download sets it to true.
    return Outcome{f, std::string(SemanticModelDownload::describe(f)), false};
}
Outcome systemError(int err) {
    return Outcome{std::nullopt, std::strerror(err), false};
}
Outcome engineError(Error e) {
    return Outcome{std::nullopt, std::string(errorName(e)), false};
}

void logEvent(const std::string& line) {
    TarnixLog::event(TarnixLog::Logger::engine, line);
}

// A file removed when the guard ends; a failing removal is ignored.
struct RemoveFile {
    std::string path;
    ~RemoveFile() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

// A folder removed with its content when the guard ends.
struct RemoveTree {
    std::string path;
    ~RemoveTree() {
        // The error_code form reports failures without throwing, as an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// ---- download --------------------------------------------------------------

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Shared by download and its libcurl callbacks. A callback can only tell libcurl to stop, so the
// reason is noted here for download to read afterwards.
struct Transfer {
    int fd = -1;
    std::uint64_t bytes = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    int writeErrno = 0;
    const std::atomic<bool>* cancel = nullptr;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    // Tested before writing, so the file never grows past the limit; a body of exactly the limit
    // passes.
    if (t->bytes + n > SemanticModelDownload::kMaxArchiveBytes) {
        t->tooLarge = true;
        return 0;  // ends the transfer
    }
    if (Status st = writeAll(t->fd, std::string_view(data, n)); !st) {
        t->writeFailed = true;
        // Saved at once, because later library calls may overwrite errno before download reports
        // it.
        t->writeErrno = errno;
        return 0;
    }
    t->bytes += n;
    return n;
}

// A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. It is called while waiting
// too, so a cancel takes effect even when no data arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    return t->cancel != nullptr && t->cancel->load() ? 1 : 0;
}

// Whether the download may go to `url`: HTTPS, or (for tests only) plain
// HTTP to 127.0.0.1.
bool allowedAddress(const std::string& url, bool allowLoopbackHttp) {
    CURLU* u = curl_url();
    if (u == nullptr) return false;
    bool ok = false;
    // Null until libcurl fills them in, and curl_free accepts null, so the clean-up below suits a
    // URL that failed at any step.
    char* scheme = nullptr;
    char* host = nullptr;
    // Parsed with no flags, so an address without a scheme is refused rather than guessed.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string_view s(scheme);
        // The host must match literally: "localhost" over plain HTTP is refused even when loopback
        // is allowed.
        ok = s == "https" ||
             (allowLoopbackHttp && s == "http" && std::string_view(host) == "127.0.0.1");
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    return ok;
}

// Downloads `options.source` into `fd`, following redirects by hand so each
// new address is checked before it is contacted.
Outcome download(const SemanticModelDownload::Options& options, int fd) {
    // Runs once per process, even with several threads arriving together; a failure is remembered
    // and refuses later downloads as well.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) return Outcome{std::nullopt, "The network library could not start.", false};
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return systemError(ENOMEM);

    std::string url = options.source;
    Transfer t;
    t.fd = fd;
    t.cancel = options.cancel;
    char errbuf[CURL_ERROR_SIZE];
    for (int hop = 0;; ++hop) {
        if (!allowedAddress(url, options.allowLoopbackHttp)) return failed(Failure::response);
        // Hop 0 is the source itself. With a limit of 5, hops 0 to 5 would be requested and a
        // sixth redirect refused.
        if (hop > SemanticModelDownload::kMaxRedirects) return failed(Failure::response);
        // Only the last answer's body is kept.
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return systemError(errno);
        // Must match the emptied file, or bytes of a redirect's body would count towards the size
        // limit.
        t.bytes = 0;

        CURL* c = curl.get();
        // Clears the options of the previous hop, so all of them are set again below; open
        // connections are kept.
        curl_easy_reset(c);
        errbuf[0] = '\0';
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR,
                         options.allowLoopbackHttp ? "https,http" : "https");
        // libcurl must hand back the redirect itself, or it would contact the new address before
        // allowedAddress has seen it.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        // An empty proxy string also overrides the proxy environment variables, so the connection
        // is direct.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        // Keeps libcurl from using signals for timeouts, which does not suit a process with
        // several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
        // A transfer that stalls for a minute ends, as an idle request would.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        // Despite its name, this must be 0, or onProgress is not called and cancelling has no
        // effect.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

        CURLcode rc = curl_easy_perform(c);
        // The two flags come before rc, because both cases reach libcurl as the same write error
        // and only the flags tell them apart.
        if (t.tooLarge) return failed(Failure::response);
        if (t.writeFailed) return systemError(t.writeErrno);
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            return Outcome{std::nullopt, "The download was cancelled.", true};
        // The error buffer has the more detailed text but may be empty, so the general message for
        // the code stands in.
        if (rc != CURLE_OK)
            return Outcome{std::nullopt, errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc),
                           false};

        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        char* next = nullptr;
        if (status >= 300 && status < 400 &&
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next != nullptr) {
            // Copied into the string here, since the handle owns `next` and frees it when it is
            // reused. The loop then checks the new address.
            url = next;
            continue;
        }
        // Also catches a redirect without a target, and an empty body sent with status 200.
        if (status != 200 || t.bytes < 1) return failed(Failure::response);
        return Outcome{};
    }
}

// ---- extraction ------------------------------------------------------------

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Streams the member `name` of the ZIP at `zipPath` into `fd`. False for an
// unreadable archive, a missing member, a damaged member (its checksum
// included) and a failed write.
bool extractMember(const std::string& zipPath, const char* name, int fd) {
    std::unique_ptr<archive, ArchiveDeleter> a(archive_read_new());
    if (!a || archive_read_support_format_zip(a.get()) != ARCHIVE_OK ||
        archive_read_open_filename(a.get(), zipPath.c_str(), 65'536) != ARCHIVE_OK)
        return false;
    archive_entry* entry = nullptr;
    while (true) {
        int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return false;  // no such member
        if (r != ARCHIVE_OK) return false;
        // The name must match in full, folders included, and the entry must be a regular file, so
        // a folder or link of that name is passed over.
        const char* path = archive_entry_pathname(entry);
        if (path != nullptr && std::strcmp(path, name) == 0 &&
            archive_entry_filetype(entry) == AE_IFREG)
            break;
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    std::uint64_t written = 0;
    while (true) {
        int r = archive_read_data_block(a.get(), &block, &size, &offset);
        // The only successful way out: all blocks were read and written. After a false return,
        // `fd` may hold part of the member.
        if (r == ARCHIVE_EOF) return true;
        // Warnings included: a checksum mismatch is one.
        if (r != ARCHIVE_OK) return false;
        // The member is written as a stream: a gap (sparse data) would need
        // zeros, and no text file has one.
        if (static_cast<std::uint64_t>(offset) != written) return false;
        if (!writeAll(fd, std::string_view(static_cast<const char*>(block), size))) return false;
        written += size;
    }
}

// ---- installation ----------------------------------------------------------

Outcome installFrom(const SemanticModelDownload::Options& options, const std::string& archivePath) {
    const std::string& models = options.modelsDir;
    if (Status st = makeDirs(models, 0700); !st) return engineError(st.error());
    // Lies inside the models folder so that the final rename stays on one file system, which
    // rename requires. The random name keeps two runs apart.
    const std::string work = models + "/" + settings::Uuid::random().text();
    if (::mkdir(work.c_str(), 0700) != 0) return systemError(errno);
    // Set up only after mkdir succeeded, so a folder that was already there is never deleted.
    RemoveTree workGuard{work};

    const std::string text = work + "/glove.txt";
    {
        Fd out(::open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out) return systemError(errno);
        if (!extractMember(archivePath, SemanticModelDownload::kMember, out.get()))
            return failed(Failure::archive);
        // Closed by hand because some write errors show up only at close. release gives up
        // ownership first, so the descriptor is not closed twice.
        if (::close(out.release()) != 0) return failed(Failure::archive);
    }

    wordvec::VocabularyProblem problem;
    auto compiled = wordvec::compileVocabularyFile(text, options.limits, &problem);
    if (!compiled) {
        // InvalidArg is taken to mean bad text and becomes the malformed failure; other errors are
        // passed on under their own names.
        if (compiled.error() != Error::InvalidArg) return engineError(compiled.error());
        // The line and reason go only to the log; the caller receives the fixed text from
        // describe.
        logEvent("semantic: downloaded vocabulary refused at line " + std::to_string(problem.line) +
                 ": " + problem.reason);
        return failed(Failure::malformed);
    }
    ::unlink(
        text.c_str());  // the text is no longer needed; frees its space before the model is written

    auto workDir = openDir(work);
    if (!workDir) return engineError(workDir.error());
    if (Status st = writeFileAtomic(workDir->get(), "glove-50.nlmodel", *compiled, false); !st)
        return engineError(st.error());
    // clear alone keeps the capacity; shrink_to_fit asks for the memory back before the model is
    // opened.
    compiled->clear();
    compiled->shrink_to_fit();

    const std::string candidate = work + "/glove-50.nlmodel";
    {
        // Opens the file just written and tests its dimension and one expected word, so a model
        // that fails is dropped while the old one is still in place. The block closes it again
        // before the rename.
        auto model = wordvec::Model::open(candidate);
        if (!model || model->dimension() != SemanticEmbedder::kGloveDimension ||
            model->find(SemanticModelDownload::kProbeWord) == nullptr)
            return failed(Failure::malformed);
    }
    // One rename swaps the new model in; a reader that mapped the old one
    // keeps its mapping.
    if (::rename(candidate.c_str(), (models + "/glove-50.nlmodel").c_str()) != 0)
        return systemError(errno);
    // Flushes the renamed entry to disk. The swap has already happened, so a failure here is
    // ignored and the run still succeeds.
    if (auto dir = openDir(models)) (void)syncDir(dir->get());
    return Outcome{};
}

}  // namespace

std::string_view SemanticModelDownload::describe(Failure failure) noexcept {
    switch (failure) {
        case Failure::response:
            return "The model server did not return a valid download. Try again later.";
        case Failure::archive:
            return "The model archive could not be unpacked. Check free disk space (2 GB needed).";
        case Failure::malformed:
            return "The downloaded vocabulary is invalid; the existing model was not changed.";
    }
    // Reached only by a value outside the enum; the views returned point to literals and never
    // expire.
    return "";
}

// Blocks until the whole run ends, so it belongs on a background thread.
Outcome SemanticModelDownload::install(const Options& options) {
    std::string dir = options.tempDir;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR counts only as an absolute path; a relative one would depend on the current
        // folder.
        dir = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    }
    std::string archivePath = dir + "/tarnix-glove-XXXXXX";
    // mkostemp replaces the X characters inside archivePath itself, so the guard below must copy
    // the string after this call.
    Fd fd(::mkostemp(archivePath.data(), O_CLOEXEC));
    if (!fd) return systemError(errno);
    RemoveFile archiveGuard{archivePath};

    Outcome got = download(options, fd.get());
    // The archive is opened again by its path, so the writing descriptor is done with first.
    fd.reset();
    if (!got.ok()) return got;
    return installFrom(options, archivePath);
}

void SemanticModelDownload::installInBackground(Options options, SemanticEmbedder& embedder,
                                                HelperRestart* helper, QObject* context,
                                                std::function<void(const Outcome&)> done) {
    // Tells later whether `context` still exists. The embedder and helper are plain pointers with
    // no such check, so both must live at least as long as `context`; a cancel flag in the options
    // must outlive the thread.
    QPointer<QObject> guard(context);
    SemanticEmbedder* target = &embedder;
    // A thread of its own: its lowered priority must not outlive the run on a
    // shared pool thread. Detached, like any background task the program does
    // not wait for at quit.
    std::thread([options = std::move(options), guard, target, helper,
                 done = std::move(done)]() mutable {
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
        Outcome outcome = install(options);
        if (!outcome.ok()) logEvent("semantic: model download failed: " + outcome.description);
        // Without an application object there is no event loop to post to, so the outcome is
        // dropped.
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        // Posted to the application object, so the lambda runs on that object's thread, where the
        // embedder is used and `done` is called.
        QMetaObject::invokeMethod(
            app,
            [guard, target, helper, done = std::move(done), outcome = std::move(outcome)] {
                // With the context gone, neither the reload nor the callback happens, though the
                // new model stays installed.
                if (guard.isNull()) return;
                if (outcome.ok()) {
                    // The embedder reloads and the helper restarts before `done` runs, so the
                    // callback comes after both requests.
                    target->reloadAfterInstall();
                    if (helper != nullptr) helper->restartForNewModel();
                }
                // Called for failed and cancelled runs too, so the caller can end its progress
                // display in one place.
                if (done) done(outcome);
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace tarnix::shell
