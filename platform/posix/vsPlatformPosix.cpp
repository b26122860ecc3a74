// POSIX half of the platform layer. Built as one shared library per process,
// so the message queue, the timers and the presenter below exist once.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <iconv.h>
#include <link.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "vsMessageQueue.h"
#include "vsPlatform.h"

// Implements the platform layer mostly as thin calls to libc, the loader, /proc and /sys; the
// timers are the part with real shared state. Setting or killing a timer edits one locked table
// and re-arms the calling thread's timerfd, if that thread has asked for one. An event loop that
// sees the descriptor readable pumps, which runs the thread's due procedures with the lock
// released and then arms the descriptor again. Releasing a module first removes its timers, and a
// thread's timers and descriptor go when it ends.
extern char** environ;

namespace vsp {

const char* module_suffix() { return ".so"; }
const char* satellite_pattern() { return "vsDAC*.so"; }
const char* d2xx_library_name() { return "libftd2xx.so"; }
const char* library_file_name() { return "libvsLibrary.so"; }

namespace {
// Written only by load_module and kept per thread, so last_error tells of the calling thread's
// latest load and not of other calls that failed here.
thread_local std::uint32_t g_last_error = 0;
void drop_timers_of(Module module);
}  // namespace

Module load_module(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call.
    // RTLD_LOCAL keeps the module's symbols out of the lookup of other modules, so several modules
    // can export the same names.
    Module module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    g_last_error = module ? 0 : static_cast<std::uint32_t>(errno == 0 ? ENOENT : errno);
    return module;
}

void* module_symbol(Module module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void free_module(Module module) {
    if (!module) return;
    // Must come before dlclose: the timers are matched to the module through its handle and
    // through the loader's address lookup, and neither can be relied on after the release.
    drop_timers_of(module);
    dlclose(module);
}

std::uint32_t last_error() { return g_last_error; }

std::string module_path(const void* address) {
    Dl_info info{};
    // Empty when the address lies in no loaded object. Otherwise the path is the one the loader
    // recorded, which need not be absolute or free of "..".
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

std::vector<std::string> find_files(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir)) {
        // FNM_PERIOD lets a leading dot match only a literal dot, so "*" returns neither "." and
        // ".." nor hidden entries. The entry's type is not checked, and a folder that cannot be
        // opened gives the same empty list as one without matches.
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) == 0) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

bool file_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool file_writable(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode) && access(path.c_str(), W_OK) == 0;
    const std::string folder = folder_of(path);
    // With no file to ask about, the question becomes whether an entry can be created, which takes
    // both write and search permission on the folder.
    return access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    // rename replaces the entry atomically, so a reader finds either the old file or the new one
    // whole. It fails between file systems, hence the rule that both paths share a folder.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool is_separator(char c) { return c == '/'; }
char separator() { return '/'; }

std::string windows_directory() { return VS_CONFIG_DIR; }

// This library is installed beside libvsLibrary.so, so the satellite folder
// found from its own file moves with the installation; the folder fixed at
// build time serves where there is none (a build tree).
std::string system_directory() {
    const std::string own = module_path(reinterpret_cast<const void*>(&system_directory));
    const std::string own_folder = folder_of(own);
    if (!own_folder.empty()) {
        // As a plain path: the loader may name this library through "bin/../lib".
        char* folder = realpath((own_folder + VS_SATELLITE_SUBDIR).c_str(), nullptr);
        // realpath returns no trailing slash, so it is put back for callers that append file
        // names. A null result leaves the string empty and leads to the build-time folder.
        std::string beside = folder ? std::string(folder) + "/" : std::string();
        std::free(folder);
        struct stat info {};
        if (!beside.empty() && stat(beside.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return beside;
    }
    return VS_SATELLITE_DIR;
}

// The rfind at position 0 is a prefix test. Its closing slash matters: "/usr/lib/" matches while
// "/usrlocal/" does not. The text is compared as given, without resolving links or "..".
bool system_install_folder(const std::string& folder) { return folder == "/usr" || folder.rfind("/usr/", 0) == 0; }

std::string user_log_folder() {
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_STATE_HOME is invalid and ignored.
    if (state && state[0] == '/') {
        base = state;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.local/state";
    } else {
        return {};
    }
    std::string folder = base + "/vsLibrary/";
    // Each missing level, as mkdir -p would.
    for (std::size_t at = 1; at < folder.size(); ++at) {
        // Starting at 1 skips the root slash, and the trailing slash makes the last level part of
        // the loop: "/home/u/.local/state/vsLibrary/" tries "/home", "/home/u" and so on down to
        // the full path. Levels that exist answer EEXIST and are passed over; new ones are open to
        // the user alone.
        if (folder[at] != '/') continue;
        const std::string level = folder.substr(0, at);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return {};
    }
    // EEXIST is also the answer when a plain file has the name, so only this check proves that the
    // result is a folder.
    struct stat info {};
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? folder : std::string();
}

std::string executable_path() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    // readlink writes no terminator and returns the length, so the string is cut to it; a failure
    // gives "".
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path;
}

// --- Time --------------------------------------------------------------------

namespace {
// This clock does not jump when the wall clock is set, so timer due times stay valid. message_fd
// creates its timerfd on the same clock.
std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}
}  // namespace

std::uint64_t tick_ms() { return static_cast<std::uint64_t>(monotonic_ns() / 1'000'000); }
std::int64_t perf_counter() { return monotonic_ns(); }
std::int64_t perf_frequency() { return 1'000'000'000; }

void sleep_ms(std::uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // tv_nsec must stay below one second, so the time is split: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
    // An interrupted nanosleep stores the time still left in its second argument, so a signal
    // neither shortens the sleep nor starts it over.
    while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
    }
}

// --- Message boxes -------------------------------------------------------------

namespace {
std::mutex g_presenter_lock;
MessageBoxPresenter g_presenter = nullptr;
}  // namespace

void message_box(const char* text, const char* caption) {
    MessageBoxPresenter presenter;
    {
        // The pointer is copied under the lock and called after its release, so a presenter may
        // itself show a box or change the presenter without a deadlock.
        std::lock_guard<std::mutex> guard(g_presenter_lock);
        presenter = g_presenter;
    }
    if (presenter == nullptr) {
        // A host reaches the boxes shown while the library loads, before its
        // main runs, by exporting its presenter.
        presenter = reinterpret_cast<MessageBoxPresenter>(dlsym(RTLD_DEFAULT, "vsMessageBoxPresenter"));
    }
    if (presenter) {
        // Null texts become "" here, so a presenter need not check for them.
        presenter(text ? text : "", caption ? caption : "");
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

MessageBoxPresenter set_message_box_presenter(MessageBoxPresenter presenter) {
    std::lock_guard<std::mutex> guard(g_presenter_lock);
    MessageBoxPresenter previous = g_presenter;
    g_presenter = presenter;
    return previous;
}

// --- Timers ------------------------------------------------------------------
// Timers belong to the thread that set them and run only while it pumps. The
// descriptor a GUI event loop watches is a timerfd per thread, armed for the
// earliest due timer of that thread.

namespace {

struct Timer {
    // Compared by address with the modules being released, which is how drop_timers_of finds a
    // module's timers.
    TimerProc proc;
    std::thread::id thread;
    std::uint64_t interval_ms;
    // On the tick_ms clock, and moved forward by pump_messages each time the timer is collected.
    std::uint64_t due_ms;
};

struct TimerTable {
    // Guards the three members below. It is not recursive, so no timer procedure may be called
    // while it is held.
    std::mutex lock;
    // Counts up from 1 and does not go back when a timer is killed: 0 stays free to mean failure,
    // and an old id does not name a newer timer.
    std::uintptr_t next_id = 1;
    std::map<std::uintptr_t, Timer> timers;
    // Holds only threads that have called message_fd; others can still pump, but have nothing to
    // arm.
    std::map<std::thread::id, int> wake_fds;
};

// Never destroyed: modules kill their timers from their own unload, which at
// exit may come after this library's statics are gone.
TimerTable& timer_table() {
    static TimerTable* const table = new TimerTable;
    return *table;
}

// With the table locked.
void arm_wake(TimerTable& table, std::thread::id thread) {
    const auto fd = table.wake_fds.find(thread);
    if (fd == table.wake_fds.end()) return;
    std::uint64_t earliest = UINT64_MAX;
    for (const auto& [id, timer] : table.timers)
        if (timer.thread == thread) earliest = std::min(earliest, timer.due_ms);
    // Left all zero when the thread has no timers, which disarms the descriptor.
    itimerspec spec{};
    if (earliest != UINT64_MAX) {
        const std::uint64_t now = tick_ms();
        // The comparison keeps the unsigned difference from wrapping for an overdue timer. With
        // the earliest due at 5250 and the time at 4000, the wait is 1250 ms, set as 1 s and
        // 250,000,000 ns.
        const std::uint64_t wait = earliest > now ? earliest - now : 0;
        // A zero it_value disarms a timerfd, so a due timer waits one nanosecond.
        spec.it_value.tv_sec = static_cast<time_t>(wait / 1000);
        spec.it_value.tv_nsec = static_cast<long>(wait % 1000) * 1'000'000L;
        if (wait == 0) spec.it_value.tv_nsec = 1;
    }
    // Flag 0 makes the time relative. it_interval stays zero, so the descriptor fires once and
    // must be armed again after each pump.
    timerfd_settime(fd->second, 0, &spec, nullptr);
}

// A thread's timers and descriptor end with the thread, as on Windows.
struct ThreadEnd {
    ThreadEnd() = default;
    ThreadEnd(const ThreadEnd&) = delete;
    ThreadEnd& operator=(const ThreadEnd&) = delete;
    ~ThreadEnd() {
        TimerTable& table = timer_table();
        std::lock_guard<std::mutex> guard(table.lock);
        const std::thread::id self = std::this_thread::get_id();
        // Thread ids can be reused once a thread is gone, so timers left behind could run on an
        // unrelated later thread.
        std::erase_if(table.timers, [&](const auto& entry) { return entry.second.thread == self; });
        if (const auto fd = table.wake_fds.find(self); fd != table.wake_fds.end()) {
            // The descriptor belongs to this layer; whoever got it from message_fd watches it but
            // must not close it.
            close(fd->second);
            table.wake_fds.erase(fd);
        }
    }
};

// The object is built the first time a thread passes here, and its destructor runs when that
// thread ends. Further calls on the same thread change nothing, so set_timer and message_fd can
// both call it freely.
void watch_thread_end() { static thread_local ThreadEnd end; }

// The system may keep a released module mapped or unmap it; either way no
// timer may call into it again.
void drop_timers_of(Module module) {
    // The loader keeps one link_map for each loaded object, so comparing these pointers tells
    // whether a procedure lies in the module without comparing paths.
    link_map* released = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &released) != 0 || released == nullptr) return;
    TimerTable& table = timer_table();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<std::thread::id> threads;
    for (auto it = table.timers.begin(); it != table.timers.end();) {
        Dl_info info{};
        link_map* owner = nullptr;
        if (dladdr1(reinterpret_cast<const void*>(it->second.proc), &info, reinterpret_cast<void**>(&owner),
                    RTLD_DL_LINKMAP) != 0 &&
            owner == released) {
            threads.push_back(it->second.thread);
            it = table.timers.erase(it);
        } else {
            ++it;
        }
    }
    // A removed timer may have been the earliest of its thread, whose descriptor would then wake
    // for nothing. Descriptors are valid process-wide, so other threads' can be armed from here; a
    // thread listed twice is merely armed twice.
    for (const std::thread::id thread : threads) arm_wake(table, thread);
}

}  // namespace

std::uintptr_t set_timer(std::uint32_t interval_ms, TimerProc proc) {
    if (proc == nullptr) return 0;
    watch_thread_end();
    TimerTable& table = timer_table();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::uintptr_t id = table.next_id++;
    // At least 1 ms, so the next due time lies after the current tick and a pump inside the
    // callback does not find the timer due again in the same millisecond.
    const std::uint64_t interval = interval_ms == 0 ? 1 : interval_ms;
    const std::thread::id self = std::this_thread::get_id();
    table.timers[id] = Timer{proc, self, interval, tick_ms() + interval};
    // The new timer may be due before the one the descriptor is armed for.
    arm_wake(table, self);
    return id;
}

bool kill_timer(std::uintptr_t timer_id) {
    TimerTable& table = timer_table();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::thread::id self = std::this_thread::get_id();
    const auto timer = table.timers.find(timer_id);
    // Like KillTimer without a window: only the creating thread can kill it.
    if (timer == table.timers.end() || timer->second.thread != self) return false;
    table.timers.erase(timer);
    arm_wake(table, self);
    return true;
}

std::size_t pump_messages() {
    TimerTable& table = timer_table();
    const std::thread::id self = std::this_thread::get_id();
    // Collect first: a callback may set or kill timers.
    std::vector<std::pair<std::uintptr_t, TimerProc>> due;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (const auto fd = table.wake_fds.find(self); fd != table.wake_fds.end()) {
            std::uint64_t expirations;
            // An expired timerfd stays readable until it is read, so without this an event loop
            // would spin. The descriptor is non-blocking, so the read returns at once when nothing
            // has expired; the count is unused because the table decides what is due.
            [[maybe_unused]] ssize_t n = read(fd->second, &expirations, sizeof expirations);
        }
        const std::uint64_t now = tick_ms();
        for (auto& [id, timer] : table.timers) {
            if (timer.thread != self || timer.due_ms > now) continue;
            due.emplace_back(id, timer.proc);
            // Counted from now and not from the missed due time: a 100 ms timer due at 5100 but
            // pumped at 5350 runs once and is next due at 5450. Moving it before the callbacks run
            // also keeps a nested pump from collecting it again at once.
            timer.due_ms = now + timer.interval_ms;
        }
    }
    std::size_t ran = 0;
    for (const auto& [id, proc] : due) {
        {
            std::lock_guard<std::mutex> guard(table.lock);
            // An earlier callback may have killed this timer or released its module, and then the
            // stored procedure must not be called.
            if (table.timers.count(id) == 0) continue;
        }
        // Called with the lock released, since the procedure may set or kill timers, which takes
        // the same lock.
        proc(id);
        ++ran;
    }
    std::lock_guard<std::mutex> guard(table.lock);
    // Done after the callbacks so that it sees their changes. A timer that fell due meanwhile gets
    // the shortest wait, which wakes the event loop again at once.
    arm_wake(table, self);
    return ran;
}

