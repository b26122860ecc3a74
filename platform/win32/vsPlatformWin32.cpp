// Windows half of the platform layer.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "vsPlatform.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace vsp {

namespace {

// Every 8-bit text inside the tree is UTF-8; Win32 is called with UTF-16.
std::wstring to_wide(const char* text, std::size_t length, UINT code_page = CP_UTF8) {
  if (length == 0) return {};
  const int size = static_cast<int>(length);
  const int count = MultiByteToWideChar(code_page, 0, text, size, nullptr, 0);
  if (count <= 0) return {};
  std::wstring result(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(code_page, 0, text, size, result.data(), count);
  return result;
}

std::wstring to_wide(const std::string& text) { return to_wide(text.data(), text.size()); }

std::string from_wide(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int size = static_cast<int>(length);
  const int count = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string result(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, result.data(), count, nullptr, nullptr);
  return result;
}

std::string from_wide(const std::wstring& text) { return from_wide(text.data(), text.size()); }

// To the process's ANSI code page, without best-fit look-alikes (a path must
// not turn into another file's); '?' for what the code page cannot hold.
// `lossy` tells whether that happened.
std::string to_ansi(const std::wstring& text, bool& lossy) {
  lossy = false;
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  int count = WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, "?", &used_default);
  if (count <= 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    // Code pages such as the ISO-2022 ones take neither flag nor default.
    flags = 0;
    count = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  }
  if (count <= 0) return {};
  std::string result(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, flags, text.data(), size, result.data(), count, flags ? "?" : nullptr,
                      flags ? &used_default : nullptr);
  lossy = used_default != FALSE;
  return result;
}

bool ansi_is_utf8() { return GetACP() == CP_UTF8; }

// Fills a buffer through a getter with the common contract: the length on
// success, the needed size (with the terminator) when too small, 0 on failure.
template <typename Getter>
std::wstring wide_buffer(Getter getter) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = getter(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(length, L'\0');
  }
}

std::string system_folder(UINT(WINAPI* getter)(LPWSTR, UINT)) {
  return from_wide(wide_buffer([getter](wchar_t* b, DWORD n) { return static_cast<DWORD>(getter(b, n)); }));
}

