/*
 * Finds satellite modules, binds their entry points, starts them and keeps the working ones in one
 * process-wide list. A scan runs from Load_DAC_Libraries through search, once per folder, to
 * Load_DAC_Library, which adds a library only after its checks have passed and otherwise leaves
 * the list as it was. The findings of a scan are gathered per folder beside that list. The
 * remaining functions walk or index the list in load order, and Free_DAC_Libraries empties it from
 * the front.
 */
#include "vsLoader.h"

#include <list>
#include <memory>
#include <vector>

#include "vsFrame.h"
#include "vsHandles.h"
#include "vsIniFile.h"
#include "vsLibrary.h"
#include "vsLog.h"

namespace vs::lib {
namespace {

// Each record sits behind its own pointer, so a pointer from GetLib stays valid while other
// libraries are added or removed, until its own library is freed.
std::list<std::unique_ptr<DACLibrary>>& libraries() {
    static std::list<std::unique_ptr<DACLibrary>> list;
    return list;
}

std::vector<ScannedFolder>& searched() {
    static std::vector<ScannedFolder> folders;
    return folders;
}

// A finding line holds no TAB or line end but its own.
void note(const std::string& verdict, const std::string& file, const std::string& reason = {}) {
    // Writes to the folder pushed last, so search must have pushed one first; back() on an empty
    // vector is undefined.
    std::string& findings = searched().back().Findings;
    findings += verdict + '\t' + one_line(file);
    if (!reason.empty()) findings += '\t' + one_line(reason);
    findings += '\n';
}

// Changes ASCII letters only, so the bytes of UTF-8 sequences pass through whatever the locale is.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string text) {
    for (char& c : text) c = lower(c);
    return text;
}

bool same_ignoring_case(const std::string& a, const std::string& b) { return lowered(a) == lowered(b); }

// Relies on folder_of giving the leading part of the path with its separator; cutting off that
// length leaves the bare name.
std::string file_name(const std::string& path) { return path.substr(vsp::folder_of(path).size()); }

// A failed satellite is reported by its line and, for most failures, a box.
void report(const std::string& text, const char* caption) {
    VS_LOG(VS_LOG_ERRO, text);
    if (caption) vsp::message_box(text.c_str(), caption);
}

constexpr const char* kBoxCaption = "vsLibrary Error.";

// Unloading inside a handler would leave the satellite's exception to be
// destroyed by code that is gone; decide in the handler, act after it.
template <typename Call>
bool throws(Call&& call) {
    try {
        call();
    } catch (...) {
        return true;
    }
    return false;
}

template <typename Entry>
Entry bind(vsp::Module module, const char* name, const char* logged_name) {
    // A null address is logged and returned like any other; Load_DAC_Library decides afterwards
    // which entries it cannot do without.
    void* address = vsp::module_symbol(module, name);
    if (log::on())
        log::write(VS_LOG_VERB, std::string("Library ") + logged_name + " hook retrieved " +
                                    core::format_address(address));
    return reinterpret_cast<Entry>(address);
}

void search(const std::string& folder) {
    const std::string pattern = vsp::satellite_pattern();
    // Recorded before the first file is looked at, so a folder without candidates still counts as
    // searched.
    searched().push_back({folder, {}});
    VS_LOG(VS_LOG_VERB, "Searching " + folder + " for " + pattern);
    for (const std::string& name : vsp::find_files(folder, pattern)) {
        const std::string full = folder + name;
        const DACLibrary* duplicate = nullptr;
        const DACLibrary* loaded = nullptr;
        for (const auto& library : libraries()) {
            // The loop runs to the end because the same path outranks the same name elsewhere.
            // With A\vsDAC1.dll loaded, finding B\vsDAC1.dll sets `duplicate`, while finding
            // A\vsDAC1.dll again sets `loaded`.
            if (same_ignoring_case(library->Path, full))
                loaded = library.get();
            else if (same_ignoring_case(file_name(library->Path), name) && !duplicate)
                duplicate = library.get();
        }
        if (duplicate && !loaded) {
            std::string text = "Velospec library has already loaded: \r\n  " + lowered(duplicate->Path);
            VS_LOG(VS_LOG_WARN, text);
            text += "\r\nso it is ignoring the duplicate it found at: \r\n  " + full;
            report(text, kBoxCaption);
            note("refused", name, "duplicate of " + duplicate->Path);
            continue;
        }
        VS_LOG(VS_LOG_INFO, "Found Library: " + full);
        if (loaded) {
            VS_LOG(VS_LOG_INFO, "Library " + full + " is already in address space.");
            note("refused", name, "already loaded");
            continue;
        }
        std::string refusal;
        if (Load_DAC_Library(full, &refusal))
            note("loaded", name);
        else
            note("refused", name, refusal);
    }
}

}  // namespace