int message_fd() {
    watch_thread_end();
    TimerTable& table = timer_table();
    std::lock_guard<std::mutex> guard(table.lock);
    const std::thread::id self = std::this_thread::get_id();
    if (const auto fd = table.wake_fds.find(self); fd != table.wake_fds.end()) return fd->second;
    // TFD_NONBLOCK is what lets pump_messages read without waiting, and TFD_CLOEXEC keeps the
    // descriptor out of programs started by run_process. A failure is not recorded, so the next
    // call tries again.
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return -1;
    table.wake_fds[self] = fd;
    // Timers set before the descriptor existed had nothing to arm, so they are taken into account
    // now.
    arm_wake(table, self);
    return fd;
}

// --- Other programs ------------------------------------------------------------

bool notify_window(const char*, std::uint32_t, std::uintptr_t, std::intptr_t) { return false; }

namespace {

// The nice value a thread had before TimeCritical lowered it.
thread_local std::optional<int> t_nice_before;

void log_priority_once(const char* what, int value) {
    static std::once_flag logged;
    // Once per process and not per thread: the first refusal is printed, later ones are silent
    // even if their values differ.
    std::call_once(logged, [&] {
        std::fprintf(stderr, "Time-critical thread priority refused; running at %s %d\n", what, value);
        std::fflush(stderr);
    });
}

}  // namespace

