/*
 * Counts two costs of a piece of work. Heap allocations are counted by defining the malloc family
 * here: each wrapper raises one shared atomic counter and forwards to glibc, and a caller takes
 * the difference between two readings. System calls are counted by forking a child that runs the
 * work while the parent steps it with ptrace from one call boundary to the next. The work makes
 * two calls with unused numbers, and the parent counts what it sees between them, in every thread
 * of the child.
 */
#include "counting.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// The allocation counter: this program's malloc family, in front of glibc's. Every library the
// program loads calls these (symbol interposition), so C libraries (curl, OpenSSL) count too.
extern "C" {
// The wrappers have to forward to these glibc entry points; forwarding to plain malloc would call
// the wrapper itself without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

// Constant-initialised, so it is ready for allocations made before this program's constructors
// have run.
std::atomic<std::uint64_t> allocations{0};

// Relaxed order is enough: the total alone matters, and no other data is published through it.
void counted() {
    allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t size) noexcept {
    counted();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    counted();
    return __libc_calloc(count, size);
}
// Counts one per call, whether the block grows in place, moves or shrinks.
void* realloc(void* pointer, size_t size) noexcept {
    counted();
    return __libc_realloc(pointer, size);
}
// Not counted, but still forwarded, so that a block returns to the allocator that made it.
void free(void* pointer) noexcept {
    __libc_free(pointer);
}
void* memalign(size_t alignment, size_t size) noexcept {
    counted();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    counted();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    counted();
    *out = __libc_memalign(alignment, size);
    // posix_memalign reports failure through its return value, where its siblings return null.
    return *out == nullptr ? ENOMEM : 0;
}
}

namespace bench {
namespace {

// No such system calls: the kernel answers ENOSYS, the tracer sees their numbers.
constexpr long kBeginMark = 0x7e570001;
constexpr long kEndMark = 0x7e570002;

// Runs in the tracer, so its own work never enters the count. A number outside the table, say 999,
// becomes "#999".
std::string nameOf(std::uint64_t number) {
    static const std::vector<std::pair<long, const char*>> names = {
        {SYS_read, "read"},
        {SYS_write, "write"},
        {SYS_close, "close"},
        {SYS_readv, "readv"},
        {SYS_writev, "writev"},
        {SYS_sendto, "sendto"},
        {SYS_recvfrom, "recvfrom"},
        {SYS_sendmsg, "sendmsg"},
        {SYS_recvmsg, "recvmsg"},
        {SYS_socket, "socket"},
        {SYS_connect, "connect"},
        {SYS_shutdown, "shutdown"},
        {SYS_getsockopt, "getsockopt"},
        {SYS_setsockopt, "setsockopt"},
        {SYS_getsockname, "getsockname"},
        {SYS_getpeername, "getpeername"},
        {SYS_fcntl, "fcntl"},
        {SYS_ioctl, "ioctl"},
        {SYS_futex, "futex"},
        {SYS_epoll_ctl, "epoll_ctl"},
        {SYS_epoll_pwait, "epoll_pwait"},
        {SYS_timerfd_settime, "timerfd_settime"},
        {SYS_clock_gettime, "clock_gettime"},
        {SYS_mmap, "mmap"},
        {SYS_munmap, "munmap"},
        {SYS_madvise, "madvise"},
        {SYS_mprotect, "mprotect"},
        {SYS_brk, "brk"},
        {SYS_openat, "openat"},
        {SYS_getrandom, "getrandom"},
#ifdef SYS_poll
        {SYS_poll, "poll"},
#endif
        {SYS_ppoll, "ppoll"},
#ifdef SYS_epoll_wait
        {SYS_epoll_wait, "epoll_wait"},
#endif
    };
    for (const auto& [known, name] : names) {
        if (static_cast<std::uint64_t>(known) == number) {
            return name;
        }
    }
    return "#" + std::to_string(number);
}

}  // namespace

std::uint64_t allocationsSoFar() {
    return allocations.load(std::memory_order_relaxed);
}

void beginCountedSystemCalls() {
    syscall(kBeginMark);
}

void endCountedSystemCalls() {
    syscall(kEndMark);
}

// The child works on a copy of this process: nothing `work` changes comes back, and only the
// calling thread exists there, so `work` must start any other thread it needs. The caller should
// have no other children, since the loop below waits for any child and would take their status
// too.
SystemCalls countSystemCalls(const std::function<void()>& work) {
    SystemCalls result;
    const pid_t child = fork();
    if (child < 0) {
        result.failure = "fork failed";
        return result;
    }
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(3);
        }
        // Holds the child until the parent has set its options; otherwise the work could run ahead
        // untraced.
        raise(SIGSTOP);
        work();
        // Skips the exit handlers and stream buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        result.failure = "the child did not stop for its tracer";
        return result;
    }
    // SYSGOOD sets bit 0x80 in the signal of a system call stop, which tells it from a real
    // SIGTRAP; TRACECLONE attaches new threads by itself; EXITKILL keeps a stopped child from
    // outliving the tracer.
    ptrace(PTRACE_SETOPTIONS, child, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL);
    ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    bool counting = false;
    while (true) {
        // Any traced thread may stop next, hence -1; __WALL includes threads made by clone, which
        // a plain wait can leave out.
        const pid_t thread = waitpid(-1, &status, __WALL);
        if (thread < 0) {
            break;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (thread == child) {
                break;
            }
            continue;
        }
        int deliver = 0;
        const int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ptrace(PTRACE_GET_SYSCALL_INFO, thread, sizeof info, &info);
            // Each system call stops the thread twice, at entry and at exit; taking entries alone
            // counts it once.
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                const auto number = info.entry.nr;
                if (number == static_cast<std::uint64_t>(kBeginMark)) {
                    counting = true;
                } else if (number == static_cast<std::uint64_t>(kEndMark)) {
                    counting = false;
                } else if (counting) {
                    // Reached only for ordinary numbers, as both marks are caught above and stay
                    // out of the total.
                    ++result.total;
                    ++result.byName[nameOf(number)];
                }
            }
        } else if (signal != SIGTRAP && signal != SIGSTOP) {
            deliver = signal;  // the work's own signal; a new thread's first stop is not
        }
        // The thread stays stopped until this call. A `deliver` of 0 swallows the stop's signal,
        // any other value hands it on to the work.
        ptrace(PTRACE_SYSCALL, thread, nullptr, deliver);
    }
    // An exception that escapes `work`, for instance, ends the child with SIGABRT and is reported
    // here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.failure = "the traced work did not end normally";
    }
    return result;
}

}  // namespace bench