LoaderSettings& loader_settings() {
    static LoaderSettings settings;
    return settings;
}

bool Load_DAC_Library(const std::string& full, std::string* refusal) {
    // Each failing return goes through here, so a caller that passed a string gets the reason;
    // null means none is wanted.
    auto refuse = [refusal](const std::string& reason) {
        if (refusal) *refusal = reason;
        return false;
    };
    if (!vsp::file_exists(full)) {
        report("Can't find requested library " + full, nullptr);
        return refuse("not found");
    }
    VS_LOG(VS_LOG_INFO, "Loading Library: " + full);
    vsp::Module module = vsp::load_module(full);
    if (!module) {
        // Fetched at once, before building texts or logging can make system calls that replace the
        // error code.
        const std::uint32_t error = vsp::last_error();
        report("System error code:" + std::to_string(error) + " on LoadLibrary for " + full,
               (std::string(vsp::library_file_name()) + " Error").c_str());
        return refuse("the system cannot load it (error " + std::to_string(error) + ")");
    }
    VS_LOG(VS_LOG_INFO, "Library now in address space, linking calls.");
    auto library = std::make_unique<DACLibrary>();
    library->Path = full;
    library->Module = module;
    library->vsInitiate = bind<VS_vsInitiate>(module, "vsInitiate", "vsInitiate");
    library->vsTerminate = bind<VS_vsTerminate>(module, "vsTerminate", "vsTerminate");
    library->vsQueryInterfaces = bind<VS_vsQueryInterfaces>(module, "vsQueryInterfaces", "vsQueryInterfaces");
    library->vsCountInterfaces = bind<VS_vsCountInterfaces>(module, "vsCountInterfaces", "vsCountInterfaces");
    library->vsGetInterface = bind<VS_vsGetInterface>(module, "vsGetInterface", "vsGetInterfaces");
    library->vsSetDebug = bind<VS_vsSetDebug>(module, "vsSetDebug", "vsSetDebug");
    // A later addition to the contract: looked up without a log line of its own.
    library->vsGetFirmwareVersion =
        reinterpret_cast<VS_vsGetFirmwareVersion>(vsp::module_symbol(module, "vsGetFirmwareVersion"));

    // A satellite that fails is unloaded again without vsTerminate.
    auto fail = [&](const std::string& text, const char* caption, const std::string& reason) {
        // The record does not unload its module by itself, so the handle has to be released before
        // the record is dropped.
        vsp::free_module(module);
        report(text, caption);
        return refuse(reason);
    };
    // The two optional entries are not required here; their uses test for null instead.
    if (!library->vsInitiate || !library->vsTerminate || !library->vsQueryInterfaces ||
        !library->vsCountInterfaces || !library->vsGetInterface)
        return fail("Library interface load failed:\r\n" + full, kBoxCaption, "lacks a satellite entry point");

    // The sink is handed over before vsInitiate, so lines from the satellite's start can reach the
    // log. A library loaded while logging is off gets its sink later, through set_satellite_debug.
    if (log::on() && library->vsSetDebug && throws([&] { library->vsSetDebug(&log::satellite_sink); }))
        return fail(full + " set debug exception", nullptr, "vsSetDebug failed");
    VS_LOG(VS_LOG_INFO, full + " calls linked; initiating.");
    if (throws([&] { library->vsInitiate(); }))
        return fail(full + " initiate interface exception", kBoxCaption, "vsInitiate failed");
    VS_LOG(VS_LOG_INFO, full + " calls linked; querying interfaces.");
    std::uint32_t query = 0;
    if (throws([&] { query = library->vsQueryInterfaces(); }))
        return fail(full + " query interface exception", kBoxCaption, "vsQueryInterfaces failed");
    // Zero is success; a value such as 3 ends up in the reason as "vsQueryInterfaces returned 3".
    if (query != 0)
        return fail("Query Interface failed:\r\n" + full, kBoxCaption,
                    "vsQueryInterfaces returned " + std::to_string(query));
    std::int32_t count = 0;
    if (throws([&] { count = library->vsCountInterfaces(); }))
        return fail(full + " query interface exception", kBoxCaption, "vsCountInterfaces failed");
    VS_LOG(VS_LOG_INFO, full + " offering " + std::to_string(count) + " interfaces.");
    library->Linked = true;
    // Joining the list is the last step, so GetLib and the loops over the list do not meet a
    // library that is only half started.
    libraries().push_back(std::move(library));
    return true;
}