// Time-critical is the top of the ordinary scheduling range, as on Windows: the
// lowest nice value the user may take (nice values are per thread on Linux).
// Not real-time scheduling: a thread that busy-polls under SCHED_FIFO starves
// the desktop and is paused by the kernel's real-time throttle for about 50 ms
// every second. False only when nothing could be raised. Normal always
// succeeds: giving up priority needs no privilege.
bool set_thread_priority(ThreadPriority priority) {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    if (priority == ThreadPriority::Normal) {
        // A thread that was never raised has no saved value and keeps the nice value it has.
        if (t_nice_before) setpriority(PRIO_PROCESS, tid, *t_nice_before);
        t_nice_before.reset();
        return true;
    }
    // getpriority can rightly return -1, so an error shows only in errno, which has to be cleared
    // beforehand.
    errno = 0;
    // A second TimeCritical call reuses the saved value; reading the current one would make the
    // raised priority the one that Normal restores.
    const int before = t_nice_before ? *t_nice_before : getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return false;
    if (setpriority(PRIO_PROCESS, tid, -20) == 0) {
        t_nice_before = before;
        return true;
    }
    rlimit limit{};
    // RLIMIT_NICE sets the lowest nice value as 20 minus the limit: 30 allows -10 and 40 allows
    // -20. The cap at 40 also keeps an unlimited value from overflowing the cast. A limit of 0 or
    // a failed query gives 20, above any real nice value, so the test below fails and nothing is
    // tried.
    const int lowest =
        getrlimit(RLIMIT_NICE, &limit) == 0 ? 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40)) : 20;
    if (lowest < before && setpriority(PRIO_PROCESS, tid, lowest) == 0) {
        t_nice_before = before;
        log_priority_once("nice value", lowest);
        return true;
    }
    log_priority_once("nice value", before);
    return false;
}

