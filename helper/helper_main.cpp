/*
 * Starts the indexing helper, either as a single run over standard input and output or as a
 * service worker that a bridge library calls back. processMain picks the mode from the
 * executable's folder, and both modes end in run, which reads the policy, opens folder access,
 * attaches the engine, writes READY and hands the rest of the input to the command loop. Policy
 * and engine options share one policy object, which has to outlive the engine. Teardown runs
 * backwards: backend, engine, folder access, log callback.
 */
#include "helper/helper_main.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "api/engine.h"
#include "content/content.h"
#include "core/log.h"
#include "core/options.h"
#include "helper/bridge_loader.h"
#include "helper/cli.h"
#include "helper/engine_backend.h"
#include "helper/io.h"
#include "helper/policy.h"
#include "helper/protocol.h"
#include "semantic/store.h"

namespace tarnix::helper {
namespace {

constexpr std::uint32_t kHelperResultLimit = 50;
constexpr std::uint32_t kHelperCandidateCap = 500;

// _Exit runs no destructors and no atexit handlers, so nothing after the call and no cleanup in
// the caller happens. Use it only where ending the whole process is acceptable, in service mode
// too.
[[noreturn]] void fatal(std::string_view text, int status) {
    writeStderr(text);
    std::_Exit(status);
}

// An empty handler differs from SIG_IGN in that exec resets it to the default action, so a program
// started from this process would not inherit an ignored SIGPIPE.
void noSignal(int) {}

// The policy line, or "{}" without --policy-stdin.
Result<Policy> readPolicy(const Settings& settings, InputReader& in) {
    // An empty object leaves each Policy member at its default, so content_roots stays unset and
    // bodies are admitted from anywhere.
    if (!settings.policy_stdin) return parsePolicy("{}");
    std::string line;
    Result<InputReader::Line> got = in.readLine(line, kPolicyLineMax);
    if (!got) return got.error();
    // Only an input that ends before its first byte counts as a missing policy and ends the
    // process. A final line without a newline is parsed like a complete one, while an overlong
    // line goes back to the caller as an error.
    switch (*got) {
        case InputReader::Line::End:
            fatal("tarnix-helper: missing policy\n", kExitUsage);
        case InputReader::Line::TooLong:
            return Error::StreamTooLong;
        case InputReader::Line::Complete:
        case InputReader::Line::Last:
            break;
    }
    return parsePolicy(line);
}

// Carries over the name-index part of the policy. Bookmarks, content roots and content exclusions
// are not set here: run gives the bookmarks to the bridge, and the content rules reach the engine
// through helper_rules.
Options engineOptions(const Settings& settings, const Policy& p) {
    Options o;
    o.app_support = settings.app_support;
    o.roots.assign(p.roots.begin(), p.roots.end());
    o.exclude_names.assign(p.exclude_names.begin(), p.exclude_names.end());
    o.exclude_paths.assign(p.exclude_paths.begin(), p.exclude_paths.end());
    o.include_exts.assign(p.include_exts.begin(), p.include_exts.end());
    o.exclude_exts.assign(p.exclude_exts.begin(), p.exclude_exts.end());
    if (p.ignore_file) o.ignore_file = *p.ignore_file;
    o.index_hidden_files = p.index_hidden_files;
    o.content_max_bytes = settings.content_max;
    o.max_results = kHelperResultLimit;
    o.candidate_cap = kHelperCandidateCap;
    o.persistent = true;
    o.index_entire_disk = false;
    o.index_tags = true;
    o.index_content = settings.content;
    o.index_semantic = settings.semantic;
    o.content_writer = true;
    o.helper_present = false;
    o.attach = true;
    o.keep_offline_volumes = false;
    return o;
}

// An attached writer whose content store fell back to memory would index
// into nothing and report files it never keeps. The error is why the file
// could not be opened (PermissionDenied, IoError, ...).
std::optional<Error> storeNotOnDisk(Engine& engine) {
    // The search lock is held across both checks. A null store passes, since that kind of indexing
    // is simply off, and if both stores are in memory the content store's error is the one
    // reported.
    std::lock_guard lk(engine.searchLock());
    if (content::Content* c = engine.contentStore(); c != nullptr && c->inMemory())
        return c->diskError().value_or(Error::SqliteOpen);
    if (semantic::Store* v = engine.vectorStore(); v != nullptr && v->inMemory())
        return v->diskError().value_or(Error::SqliteOpen);
    return std::nullopt;
}

}  // namespace

void logCb(void*, std::int32_t level, const char* message) {
    if (message == nullptr) return;
    // Levels outside the named ones fall to "warn", negative numbers included: 1 and -4 both give
    // "warn", 0 gives "err", and 3 or 9 give "debug".
    const char* name = level == 0 ? "err" : level == 2 ? "info" : level >= 3 ? "debug" : "warn";
    std::string line;
    try {
        line.append("[").append(name).append("] ").append(escapeControls(message)).append("\n");
    } catch (const std::bad_alloc&) {
        // Without memory for the line the message is dropped, so that no exception leaves the
        // callback.
        return;
    }
    writeStderr(line);
}

void errorLogCb(void*, std::int32_t level, const char* message) {
    if (message == nullptr || level != static_cast<std::int32_t>(tlog::Level::Err)) return;
    std::string line;
    try {
        line.append("tarnix-helper: ").append(escapeControls(message)).append("\n");
    } catch (const std::bad_alloc&) {
        return;
    }
    writeStderr(line);
}

Status run(std::span<const std::string> args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    std::optional<std::string_view> env;
    if (const char* v = std::getenv("TARNIX_APP_SUPPORT")) env = v;
    const CliOutcome cli = parseCommandLine(views, env);
    switch (cli.action) {
        case CliOutcome::Action::Help:
        case CliOutcome::Action::Version:
            return writeAll(STDOUT_FILENO, cli.stdout_text);
        case CliOutcome::Action::Fail:
            fatal(cli.stderr_text, cli.status);
        case CliOutcome::Action::Run:
            break;
    }
    // Help, version and usage errors have left by now, before any input is read or any library is
    // loaded.
    const Settings& settings = cli.settings;
    tlog::setCallback(settings.verbose ? &logCb : &errorLogCb, nullptr);

    InputReader in(STDIN_FILENO);
    Result<Policy> parsed = readPolicy(settings, in);
    if (!parsed) return parsed.error();
    const Policy policy = std::move(*parsed);  // outlives the engine, which points into it

    Bridge bridge;
    // The bridge is loaded only when something needs it. A failed open is fatal when there are
    // bookmarks, but with semantic indexing alone the run goes on without an embedder installed.
    // Failing to work out the library's path is returned as an error in both cases.
    if (settings.semantic || !policy.bookmarks.empty()) {
        Result<std::string> dir = executableDir();
        if (!dir) return dir.error();
        Result<std::string> lib = bridgePath(*dir);
        if (!lib) return lib.error();
        const bool opened = bridge.open(*lib);
        if (!policy.bookmarks.empty()) {
            if (!opened) fatal("tarnix-helper: folder-access bridge unavailable\n", kExitFailure);
            // Folder access has to be open before Engine::create below, and it is released only
            // after the engine is destroyed.
            switch (bridge.accessBookmarks(policy.bookmarks)) {
                case Bridge::Access::Open:
                    break;
                case Bridge::Access::NoAccessFunctions:
                    fatal("tarnix-helper: folder-access bridge unavailable\n", kExitFailure);
                case Bridge::Access::Refused:
                    fatal("tarnix-helper: could not access a selected folder\n", kExitFailure);
            }
        }
        if (settings.semantic && opened) bridge.installEmbedder(settings.app_support);
    }

    HelperRules rules(policy, standardOutput());  // outlives the engine
    Options options = engineOptions(settings, policy);
    // Set after engineOptions because the options hold just a pointer: rules is declared before
    // the engine and so is destroyed after it on every return.
    options.helper_rules = &rules;
    Result<std::unique_ptr<Engine>> created = Engine::create(options);
    if (!created) {
        const Error e = created.error();
        // A missing or unusable snapshot is an expected state, so it returns normally with folder
        // access released, and the callers turn it into kExitNoIndex. Other creation errors end
        // the process.
        if (e == Error::NoSnapshot || e == Error::CorruptSnapshot) {
            writeStderr("tarnix-helper: no index at " + escapeControls(settings.app_support) +
                        " yet\n");
            bridge.releaseAccess();
            return e;
        }
        fatal("tarnix-helper: cannot open the index: " + std::string(errorName(e)) + "\n",
              kExitFailure);
    }
    std::unique_ptr<Engine> engine = std::move(*created);
    // Checked before READY, so the main program is never told the helper is ready while a store
    // would lose its contents.
    if (std::optional<Error> e = storeNotOnDisk(*engine)) {
        fatal("tarnix-helper: cannot open the index: " + std::string(errorName(*e)) + "\n",
              kExitFailure);
    }

    Status served;
    {
        // The inner scope ends the backend before engine.reset(), because it holds a reference to
        // the engine and pointers to its stores.
        EngineBackend backend(*engine, policy, rules);
        served = rules.writeReady();
        // The loop starts only if READY went out. Otherwise the write's error becomes the result,
        // and the teardown below still runs.
        if (served) served = CommandLoop(in, standardOutput(), backend, STDERR_FILENO).run();
    }
    engine.reset();  // stops the content indexer thread, closes the stores
    bridge.releaseAccess();
    tlog::setCallback(nullptr, nullptr);  // a service's next run decides anew
    return served;
}

int serviceMain(int argc, char** argv) {
    // Also turns away a negative argc, with which argv + argc would not be a valid end for the
    // copy below.
    if (argc < 1) return kExitUsage;
    std::vector<std::string> args;
    try {
        args.assign(argv, argv + argc);
    } catch (const std::bad_alloc&) {
        return kExitFailure;
    }
    const Status s = run(args);
    if (s) return kExitOk;
    return s.error() == Error::NoSnapshot || s.error() == Error::CorruptSnapshot ? kExitNoIndex
                                                                                 : kExitFailure;
}

int processMain(int argc, char** argv) {
    // A write to a closed pipe then fails (BrokenPipe) instead of ending the process.
    struct sigaction sa {};
    sa.sa_handler = &noSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);

