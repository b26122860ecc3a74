// The one door to the operating system. Nothing outside platform/ includes an
// OS header; everything the modules need from Windows or POSIX is here.
//
// Texts, paths among them, are UTF-8 on both systems; on Windows the layer
// calls the system with UTF-16. Only the library's exports meet a program's
// own 8-bit code page (from_caller, to_caller). All calls are made from one
// thread unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// On POSIX the layer is one shared library per process, so that its queue,
// timers and presenter are shared by every module; on Windows it is linked
// into each module and the system holds the shared state.
#if defined(_WIN32)
#define VS_PLATFORM_API
#else
#define VS_PLATFORM_API __attribute__((visibility("default")))
#endif

namespace vsp {

// --- Names the system quotes -------------------------------------------------

VS_PLATFORM_API const char* module_suffix();      // ".dll" or ".so"
VS_PLATFORM_API const char* satellite_pattern();  // "vsDAC*" + module_suffix()
VS_PLATFORM_API const char* d2xx_library_name();  // "FTD2XX.dll" or "libftd2xx.so"
VS_PLATFORM_API const char* library_file_name();  // "vsLibrary.dll" or "libvsLibrary.so"

// --- Dynamic modules ---------------------------------------------------------

using Module = void*;

// Null on failure; last_error() then holds the system's error number. On
// Windows a bare name is looked for in the program's folder, System32 and
// folders added with AddDllDirectory only, never in the current folder or
// PATH; a path loads that file, whose own imports come from its folder and
// those same folders.
VS_PLATFORM_API Module load_module(const std::string& path);
VS_PLATFORM_API void* module_symbol(Module module, const char* name);
// Also kills every timer whose procedure lies in the module, whether or not
// the system unmaps it: the caller is done with it. (On Windows each module's
// copy of this layer kills its own timers when that module is unloaded.)
VS_PLATFORM_API void free_module(Module module);
// Full path of the module that holds `address` (a function or variable of it).
VS_PLATFORM_API std::string module_path(const void* address);
// The system's last error number (GetLastError, or errno; a failed dlopen
// reports 0 since dlerror has no number).
VS_PLATFORM_API std::uint32_t last_error();

// --- Files and folders -------------------------------------------------------

// Names (not paths) of the entries in `folder` that match `pattern` ('*' and
// '?' wildcards, ASCII case ignored on Windows), in the order the file system
// returns them. `folder` ends in a separator.
VS_PLATFORM_API std::vector<std::string> find_files(const std::string& folder,
                                                    const std::string& pattern);
VS_PLATFORM_API bool file_exists(const std::string& path);  // regular file, not a folder
// std::fopen and std::remove for UTF-8 paths.
VS_PLATFORM_API std::FILE* open_file(const std::string& path, const char* mode);
VS_PLATFORM_API bool remove_file(const std::string& path);
// Whether this process could write a file at `path`, replacing one that is
// there; asked without leaving anything changed.
VS_PLATFORM_API bool file_writable(const std::string& path);
// Moves `from` over `to` in one step, replacing `to`; both in one folder.
VS_PLATFORM_API bool replace_file(const std::string& from, const std::string& to);
VS_PLATFORM_API bool is_separator(char c);                  // '\\', '/' or ':' on Windows; '/' on POSIX
VS_PLATFORM_API char separator();                           // '\\' on Windows, '/' on POSIX
// Everything up to and including the last separator: "C:\\" and "/" stay
// themselves, "a/b/" is its own folder, a bare name has none ("").
inline std::string folder_of(const std::string& path) {
    std::size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) --cut;
    return path.substr(0, cut);
}
// `folder` ending in a separator; "" (no folder) stays "".
inline std::string with_separator(std::string folder) {
    if (!folder.empty() && !is_separator(folder.back())) folder += separator();
    return folder;
}
// Windows directory and system directory. On POSIX: the installation's
// configuration folder, fixed at build time, and its satellite folder:
// "vsLibrary/" beside the installed libraries, else one fixed at build time.
VS_PLATFORM_API std::string windows_directory();
VS_PLATFORM_API std::string system_directory();
// The user's own folder for vsLibrary's log, made if missing, with its
// trailing separator: $XDG_STATE_HOME/vsLibrary/, else
// ~/.local/state/vsLibrary/; %LOCALAPPDATA%\vsLibrary\ on Windows (the
// variable, else the shell's folder). Empty when it cannot be made.
VS_PLATFORM_API std::string user_log_folder();
// True for a folder of the system's installation, which programs never write
// at run time: /usr and everything in it on POSIX; none on Windows.
VS_PLATFORM_API bool system_install_folder(const std::string& folder);
// Full path of the process's executable, not of the module asking.
VS_PLATFORM_API std::string executable_path();

// The folders searched for the settings file "vsLibrary.ini", in order: the
// program's own, the Windows directory, the system directory; each ends in a
// separator. The library reads the first file found; vsctl shows it.
inline std::vector<std::string> settings_folders() {
    return {folder_of(executable_path()), with_separator(windows_directory()), with_separator(system_directory())};
}

// --- Time ----------------------------------------------------------------------

VS_PLATFORM_API std::uint64_t tick_ms();  // monotonic milliseconds
VS_PLATFORM_API std::int64_t perf_counter();
VS_PLATFORM_API std::int64_t perf_frequency();  // counts per second
VS_PLATFORM_API void sleep_ms(std::uint32_t ms);  // 0 yields the processor