int run_process(const std::string& program, const std::vector<std::string>& arguments) {
    // An argument vector, never a shell: no text is interpreted.
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not be changed or resized until the
    // program has been started.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A program name without a slash is looked up in PATH. The function returns an error number
    // and not -1, hence the test against 0.
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) return -1;
    }
    // A program ended by a signal has no exit code and gives -1, just like one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool open_document(const std::string& path) { return run_process("xdg-open", {path}) == 0; }

bool is_terminal(int stream) { return (stream == 1 || stream == 2) && isatty(stream) == 1; }

// --- Text ----------------------------------------------------------------------

namespace {

// Converts in one buffer and counts in bytes, since In and Out may have units of different size.
// Returns an empty text when iconv does not know the pair of encodings.
template <typename Out, typename In>
Out convert(const In& text, const char* to, const char* from) {
    Out out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    // Four bytes for each input unit is always enough: a UTF-16 unit needs at most three bytes in
    // UTF-8, and a UTF-8 byte yields at most two in UTF-16. The extra 4 keep the buffer from being
    // empty.
    std::string buffer(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t in_left = text.size() * sizeof(typename In::value_type);
    char* dst = buffer.data();
    std::size_t out_left = buffer.size();
    // iconv moves the pointers and counts itself, so after a skip the loop goes on where it
    // stopped. For the UTF-8 bytes 'A', 0xFF, 'B' it stops at 0xFF, one byte is skipped, and four
    // output bytes remain, the two units of "AB".
    while (in_left > 0 && iconv(cd, &in, &in_left, &dst, &out_left) == static_cast<std::size_t>(-1)) {
        // EILSEQ is an invalid sequence and EINVAL one cut off at the end of the text; any other
        // error ends the conversion with what has been written so far.
        if (errno != EILSEQ && errno != EINVAL) break;
        // Skip what cannot be converted rather than lose the rest.
        std::size_t step = std::min(in_left, sizeof(typename In::value_type));
        in += step;
        in_left -= step;
    }
    iconv_close(cd);
    const std::size_t bytes = buffer.size() - out_left;
    out.resize(bytes / sizeof(typename Out::value_type));
    std::memcpy(out.data(), buffer.data(), out.size() * sizeof(typename Out::value_type));
    return out;
}

}  // namespace

char decimal_separator() {
    // Follows the C locale of the process, which is "C" with its '.' until the program calls
    // setlocale.
    const lconv* conventions = std::localeconv();
    return conventions && conventions->decimal_point && conventions->decimal_point[0] ? conventions->decimal_point[0]
                                                                                      : '.';
}

// Naming the byte order in "UTF-16LE" keeps iconv from putting a byte order mark into the result
// of widen.
std::string narrow(const std::u16string& text) { return convert<std::string>(text, "UTF-8", "UTF-16LE"); }
std::u16string widen(const std::string& text) { return convert<std::u16string>(text, "UTF-16LE", "UTF-8"); }

std::string from_caller(const char* text) { return text ? text : ""; }
std::string to_caller(const std::string& text) { return text; }
std::string to_caller_path(const std::string& path) { return path; }

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }
void prepare_program() {}