    // Used for failures in either mode that have not printed a message of their own.
    const auto failWith = [](Error e) {
        writeStderr("error: " + std::string(errorName(e)) + "\n");
        return kExitFailure;
    };
    Result<std::string> dir = executableDir();
    if (!dir) return failWith(dir.error());
    // The suffix begins with a slash, so it matches whole folder names:
    // "/opt/app.tarnix.helper.xpc/Contents/MacOS" selects service mode, while
    // "/opt/my-app.tarnix.helper.xpc/Contents/MacOS" does not.
    if (dir->size() >= kServiceDirSuffix.size() && dir->ends_with(kServiceDirSuffix)) {
        Result<std::string> lib = bridgePath(*dir);
        if (!lib) return failWith(lib.error());
        void* handle = ::dlopen(lib->c_str(), RTLD_LAZY);
        if (handle == nullptr) return failWith(Error::FileNotFound);
        using ServeFn = void (*)(int (*)(int, char**));
        // dlsym finds the entry by name alone, so nothing checks its type: ServeFn has to match
        // the bridge's definition exactly.
        auto serve = reinterpret_cast<ServeFn>(::dlsym(handle, "tarnix_helper_service_run"));
        if (serve == nullptr) {
            ::dlclose(handle);
            return failWith(Error::MissingServiceEntry);
        }
        // The statuses serviceMain returns go to the bridge. Once serve returns, this process
        // reports success whatever the single requests gave.
        serve(&serviceMain);
        ::dlclose(handle);
        return kExitOk;
    }

    std::vector<std::string> args;
    try {
        args.assign(argv, argv + argc);
    } catch (const std::bad_alloc&) {
        return failWith(Error::OutOfMemory);
    }
    const Status s = run(args);
    if (s) return kExitOk;
    // run has already printed its own message for these two errors, so no "error:" line is added.
    if (s.error() == Error::NoSnapshot || s.error() == Error::CorruptSnapshot) return kExitNoIndex;
    return failWith(s.error());
}

}  // namespace tarnix::helper