// --- Message boxes -------------------------------------------------------------

// Modal box with one OK button and no owner window. On POSIX without a
// presenter, the caption and text go to standard error.
VS_PLATFORM_API void message_box(const char* text, const char* caption);
using MessageBoxPresenter = void (*)(const char* text, const char* caption);
// A host program routes boxes to its own dialogs; null restores the default.
// Returns the previous presenter. A host may instead export a function
// "vsMessageBoxPresenter" of this type (with C linkage, in its dynamic symbol
// table on Linux): it then also gets the boxes shown while the library loads,
// before main, and on Windows those of every module's copy of this layer.
VS_PLATFORM_API MessageBoxPresenter set_message_box_presenter(MessageBoxPresenter presenter);

// --- Window-less timers and the message queue ----------------------------------

using TimerProc = void (*)(std::uintptr_t timer_id);
// The callback runs on the creating thread, only while that thread processes
// its messages (pump_messages, or a Windows message loop). 0 on failure.
VS_PLATFORM_API std::uintptr_t set_timer(std::uint32_t interval_ms, TimerProc proc);
VS_PLATFORM_API bool kill_timer(std::uintptr_t timer_id);
// Runs the due timers of the calling thread, then returns how many ran (on
// Windows: how many timer messages it dispatched). A late timer runs once.
VS_PLATFORM_API std::size_t pump_messages();
// POSIX: a descriptor that becomes readable when a timer of the calling thread
// is due, for a GUI event loop to watch; -1 on Windows.
VS_PLATFORM_API int message_fd();

// --- Other programs ------------------------------------------------------------

// Sends a message to the top-level window with this title. False when there is
// none (always on POSIX, where the helper program does not exist).
VS_PLATFORM_API bool notify_window(const char* title, std::uint32_t message,
                                   std::uintptr_t wparam, std::intptr_t lparam);
enum class ThreadPriority { Normal, TimeCritical };
VS_PLATFORM_API bool set_thread_priority(ThreadPriority priority);
// Opens a document with the desktop's default application.
VS_PLATFORM_API bool open_document(const std::string& path);
// Runs a program with these arguments (no shell), waits for it and returns
// its exit code; -1 when it cannot be started.
VS_PLATFORM_API int run_process(const std::string& program, const std::vector<std::string>& arguments);
// Whether standard output (stream 1) or standard error (2) is a terminal (a
// console on Windows) rather than a file or a pipe.
VS_PLATFORM_API bool is_terminal(int stream);

// --- Programs --------------------------------------------------------------------

// A program's arguments in UTF-8, whatever its code page (on Windows taken
// from the UTF-16 command line); argv as given on POSIX.
VS_PLATFORM_API std::vector<std::string> program_arguments(int argc, char** argv);
// First thing in a program's main. On Windows: DLLs loaded by bare name
// come from the program's folder and System32 only, never the current
// folder or PATH; a console shows the program's UTF-8 output. Nothing on
// POSIX.
VS_PLATFORM_API void prepare_program();

// --- Text ----------------------------------------------------------------------

// The decimal separator of the user's regional settings.
VS_PLATFORM_API char decimal_separator();
// UTF-16 to UTF-8 and back.
VS_PLATFORM_API std::string narrow(const std::u16string& text);
VS_PLATFORM_API std::u16string widen(const std::string& text);

// The 8-bit texts of the library's exports, in and out. On Windows they are
// in the calling process's ANSI code page (GetACP: UTF-8 for a program whose
// manifest asks for it, as ours do); UTF-8 on POSIX, where both are copies.
VS_PLATFORM_API std::string from_caller(const char* text);  // null gives ""
// Each character the code page cannot hold becomes '?' (no look-alike
// letters).
VS_PLATFORM_API std::string to_caller(const std::string& text);
// As to_caller, but a path with such a character comes back in its short
// (8.3) form where the volume keeps short names and that form fits, which
// opens the same file; else with the '?'s.
VS_PLATFORM_API std::string to_caller_path(const std::string& path);


// --- Diagnosis -------------------------------------------------------------------

// A USB device as the system shows it, for telling why a program cannot open
// it. Linux only: elsewhere none are listed.
struct UsbDevice {
    std::string location;  // "1-1": bus and port path
    std::string node;      // "/dev/bus/usb/001/002"; "" when the system has none
    std::string owner;     // of the node: user and group names, else their numbers
    std::string group;
    std::uint32_t mode = 0;         // the node's permission bits
    bool in_group = false;          // the process belongs to the node's group
    bool accessible = false;        // the process may read and write the node
    std::vector<std::string> drivers;  // kernel drivers bound to its interfaces
};
VS_PLATFORM_API std::vector<UsbDevice> usb_devices(std::uint16_t vendor, std::uint16_t product);

struct UserIdentity {
    std::string name;
    std::vector<std::string> groups;
    bool administrator = false;  // root, which every permission check lets through
};
VS_PLATFORM_API UserIdentity current_user();

// Full path of the udev rules file `name` where udev reads it, the first of
// its folders that holds one; "" when none does, and always on Windows.
VS_PLATFORM_API std::string installed_udev_rule(const std::string& name);

}  // namespace vsp