// --- Diagnosis -------------------------------------------------------------------

namespace {

// The first line of a sysfs attribute, without its line end.
std::string read_attribute(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char line[256];
        // A missing or unreadable attribute gives "", which the numeric readers turn into 0.
        if (std::fgets(line, sizeof line, f)) text = line;
        std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order; sorting keeps the device and driver lists the same from call to
    // call.
    std::sort(names.begin(), names.end());
    return names;
}

std::string user_name(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // An id without an entry returns 0 and leaves found null, so both are tested; the number then
    // stands in for the name.
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
}

std::string group_name(gid_t gid) {
    group entry{};
    group* found = nullptr;
    char buffer[4096];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
    return std::to_string(gid);
}

std::vector<gid_t> process_groups() {
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    // A size of 0 would ask for the count again and fill nothing, so the call is skipped for an
    // empty list.
    const int count = groups.empty() ? 0 : getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    // getgroups need not include the effective group. It may now appear twice, which membership
    // tests do not mind and current_user filters out.
    groups.push_back(getegid());
    return groups;
}

unsigned hex_attribute(const std::string& path) {
    // sysfs writes these ids as hex digits without a prefix, so base 16 is given: "0a12" becomes
    // 2578.
    return static_cast<unsigned>(std::strtoul(read_attribute(path).c_str(), nullptr, 16));
}

}  // namespace