void Load_DAC_Libraries() {
    if (log::on()) log::write(VS_LOG_CALL, "Load_DAC_Libraries()");
    LoaderSettings& settings = loader_settings();
    // Findings describe the latest scan only. Libraries from earlier scans stay loaded and, when
    // met again, are noted as "already loaded".
    searched().clear();
    settings.LibPath = vsp::folder_of(settings.LibPath);
    if (!settings.LibPath.empty()) search(settings.LibPath);
    if (!settings.LibScan) {
        VS_LOG(VS_LOG_VERB, "Library scanning switched off, exiting");
        return;
    }
    VS_LOG(VS_LOG_VERB, "Library scanning switched on, scanning");
    const std::string program = vsp::folder_of(vsp::executable_path());
    // Searching one folder twice would note each of its libraries a second time as refused.
    if (!same_ignoring_case(program, settings.LibPath)) search(program);
    // A folder the system cannot name is left out, rather than searched as the root.
    for (const std::string& folder : {vsp::windows_directory(), vsp::system_directory()})
        if (!folder.empty()) search(vsp::with_separator(folder));
}

void Free_DAC_Libraries() {
    if (log::on()) log::write(VS_LOG_CALL, "Free_DAC_Libraries()");
    auto& list = libraries();
    while (!list.empty()) {
        // The record leaves the list before vsTerminate runs, so nothing called from there can
        // find it in the list any more.
        std::unique_ptr<DACLibrary> library = std::move(list.front());
        list.pop_front();
        const bool threw = throws([&] { library->vsTerminate(); });
        vsp::free_module(library->Module);
        if (threw) {
            // The rest of the list is abandoned, as a damaged list would be.
            VS_LOG(VS_LOG_ERRO, "Corrupt library list found in Free_DAC_Libraries()");
            list.clear();
            return;
        }
    }
}

std::string searched_folders() {
    std::string text;
    for (const ScannedFolder& folder : searched()) text += (text.empty() ? "" : ", ") + folder.Path;
    return text.empty() ? "no folder" : text;
}

const std::vector<ScannedFolder>& scanned_folders() { return searched(); }

std::int32_t library_count() { return static_cast<std::int32_t>(libraries().size()); }

DACLibrary* GetLib(std::int32_t number) {
    // With two libraries, 1 and 2 are accepted and 2 moves the iterator one step; 0 and 3 give
    // null.
    if (number < 1 || number > library_count()) {
        VS_LOG(VS_LOG_ERRO, "Invalid library index sent to GetLib()");
        return nullptr;
    }
    auto it = libraries().begin();
    std::advance(it, number - 1);
    return it->get();
}

void set_satellite_debug(DebugSink sink) {
    for (const auto& library : libraries())
        if (library->vsSetDebug) library->vsSetDebug(sink);
}

std::string firmware_version(const VSInterface* record) {
    if (!record) return {};
    std::string version;
    for (const auto& library : libraries()) {
        if (!library->vsGetFirmwareVersion) continue;
        bool holds = false;
        // The record is matched by address against what each library hands out. The whole search
        // calls satellite code, so it runs inside throws.
        const bool threw = throws([&] {
            const std::int32_t count = library->vsCountInterfaces();
            for (std::int32_t j = 0; j < count && !holds; ++j) holds = library->vsGetInterface(j) == record;
            // Leaves only the lambda; the outer loop goes on to the next library.
            if (!holds) return;
            const char* text = library->vsGetFirmwareVersion(record->Handle);
            version = text ? one_line(text) : std::string();
        });
        // An exception ends the search with an empty answer; later libraries are not asked.
        if (threw) return {};
        if (holds) return version;
    }
    return {};
}

}  // namespace vs::lib

extern "C" {

VS_API vs_Result vs_Set_Lib_Path(const char* path) {
    using namespace vs::lib;
    frame::call("vs_Set_Lib_Path", path);
    const std::string given = vsp::from_caller(path);
    // Cleared first, so a path that does not exist leaves no extra search folder rather than the
    // previous one.
    loader_settings().LibPath.clear();
    if (vsp::file_exists(given))
        loader_settings().LibPath = vsp::folder_of(given);
    else
        VS_LOG(VS_LOG_ERRO, given + " cannot be found");
    return vs_No_Error;
}

VS_API vs_Result vs_Set_Lib_Scan(uint32_t flag) {
    using namespace vs::lib;
    frame::call("vs_Set_Lib_Scan", frame::Flag{flag});
    loader_settings().LibScan = flag != 0;
    return vs_No_Error;
}

}
