/*
 * Gives the rest of the library one view over the records of all loaded satellites, walked by
 * library number and then by record index. Listing, opening, closing and handle selection rest on
 * that walk or repeat its order, and meet in state().current, a pointer into a satellite's own
 * record. Unloading satellites therefore makes that pointer useless, so a rescan remembers the
 * current name, copies the open records, reloads, relinks the copies and looks the name up again.
 * vs_Name_IO reads the list that vs_Query_IO stored last, so a query has to come first.
 */
#include "vsRegistry.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "vsFrame.h"
#include "vsHandles.h"
#include "vsIniFile.h"
#include "vsLibrary.h"
#include "vsLoader.h"
#include "vsMotion.h"
#include "vsLog.h"
#include "vsPlatform.h"
#include "vsSetup.h"
#include "vsState.h"

namespace vs::lib::registry {
namespace {

// What outlives a single call. names_text and names are filled side by side by vs_Query_IO and
// emptied together by reset_names. The pointers in copies are owned here and must each go through
// FreeVSInterface once, in relink_copies or release_copies.
struct Registry {
    std::string names_text;               // each name followed by a TAB
    std::vector<std::string> names;       // the same, by index from 1
    std::vector<VSInterface*> copies;     // library-owned copies of open records
    // Kept here so that the pointer handed to the caller outlives the call; the next successful
    // vs_Name_IO overwrites it.
    std::string name_result;              // text returned by vs_Name_IO
    std::set<std::string> warned;         // names whose replacement was logged
};

// Built on first use. library_attach gets here early through reset_names, so the registry outlives
// the unload steps that still call reset_names and release_copies.
Registry& reg() {
    static Registry r;
    return r;
}


// A device can make up names without end; the WARN lines stay one per name
// for at least this many names.
constexpr std::size_t kWarnedNames = 256;

// Names are compared in this cleaned form throughout, so a name that was listed with replaced
// characters can be passed back to open the same record.
std::string name_of(const VSInterface* record) { return interface_name(record); }

// Calls visit(library number, index, record) for every record in walking
// order until it returns true; returns that record, or null.
template <typename Visit>
VSInterface* walk(Visit visit) {
    // Libraries are numbered from 1, records within a library from 0.
    const std::int32_t libraries = library_count();
    for (std::int32_t n = 1; n <= libraries; ++n) {
        DACLibrary* library = GetLib(n);
        if (!library) continue;
        const std::int32_t count = library->vsCountInterfaces();
        for (std::int32_t j = 0; j < count; ++j) {
            VSInterface* record = library->vsGetInterface(j);
            // Null records are skipped and never reach visit. A visitor that always returns false
            // turns the walk into a plain loop over all records, with null as the result.
            if (record && visit(n, j, record)) return record;
        }
    }
    return nullptr;
}

// Exact match on the cleaned name. When two satellites offer the same name, the one with the lower
// library number is found.
VSInterface* find_by_name(const std::string& name) {
    if (log::on()) log::write(VS_LOG_CALL, "NameToInterface(" + name + ")");
    VSInterface* found = walk([&](std::int32_t, std::int32_t, VSInterface* r) { return name_of(r) == name; });
    if (found) VS_LOG(VS_LOG_VERB, "Found interface " + name + " at address " + core::format_address(found));
    return found;
}

// Takes the first library whose record 0 is not null, whether that record is open or closed; gives
// "" when there is none.
std::string first_interface_name() {
    if (log::on()) log::write(VS_LOG_CALL, "FirstInterfaceName()");
    VSInterface* first = walk([](std::int32_t, std::int32_t j, VSInterface*) { return j == 0; });
    if (!first) return {};
    VS_LOG(VS_LOG_VERB, "First interface is " + name_of(first));
    return name_of(first);
}

// Narrows both slits to the range they share: the smaller maximum and the larger minimum win. With
// in 0.5 to 20 and out 1 to 10, both end as 1 to 10. Equal limits take the else branch and are
// rewritten unchanged, so running this again on each query and open does no harm.
void override_slit_limits(VSInterface* record) {
    if (!settings().SameSlitLimitsOverride) return;
    CalibrationParams& c = record->Calibration;
    const std::string name = name_of(record);
    if (c.MaxInSlit > c.MaxOutSlit) {
        VS_LOG(VS_LOG_VERB, "Overriding MaxInSlitBandwidth for " + name);
        c.MaxInSlit = c.MaxOutSlit;
    } else {
        VS_LOG(VS_LOG_VERB, "Overriding MaxOutSlitBandwidth for " + name);
        c.MaxOutSlit = c.MaxInSlit;
    }
    if (c.MinInSlit < c.MinOutSlit) {
        VS_LOG(VS_LOG_VERB, "Overriding MinInSlitBandwidth for " + name);
        c.MinInSlit = c.MinOutSlit;
    } else {
        VS_LOG(VS_LOG_VERB, "Overriding MinOutSlitBandwidth for " + name);
        c.MinOutSlit = c.MinInSlit;
    }
}

// Has to run before the satellites are unloaded, because the records read here belong to them. The
// copies belong to the registry and carry handle, calibration and switches across the reload.
void copy_open_records() {
    if (log::on()) log::write(VS_LOG_CALL, "CopyOrphanOpenInterfaces()");
    walk([](std::int32_t, std::int32_t, VSInterface* r) {
        if (r->Open) {
            reg().copies.push_back(NewVSInterface(r));
            VS_LOG(VS_LOG_VERB, "Keeping copy of open interface " + name_of(r));
        }
        return false;
    });
}

// Opens a relinked record through its satellite; false, with the record
// closed, when the satellite does not open it.
bool reopen(VSInterface* record) {
    // Starts as a failure, so an exception from IInit ends in the same path as a failure code.
    std::uint32_t result = vs_Err_IO_Start_Failed;
    try {
        result = record->IInit(record->Handle);
    } catch (...) {
        // Not opened, as for a failure code.
    }
    // Both signs are required: a success code from a satellite that leaves Open at 0 does not
    // count as open.
    if (result == vs_No_Error && record->Open) return true;
    record->Open = 0;
    return false;
}

// The rescan's vsTerminate closed every device, so a device handle kept from
// before would be a closed one. A relinked record therefore keeps its handle,
// calibration and switches but not the old DeviceHandle, and is opened again
// through IInit; a record that does not open again stays closed, and its
// satellite answers calls on it as on any closed interface.
void relink_copies() {
    // Pairs each copy with the new records by name, reopens those, then frees every copy, matched
    // or not. A copy whose name no longer turns up is simply dropped.
    if (log::on()) log::write(VS_LOG_CALL, "RelinkOrphanInterfaces()");
    for (VSInterface* copy : reg().copies) {
        walk([copy](std::int32_t, std::int32_t, VSInterface* r) {
            if (name_of(r) != name_of(copy)) return false;
            r->LastActivityTick = copy->LastActivityTick;
            r->ShutGrateWithBothSlits = copy->ShutGrateWithBothSlits;
            r->ParamsReported = copy->ParamsReported;
            // IInit finds the record by handle: one that another record has
            // got meanwhile is left to that record.
            const std::uint32_t handle = copy->Handle;
            // Suppose the copy had handle 5. The first record of its name takes 5 if no other
            // record holds it; a second record of the same name then finds 5 in use and keeps the
            // handle its satellite gave it. This must be settled before reopen, which passes the
            // handle to IInit.
            if (!walk([&](std::int32_t, std::int32_t, VSInterface* o) { return o != r && o->Handle == handle; }))
                r->Handle = handle;
            r->DevicePrivate = copy->DevicePrivate;
            r->Calibration = copy->Calibration;
            copy->Open = 0;
            VS_LOG(VS_LOG_VERB, "Relinking orphan interface " + name_of(r));
            if (reopen(r))
                r->Calibration = copy->Calibration;  // as it was, whatever the start-up read
            else
                VS_LOG(VS_LOG_ERRO, "Relinked interface did not open again: " + name_of(r));
            return false;  // every record of that name, not only the first
        });
    }
    // Each copy is freed and then taken off the list, so no freed pointer stays behind for
    // release_copies to free again.
    while (!reg().copies.empty()) {
        VSInterface* copy = reg().copies.front();
        VS_LOG(VS_LOG_VERB, "Deleting orphan object " + name_of(copy));
        FreeVSInterface(copy);
        reg().copies.erase(reg().copies.begin());
    }
}

// Closes a record as vs_Close_IO does; exceptions are the caller's.
std::uint32_t close_record(VSInterface* record) {
    // A record that is not open is refused before its satellite is called, so a second close does
    // not touch the device.
    if (log::on()) log::write(VS_LOG_CALL, "_Close_IO(" + core::format_address(record) + ")");
    if (!record->Open) {
        VS_LOG(VS_LOG_WARN, "Unopen interface sent to _Close_IO");
        return vs_Err_IO_Not_Initiated;
    }
    if (!record->Name) {
        VS_LOG(VS_LOG_ERRO, "Invalid interface sent to _Close_IO");
        return vs_Err_IO_Not_Initiated;
    }
    VS_LOG(VS_LOG_INFO, "Closing interface " + name_of(record));
    // The closing drives and shutter moves need the device still open, so they come before IClose.
    // If either call throws, the line that clears Open is not reached.
    motion::before_close(record);
    record->IClose();
    record->Open = 0;
    return vs_No_Error;
}

// The first three steps of vs_Query_IO, shared with vs_Count_IO. Returns
// true when the query ends there, with its result in `result`.
bool query_start(std::uint32_t code, const char* buffer, std::uint32_t size, std::uint32_t& result) {
    // Code 88 forces a rescan even when RescanDllsOnQuery is off. A failed rescan ends the query
    // with its error, and a zero size ends it with the result of the setup load. In both cases the
    // name list of the previous query is left as it was.
    frame::call("vs_Query_IO", code, static_cast<const void*>(buffer), size);
    if (code == 88 || settings().RescanDllsOnQuery) {
        result = rescan(true);
        if (result != 0) return true;
    }
    if (size == 0) {
        VS_LOG(VS_LOG_INFO, "Zero buffer size specified; loading setup and exiting without a query.");
        result = load_interface_setup(nullptr);
        return true;
    }
    return false;
}

}  // namespace

// A name without control characters comes back unchanged and takes no part in the warning
// bookkeeping below.
std::string interface_name(const VSInterface* record) {
    if (!record || !record->Name) return {};
    const std::string raw = record->Name;
    std::string name = one_line(raw);
    if (name == raw) return name;
    // The call flag is masked out so that only the severity is compared. While WARN lines are off,
    // the name is not entered in the set, so it still gets its line after the level is raised.
    if ((log::level() & ~VS_LOG_CALL) >= VS_LOG_WARN) {
        std::set<std::string>& warned = reg().warned;
        // Keeps the set from growing without bound. Once it holds 256 names, the next odd name,
        // new or already known, empties it and is logged, so a name can be warned about again
        // after that.
        if (warned.size() >= kWarnedNames) warned.clear();
        if (warned.insert(raw).second)
            log::write(VS_LOG_WARN, "Interface name holds control characters; using " + name);
    }
    return name;
}

// The walk as other units use it, without library number and index.
VSInterface* find_record(const std::function<bool(VSInterface*)>& visit) {
    return walk([&](std::int32_t, std::int32_t, VSInterface* r) { return visit(r); });
}

// name_result is left alone, so text already returned by vs_Name_IO stays readable.
void reset_names() {
    reg().names_text.clear();
    reg().names.clear();
}

// Clearing the list after freeing makes a repeated call harmless.
void release_copies() {
    for (VSInterface* copy : reg().copies) FreeVSInterface(copy);
    reg().copies.clear();
}

// The order matters: remember the name and copy the open records while the old satellites are
// loaded, unload, clear the current pointer, load, relink, and only then search for the current
// record again.
std::uint32_t rescan(bool call_line) {
    if (call_line) frame::call("vs_Reload_Satellites");
    std::string remembered;
    bool have_name = false;
    if (VSInterface* current = frame::require_current()) {
        VS_LOG(VS_LOG_INFO, "Preserving current selected interface name before dll re-scan.");
        // The text is copied because the record itself goes away with its satellite.
        remembered = name_of(current);
        have_name = true;
    }
    copy_open_records();
    Free_DAC_Libraries();
    state().current = nullptr;  // its satellite is gone
    VS_LOG(VS_LOG_INFO, "Requesting satellite dll re-scan.");
    Load_DAC_Libraries();
    // Leaves with no current interface. The copies are kept, so a later rescan that finds
    // satellites can still relink them.
    if (library_count() == 0) {
        VS_LOG(VS_LOG_ERRO, "No valid IO libraries found.");
        VS_LOG(VS_LOG_ERRO, std::string("Searched for ") + vsp::satellite_pattern() + " in: " + searched_folders());
        return vs_Err_No_IO_Library;
    }
    if (settings().RelinkOrphans != 0) {
        VS_LOG(VS_LOG_INFO, "Relinking open intefaces to their respective libraries.");
        relink_copies();
    }
    // If no reloaded record bears the remembered name, the current interface stays null and the
    // rescan still reports success.
    if (have_name) {
        // The first match in each satellite, so a later satellite's wins.
        const std::int32_t libraries = library_count();
        for (std::int32_t n = 1; n <= libraries; ++n) {
            DACLibrary* library = GetLib(n);
            const std::int32_t count = library->vsCountInterfaces();
            for (std::int32_t j = 0; j < count; ++j) {
                VSInterface* record = library->vsGetInterface(j);
                if (record && name_of(record) == remembered) {
                    state().current = record;
                    break;
                }
            }
        }
        // Reopening selected the relinked records in their satellites; the
        // current one is selected again so that calls reach its device.
        if (state().current) state().current->ISelect_Handle(state().current->Handle);
    }
    return vs_No_Error;
}

}  // namespace vs::lib::registry