std::string module_file_name(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(module, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return from_wide(buffer.data(), length);
    // Truncated: try again with more room.
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

std::atomic<MessageBoxPresenter> g_presenter{nullptr};

struct TimerTable {
  std::mutex lock;
  std::map<UINT_PTR, TimerProc> procs;
};

// Never destroyed: a module may kill its timers from its own unload code,
// after the hook below has run.
TimerTable& timer_table() {
  static TimerTable* const table = new TimerTable;
  return *table;
}

// The system calls a timer's procedure, this module's trampoline, wherever it
// is: the timers set through this module's copy of the layer go when the
// module leaves the process, with or without its owner's help.
struct KillTimersAtUnload {
  KillTimersAtUnload() = default;
  KillTimersAtUnload(const KillTimersAtUnload&) = delete;
  KillTimersAtUnload& operator=(const KillTimersAtUnload&) = delete;
  ~KillTimersAtUnload() {
    TimerTable& table = timer_table();
    std::lock_guard<std::mutex> lock(table.lock);
    for (const auto& [id, proc] : table.procs) KillTimer(nullptr, id);
    table.procs.clear();
  }
};

void kill_timers_at_unload() { static KillTimersAtUnload hook; }

void CALLBACK timer_trampoline(HWND, UINT, UINT_PTR id, DWORD) {
  TimerProc proc = nullptr;
  {
    TimerTable& table = timer_table();
    std::lock_guard<std::mutex> lock(table.lock);
    const auto it = table.procs.find(id);
    if (it != table.procs.end()) proc = it->second;
  }
  if (proc != nullptr) proc(id);
}

}  // namespace

// --- Names -------------------------------------------------------------------

const char* module_suffix() { return ".dll"; }
const char* satellite_pattern() { return "vsDAC*.dll"; }
const char* d2xx_library_name() { return "FTD2XX.dll"; }
const char* library_file_name() { return "vsLibrary.dll"; }

// --- Dynamic modules -----------------------------------------------------------

Module load_module(const std::string& path) {
  const std::wstring wide = to_wide(path);
  if (wide.find_first_of(L"\\/:") == std::wstring::npos) {
    // A bare name: the program's folder, System32 and folders added on
    // purpose; never the current folder or PATH.
    return static_cast<Module>(LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  }
  // A path: that file, whose own imports come from its folder and the safe
  // folders. The flag wants a full path.
  const std::wstring full = wide_buffer([&wide](wchar_t* b, DWORD n) { return GetFullPathNameW(wide.c_str(), n, b, nullptr); });
  if (full.empty()) return nullptr;
  return static_cast<Module>(
      LoadLibraryExW(full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
}

void* module_symbol(Module module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  const FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
  return reinterpret_cast<void*>(proc);
}

void free_module(Module module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

std::string module_path(const void* address) {
  if (address == nullptr) return {};
  HMODULE module = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module)) return {};
  return module_file_name(module);
}

std::uint32_t last_error() { return GetLastError(); }

// --- Files and folders -----------------------------------------------------------

std::vector<std::string> find_files(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  const std::wstring query = to_wide(folder + pattern);
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(query.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(from_wide(data.cFileName, wcslen(data.cFileName)));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

bool file_exists(const std::string& path) {
  const std::wstring wide = to_wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool file_writable(const std::string& path) {
  const std::wstring wide = to_wide(path);
  const bool exists = file_exists(path);
  // A new file is tried for real and goes again when its handle closes.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, exists ? OPEN_EXISTING : CREATE_NEW,
                                  exists ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool replace_file(const std::string& from, const std::string& to) {
  const std::wstring source = to_wide(from);
  const std::wstring target = to_wide(to);
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool is_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

char separator() { return '\\'; }

std::FILE* open_file(const std::string& path, const char* mode) {
  const std::wstring wide = to_wide(path);
  const std::wstring wide_mode = to_wide(std::string(mode));
  if (wide.empty()) return nullptr;
  return _wfopen(wide.c_str(), wide_mode.c_str());
}

bool remove_file(const std::string& path) {
  const std::wstring wide = to_wide(path);
  return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
}

std::string windows_directory() { return system_folder(GetWindowsDirectoryW); }

std::string system_directory() { return system_folder(GetSystemDirectoryW); }

std::string user_log_folder() {
  // %LOCALAPPDATA% as the user's environment gives it, else the shell's.
  std::wstring base = wide_buffer([](wchar_t* b, DWORD n) { return GetEnvironmentVariableW(L"LOCALAPPDATA", b, n); });
  if (base.empty()) {
    wchar_t shell[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, shell) != S_OK)
      return {};
    base = shell;
  }
  const std::wstring folder = base + L"\\vsLibrary";
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
  return from_wide(folder) + "\\";
}

bool system_install_folder(const std::string&) { return false; }

std::string executable_path() { return module_file_name(nullptr); }

// --- Time --------------------------------------------------------------------------

std::uint64_t tick_ms() { return GetTickCount64(); }

std::int64_t perf_counter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

std::int64_t perf_frequency() {
  LARGE_INTEGER value;
  QueryPerformanceFrequency(&value);
  return value.QuadPart;
}

void sleep_ms(std::uint32_t ms) { Sleep(ms); }

// --- Message boxes -------------------------------------------------------------------

void message_box(const char* text, const char* caption) {
  MessageBoxPresenter presenter = g_presenter.load();
  if (presenter == nullptr) {
    // Each module has its own copy of this layer: a host program reaches them
    // all, even before its main runs, by exporting its presenter.
    const FARPROC exported = GetProcAddress(GetModuleHandleW(nullptr), "vsMessageBoxPresenter");
    presenter = reinterpret_cast<MessageBoxPresenter>(reinterpret_cast<void*>(exported));
  }
  if (presenter != nullptr) {
    presenter(text, caption);
    return;
  }
  const std::wstring wide_text = to_wide(std::string(text ? text : ""));
  const std::wstring wide_caption = to_wide(std::string(caption ? caption : ""));
  MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_OK);
}

MessageBoxPresenter set_message_box_presenter(MessageBoxPresenter presenter) {
  return g_presenter.exchange(presenter);
}

// --- Timers and the message queue -----------------------------------------------------

std::uintptr_t set_timer(std::uint32_t interval_ms, TimerProc proc) {
  if (proc == nullptr) return 0;
  kill_timers_at_unload();
  TimerTable& table = timer_table();
  std::lock_guard<std::mutex> lock(table.lock);
  const UINT_PTR id = SetTimer(nullptr, 0, interval_ms, timer_trampoline);
  if (id != 0) table.procs[id] = proc;
  return id;
}

bool kill_timer(std::uintptr_t timer_id) {
  TimerTable& table = timer_table();
  std::lock_guard<std::mutex> lock(table.lock);
  // Only timers of this module's copy: another module's id is not ours to kill.
  if (table.procs.count(timer_id) == 0 || KillTimer(nullptr, timer_id) == 0) return false;
  table.procs.erase(timer_id);
  return true;
}

std::size_t pump_messages() {
  std::size_t timers = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave the quit request for the host's own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_TIMER) ++timers;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return timers;
}

int message_fd() { return -1; }

// --- Other programs ----------------------------------------------------------------------

bool notify_window(const char* title, std::uint32_t message, std::uintptr_t wparam,
                   std::intptr_t lparam) {
  const std::wstring wide = to_wide(std::string(title ? title : ""));
  const HWND window = FindWindowW(nullptr, wide.c_str());
  if (window == nullptr) return false;
  SendMessageA(window, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
  return true;
}

bool set_thread_priority(ThreadPriority priority) {
  const int level =
      priority == ThreadPriority::TimeCritical ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_NORMAL;
  return SetThreadPriority(GetCurrentThread(), level) != 0;
}

bool open_document(const std::string& path) {
  const std::wstring wide = to_wide(path);
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

namespace {

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quote.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

int run_process(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line;
  append_argument(line, to_wide(program));
  for (const std::string& argument : arguments) append_argument(line, to_wide(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hProcess);
  return known ? static_cast<int>(code) : -1;
}

bool is_terminal(int stream) {
  if (stream != 1 && stream != 2) return false;
  // A console has a mode; a file, a pipe or NUL has none.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), &mode) != 0;
}

// --- Text -----------------------------------------------------------------------------------

char decimal_separator() {
  char buffer[8] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof(buffer)) <= 0 ||
      buffer[0] == '\0') {
    return '.';
  }
  return buffer[0];
}

std::string narrow(const std::u16string& text) {
  const std::wstring wide(text.begin(), text.end());
  return from_wide(wide);
}

std::u16string widen(const std::string& text) {
  const std::wstring wide = to_wide(text);
  return std::u16string(wide.begin(), wide.end());
}

std::string from_caller(const char* text) {
  if (text == nullptr) return {};
  if (ansi_is_utf8()) return text;
  return from_wide(to_wide(text, std::strlen(text), CP_ACP));
}

std::string to_caller(const std::string& text) {
  if (ansi_is_utf8()) return text;
  bool lossy = false;
  return to_ansi(to_wide(text), lossy);
}

std::string to_caller_path(const std::string& path) {
  if (ansi_is_utf8()) return path;
  const std::wstring wide = to_wide(path);
  bool lossy = false;
  std::string result = to_ansi(wide, lossy);
  if (!lossy) return result;
  // The short (8.3) name of each folder and file that exists, for the rest
  // of the path its own name: a file yet to be made in a folder that exists.
  std::size_t cut = wide.size();
  while (cut > 0) {
    const std::wstring head = wide.substr(0, cut);
    const std::wstring shortened =
        wide_buffer([&head](wchar_t* b, DWORD n) { return GetShortPathNameW(head.c_str(), b, n); });
    if (!shortened.empty()) {
      bool still_lossy = false;
      std::string candidate = to_ansi(shortened + wide.substr(cut), still_lossy);
      if (!still_lossy) return candidate;
      break;
    }
    cut = wide.find_last_of(L"\\/", cut - 1);
    if (cut == std::wstring::npos) break;
  }
  return result;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr || count != argc) {
    // Not this process's own command line: take what the runtime gave.
    if (wide != nullptr) LocalFree(wide);
    for (int i = 0; i < argc; ++i) arguments.push_back(from_caller(argv[i]));
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(from_wide(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return arguments;
}

void prepare_program() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // Also out of the search of plain LoadLibrary calls made by system code.
  SetDllDirectoryW(L"");
  SetConsoleOutputCP(CP_UTF8);
}


// --- Diagnosis -------------------------------------------------------------------------------

std::vector<UsbDevice> usb_devices(std::uint16_t, std::uint16_t) { return {}; }

UserIdentity current_user() {
  UserIdentity user;
  wchar_t name[257] = {};
  DWORD size = static_cast<DWORD>(std::size(name));
  if (GetUserNameW(name, &size)) user.name = from_wide(name, wcslen(name));
  return user;
}

std::string installed_udev_rule(const std::string&) { return {}; }

}  // namespace vsp
