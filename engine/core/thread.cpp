#include "core/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace tarnix {
namespace {

struct Box {
    std::function<void()> body;
};

void* trampoline(void* arg) {
    std::unique_ptr<Box> box(static_cast<Box*>(arg));
    box->body();
    return nullptr;
}

// Frees the attribute object whatever happens after it was initialised.
struct Attr {
    pthread_attr_t a;
    bool live = false;
    ~Attr() {
        if (live) pthread_attr_destroy(&a);
    }
};

}  // namespace

Thread& Thread::operator=(Thread&& o) noexcept {
    if (this != &o) {
        join();
        tid_ = o.tid_;
        joinable_ = o.joinable_;
        o.joinable_ = false;
    }
    return *this;
}

Result<Thread> Thread::start(const char* name, std::size_t stackBytes, std::size_t guardBytes,
                             std::function<void()> body) {
    Attr attr;
    if (pthread_attr_init(&attr.a) != 0) return Error::SystemResources;
    attr.live = true;
    if (pthread_attr_setstacksize(&attr.a, stackBytes) != 0 ||
        pthread_attr_setguardsize(&attr.a, guardBytes) != 0) {
        return Error::SystemResources;
    }
    std::unique_ptr<Box> box(new (std::nothrow) Box);
    if (!box) return Error::OutOfMemory;
    try {
        box->body = std::move(body);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    Thread t;
    int rc = pthread_create(&t.tid_, &attr.a, &trampoline, box.get());
    if (rc != 0) return rc == EAGAIN || rc == EPERM ? Error::SystemResources : Error::Unexpected;
    box.release();  // the thread owns it now
    t.joinable_ = true;
    if (name != nullptr) {
        char shortName[16] = {};
        std::strncpy(shortName, name, sizeof shortName - 1);
        pthread_setname_np(t.tid_, shortName);
    }
    return t;
}

void Thread::join() noexcept {
    if (!joinable_) return;
    joinable_ = false;
    if (pthread_equal(tid_, pthread_self())) {
        pthread_detach(tid_);  // a thread cannot join itself; let it end on its own
        return;
    }
    pthread_join(tid_, nullptr);
}

void Thread::lowerToBackground() noexcept {
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    sched_param param{};
    (void)::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param);
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
    // ioprio_set(IOPRIO_WHO_PROCESS, tid, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)):
    // glibc has no wrapper; class 3 in the top bits, who 1 is one thread.
    constexpr int kWhoProcess = 1;
    constexpr int kClassIdle = 3;
    constexpr int kClassShift = 13;
    (void)::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
}

unsigned Thread::usableCpus() noexcept {
    // The mask is as wide as the kernel's CPU count, which may exceed
    // CPU_SETSIZE: grow the set until the kernel accepts its size.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int rc = ::sched_getaffinity(0, size, set);
        const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
        const int error = errno;
        CPU_FREE(set);
        if (rc == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
        if (error != EINVAL) break;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace tarnix