using namespace vs::lib;
using namespace vs::lib::registry;

extern "C" {

// Stores the names for vs_Name_IO, fills the caller's buffer and reloads the setup. The return
// value is that of the rescan or setup load, not a count of names.
VS_API vs_Result vs_Query_IO(uint32_t code, char* buffer, uint32_t size) {
    std::uint32_t result = 0;
    if (query_start(code, buffer, size, result)) return result;
    reset_names();
    const std::int32_t libraries = library_count();
    for (std::int32_t n = 1; n <= libraries; ++n) {
        DACLibrary* library = GetLib(n);
        if (!library) continue;
        VS_LOG(VS_LOG_INFO, "Query scanning library " + std::to_string(n));
        const std::int32_t count = library->vsCountInterfaces();
        for (std::int32_t j = 0; j < count; ++j) {
            VSInterface* record = library->vsGetInterface(j);
            if (!record) continue;
            VS_LOG(VS_LOG_INFO, "Query scanning library " + std::to_string(n) + " Interface " + std::to_string(j + 1));
            bool list = true;
            if (record->Open) {
                VS_LOG(VS_LOG_INFO, "Query found open interface: " + name_of(record));
                // With ListOpenInterfaces off, an open record is left out of the list, but its
                // slit limits are still adjusted below.
                list = settings().ListOpenInterfaces;
                VS_LOG(VS_LOG_VERB, list ? "Query listing open interface." : "Query ignoring open interface.");
            } else {
                VS_LOG(VS_LOG_INFO, "Query found closed interface: " + name_of(record));
            }
            if (list) {
                // Two records A and B give "A", TAB, "B", TAB here; the last TAB is removed before
                // the text goes to the caller.
                reg().names_text += name_of(record) + "\t";
                reg().names.push_back(name_of(record));
            }
            override_slit_limits(record);
        }
    }
    VS_LOG(VS_LOG_INFO, "Query filling supplied buffer with interface names.");
    // Without names the buffer is not written at all.
    if (buffer && !reg().names_text.empty()) {
        std::string text = vsp::to_caller(reg().names_text);
        text.pop_back();
        // Zero-terminated only when shorter than the buffer.
        std::fill(buffer, buffer + size, '\0');
        // A converted text of 3 bytes fills a buffer of 3 with no terminator, leaves one zero in a
        // buffer of 4, and is cut to 2 bytes in a buffer of 2.
        std::copy_n(text.begin(), std::min<std::size_t>(size, text.size()), buffer);
    }
    VS_LOG(VS_LOG_INFO, "Query requesting an interface setup reload.");
    return load_interface_setup(nullptr);
}

// Adds up what the satellites report, open interfaces included, so the total can be higher than
// the number of names a query lists.
VS_API uint32_t vs_Count_IO(void) {
    frame::call("vs_Count_IO");
    if (settings().CountQuery) {
        std::uint32_t ignored = 0;
        // The zero size makes this end inside query_start: it rescans if the settings ask for it
        // and loads the setup, but builds no name list. Its result is dropped and the count goes
        // ahead.
        query_start(0, nullptr, 0, ignored);
    }
    std::uint32_t total = 0;
    const std::int32_t libraries = library_count();
    for (std::int32_t n = 1; n <= libraries; ++n) {
        DACLibrary* library = GetLib(n);
        const std::int32_t count = library ? library->vsCountInterfaces() : 0;
        // A negative count is skipped, since the conversion to unsigned would turn -1 into
        // 4294967295.
        if (count > 0) total += static_cast<std::uint32_t>(count);
    }
    return total;
}

// Works on the list from the last query, not on the satellites, and counts from 1: with 3 names,
// index 3 reads names[2] and index 4 is refused.
VS_API const char* vs_Name_IO(uint32_t index) {
    frame::call("vs_Name_IO", index);
    const auto& names = reg().names;
    if (names.empty()) {
        VS_LOG(VS_LOG_WARN, "vs_Name_IO found no interface names.");
        return nullptr;
    }
    if (index == 0) {
        VS_LOG(VS_LOG_ERRO, "vs_Name_IO given an invalid index, not zero indexed.");
        return nullptr;
    }
    if (index > names.size()) {
        VS_LOG(VS_LOG_ERRO, "vs_Name_IO given an invalid index.");
        return nullptr;
    }
    if (names[index - 1].empty()) {
        VS_LOG(VS_LOG_ERRO, "vs_Name_IO found an invalid name at that index.");
        return nullptr;
    }
    reg().name_result = vsp::to_caller(names[index - 1]);
    VS_LOG(VS_LOG_VERB, "vs_Name_IO returning " + names[index - 1]);
    return reg().name_result.c_str();
}

// Chooses the name in this order: the first interface when the code is 999, the caller's name,
// DefaultName, the first interface. Every failure return puts the previous current interface back.
VS_API vs_Result vs_Open_IO(uint32_t code, const char* name) {
    frame::call("vs_Open_IO", code, name);
    std::string wanted = vsp::from_caller(name);
    if (code == 999) {
        VS_LOG(VS_LOG_INFO, "vs_Open_IO 999 forcing use first interface in list.");
        wanted = first_interface_name();
    }
    // Code 999 also lands here when there is no first interface name, so DefaultName still gets
    // its turn.
    if (wanted.empty()) {
        VS_LOG(VS_LOG_INFO, "vs_Open_IO called with no Velospec name supplied.");
        if (!settings().DefaultName.empty()) {
            VS_LOG(VS_LOG_INFO, "vs_Open_IO using ini default interface.");
            wanted = settings().DefaultName;
        } else {
            VS_LOG(VS_LOG_INFO, "vs_Open_IO using first available interface");
            wanted = first_interface_name();
        }
    }
    VS_LOG(VS_LOG_INFO, "vs_Open_IO opening " + wanted);
    VSInterface* const previous = state().current;
    VSInterface* record = find_by_name(wanted);
    state().current = record;
    if (!record) {
        VS_LOG(VS_LOG_ERRO, "vs_Open_IO can't get interface from name " + wanted);
        state().current = previous;
        return vs_Err_IO_Init_Failed;
    }
    // With ListOpenInterfaces on, an interface that is already open goes on and runs through IInit
    // again; with it off, the caller gets vs_Err_IO_In_Use.
    if (record->Open) {
        VS_LOG(VS_LOG_WARN, "vs_Open_IO found interface is already open.");
        if (!settings().ListOpenInterfaces) {
            state().current = previous;
            return vs_Err_IO_In_Use;
        }
    }
    VS_LOG(VS_LOG_VERB, "vs_Open_IO cranking starting handle on " + wanted);
    std::uint32_t result;
    try {
        result = record->IInit(record->Handle);
    } catch (...) {
        state().current = previous;
        VS_LOG(VS_LOG_ERRO, "vs_Open_IO exception on calling Interface.IInit");
        return vs_Err_IO_Start_Failed;
    }
    // A satellite's own failure code is passed on unchanged, while an exception is reported as
    // vs_Err_IO_Start_Failed.
    if (result != 0) {
        state().current = previous;
        VS_LOG(VS_LOG_ERRO, "vs_Open_IO interface.init returned not ok.");
        return result;
    }
    if (!record->Open) {
        // A satellite that reports success without opening has failed: the
        // open is refused whatever ListOpenInterfaces says.
        state().current = previous;
        VS_LOG(VS_LOG_ERRO, "vs_Open_IO interface.init failed to report as open");
        return vs_Err_IO_Init_Failed;
    }
    // The slit override comes first, so that calibration values from the interface's section, if
    // that section asks for them, have the last word. The shutters follow once these settings are
    // in place.
    override_slit_limits(record);
    ReadInterfaceSection(nullptr, wanted, record, false);
    motion::after_open();
    VS_LOG(VS_LOG_VERB, "vs_Open_IO interface.init returned ok.");
    return vs_No_Error;
}

// Does not clear state().current: the closed record remains the selected one.
VS_API vs_Result vs_Close_IO(void) {
    frame::call("vs_Close_IO");
    VSInterface* current = frame::require_current();
    if (!current) {
        VS_LOG(VS_LOG_ERRO, "Close interface request on invalid interface.");
        return vs_Err_IO_Not_Initiated;
    }
    VS_LOG(VS_LOG_VERB, "Closing " + name_of(current));
    try {
        return close_record(current);
    } catch (...) {
        VS_LOG(VS_LOG_ERRO, "Exception in vs_Close_IO");
        return vs_No_Error;
    }
}

// Writes through the pointer only on success; on each error the caller's variable keeps its value.
VS_API vs_Result vs_Get_Handle(uint32_t* handle) {
    frame::call("vs_Get_Handle", static_cast<const void*>(handle));
    if (!handle) {
        VS_LOG(VS_LOG_ERRO, "vs_Get_Handle has no return pointer.");
        return vs_Err_Buffer_Exception;
    }
    VSInterface* current = frame::require_current();
    if (!current) {
        VS_LOG(VS_LOG_ERRO, "vs_Get_Handle has no current handle to return.");
        return vs_Err_IO_Not_Initiated;
    }
    // Zero stands for having no handle and is never handed out.
    if (current->Handle == 0) {
        VS_LOG(VS_LOG_ERRO, "vs_Get_Handle current interface has no handle to return.");
        return vs_Err_Invalid_Handle;
    }
    *handle = current->Handle;
    return vs_No_Error;
}

// Takes the first record with this handle without checking that it is open. An unknown handle
// leaves the current interface as it was.
VS_API vs_Result vs_Set_Handle(uint32_t handle) {
    frame::call("vs_Set_Handle", handle);
    VSInterface* record = walk([handle](std::int32_t, std::int32_t, VSInterface* r) { return r->Handle == handle; });
    if (!record) {
        VS_LOG(VS_LOG_ERRO, "vs_Set_Handle thinks that is an invalid handle.");
        return vs_Err_Invalid_Handle;
    }
    state().current = record;
    // The satellite acts on the interface it selected last; without this, a
    // move after switching would reach the previously opened device.
    record->ISelect_Handle(handle);
    VS_LOG(VS_LOG_VERB, "vs_Set_Handle set current " + name_of(record));
    return vs_No_Error;
}

// rescan writes the call line itself, so none is written here.
VS_API vs_Result vs_Reload_Satellites(void) { return rescan(true); }

}