std::vector<UsbDevice> usb_devices(std::uint16_t vendor, std::uint16_t product) {
    const std::string bus = "/sys/bus/usb/devices/";
    const std::vector<gid_t> groups = process_groups();
    std::vector<UsbDevice> found;
    for (const std::string& name : folder_entries(bus)) {
        if (name.find(':') != std::string::npos) continue;  // an interface, not a device
        const std::string path = bus + name + "/";
        if (hex_attribute(path + "idVendor") != vendor || hex_attribute(path + "idProduct") != product) continue;
        UsbDevice device;
        device.location = name;
        const unsigned long busnum = std::strtoul(read_attribute(path + "busnum").c_str(), nullptr, 10);
        const unsigned long devnum = std::strtoul(read_attribute(path + "devnum").c_str(), nullptr, 10);
        char node[64];
        // The node's path pads both numbers to three digits, so bus 1 and device 12 give
        // "/dev/bus/usb/001/012".
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03lu/%03lu", busnum, devnum);
        struct stat info {};
        // Without a node the device is still listed, with its node fields at their defaults.
        if (stat(node, &info) == 0) {
            device.node = node;
            device.owner = user_name(info.st_uid);
            device.group = group_name(info.st_gid);
            // The mask drops the file type: 020664 for a character device becomes 0664.
            device.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
            device.in_group = std::find(groups.begin(), groups.end(), info.st_gid) != groups.end();
            // Asked of the system and not worked out from mode and group, so it also reflects
            // root's rights and access control lists and can differ from in_group.
            device.accessible = access(node, R_OK | W_OK) == 0;
        }
        for (const std::string& entry : folder_entries(path)) {
            // The folder of a hub also holds the devices behind it. For "1-1" the colon keeps
            // "1-1:1.0", an interface, and leaves out "1-1.2", another device.
            if (entry.rfind(name + ":", 0) != 0) continue;
            char target[PATH_MAX];
            const ssize_t length = readlink((path + entry + "/driver").c_str(), target, sizeof target - 1);
            // An interface with no driver bound has no such link, so readlink fails and the
            // interface adds nothing.
            if (length <= 0) continue;
            const std::string driver(target, static_cast<std::size_t>(length));
            // The link ends in the driver's name: "../../bus/usb/drivers/usbfs" gives "usbfs".
            // Without a slash, npos + 1 wraps to 0 and the whole text is kept.
            const std::string base = driver.substr(driver.find_last_of('/') + 1);
            if (std::find(device.drivers.begin(), device.drivers.end(), base) == device.drivers.end())
                device.drivers.push_back(base);
        }
        found.push_back(std::move(device));
    }
    return found;
}

UserIdentity current_user() {
    UserIdentity user;
    user.name = user_name(geteuid());
    for (const gid_t gid : process_groups()) {
        const std::string name = group_name(gid);
        if (std::find(user.groups.begin(), user.groups.end(), name) == user.groups.end()) user.groups.push_back(name);
    }
    user.administrator = geteuid() == 0;
    return user;
}

std::string installed_udev_rule(const std::string& name) {
    // The order follows udev's precedence: a file in /etc hides one of the same name in the later
    // folders, so the first hit is the one in force.
    for (const char* folder : {"/etc/udev/rules.d/", "/run/udev/rules.d/", "/usr/local/lib/udev/rules.d/",
                               "/usr/lib/udev/rules.d/", "/lib/udev/rules.d/"})
        if (file_exists(folder + name)) return folder + name;
    return {};
}

}  // namespace vsp

// The queue's C face, for programs outside this tree.
extern "C" {
// C linkage gives these two unmangled names, and plain int results let a C program or a foreign
// function interface call them.
VS_PLATFORM_API int vsp_message_fd(void) { return vsp::message_fd(); }
VS_PLATFORM_API int vsp_pump_messages(void) { return static_cast<int>(vsp::pump_messages()); }
}
