/* vsLibrary: control library for Velospec scanning monochromators.
 *
 * Naming: every export is vs_ (vsx_ for this library's extensions, at the
 * end) followed by capitalised words joined by underscores. Every export that reports an outcome returns a vs_Result
 * (see vsResultCodes.h); 0 is success. Out-values are written only on
 * success; a null out-pointer gives vs_Err_Nil_Return_Pointer.
 *
 * Units: wavelengths and bandwidths in nm, slit widths in micrometres, drive
 * voltages in volts. Flags passed in are nonzero for true; flags passed out
 * are exactly 0 or 1.
 *
 * Texts returned are owned by the library (never free them) and stay valid
 * until the next call of the same export.
 *
 * Text encoding: on Linux every text is UTF-8. On Windows the 8-bit texts
 * passed in and returned (names, paths, messages, the debug callback's
 * lines) are in the calling process's ANSI code page (GetACP), which is
 * UTF-8 in a program whose manifest sets activeCodePage to UTF-8. A
 * character that code page cannot hold is returned as '?' (never as a
 * look-alike letter); a path with such a character (vs_Library_Path_Str,
 * vsx_Scan_Folder, vsx_Library_File, vsx_Settings_File, vsx_Log_File) is
 * returned in its short (8.3) form instead where that form exists and fits
 * the code page, which names the same file. The log file and vsLibrary.ini are UTF-8.
 *
 * Threads: call the library from one thread, the one that loaded it.
 *
 * Debugging: vs_Set_Debug_Level(4, 1) writes every call and detail to
 * "vsLibrary.txt" beside the program; vs_Install_Debug_Callback receives the
 * same lines.
 */
#ifndef VS_LIBRARY_H
#define VS_LIBRARY_H

#include <stdint.h>

#include "vsResultCodes.h"

#if defined(_WIN32)
#  if defined(VS_LIBRARY_BUILDING)
#    define VS_API __declspec(dllexport)
#  else
#    define VS_API __declspec(dllimport)
#  endif
#else
#  define VS_API __attribute__((visibility("default")))
#endif

#if defined(_WIN32)
#include <stddef.h> /* wchar_t, in C */
typedef wchar_t vs_WideChar;
#elif defined(__cplusplus)
typedef char16_t vs_WideChar;
#else
typedef uint_least16_t vs_WideChar;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's fixed ranges, whatever an interface's limits: any
 * wavelength the conversions take, in nm, and the grating line densities
 * vs_Set_Grating_Lines accepts, in lines per mm. */
#define VS_MIN_WAVELENGTH 10.0
#define VS_MAX_WAVELENGTH 10000.0
#define VS_MIN_GRATING_LINES 100
#define VS_MAX_GRATING_LINES 10000

/* Receives every log line that is written: level, then the whole line. */
typedef void (*DebugCallback)(uint32_t level, const char *text);

/* Version and path. None of these logs anything. */
/* The same as VS_LIBRARY_VERSION_NUMBER and VS_LIBRARY_VERSION of vsVersion.h
 * for the library built with that header. */
VS_API double vs_Library_Version(void);
VS_API const char *vs_Library_Version_Str(void);
VS_API const char *vs_Library_Path_Str(void);     /* path of the program's executable */

/* Messages of result codes; any code gives a text. The two share storage:
 * a call of either replaces the text of both. */
VS_API const vs_WideChar *vs_Wide_Error_String(vs_Result code);
VS_API const char *vs_Char_Error_String(vs_Result code);

/* Logging. level: highest level written (1 errors .. 4 verbose), 0 = off;
 * call_entry == 1 also writes a line for every exported call. */
VS_API void vs_Set_Debug_Level(int32_t level, uint32_t call_entry);
/* callback: may be null, which removes the installed one. */
VS_API void vs_Install_Debug_Callback(DebugCallback callback);

/* Satellite search. path: any file in the folder to search first (the file
 * must exist); flag: nonzero also searches the program, Windows and system
 * folders. Both take effect at the next scan and return 0. */
VS_API vs_Result vs_Set_Lib_Path(const char *path);
VS_API vs_Result vs_Set_Lib_Scan(uint32_t flag);

/* Reads the settings file: path, or null for "vsLibrary.ini" in the program,
 * Windows or system folder. 0 also when there is none; vs_Err_Load_Defaults
 * when reading or writing it fails. */
VS_API vs_Result vs_Load_Interface_Defaults(const char *path);
VS_API vs_Result vs_Load_DAC_Defaults(const char *path);

/* Lists the interfaces into buffer (may be null) as names separated by TAB;
 * zero-terminated only when shorter than size. code 88 rescans satellites
 * first. size 0 lists nothing and only reloads the settings. */
VS_API vs_Result vs_Query_IO(uint32_t code, char *buffer, uint32_t size);
/* Number of interfaces offered, open ones included. */
VS_API uint32_t vs_Count_IO(void);
/* Name number index (from 1) of the last vs_Query_IO list, or null. */
VS_API const char *vs_Name_IO(uint32_t index);
/* Opens the named interface and makes it current. name may be null or empty
 * (the settings file's default, else the first); code 999 opens the first. */
VS_API vs_Result vs_Open_IO(uint32_t code, const char *name);
/* Closes the current interface; it stays current. */
VS_API vs_Result vs_Close_IO(void);
/* handle: out. vs_Err_Buffer_Exception for a null pointer. */
VS_API vs_Result vs_Get_Handle(uint32_t *handle);
/* Makes the interface with this handle current, open or not. */
VS_API vs_Result vs_Set_Handle(uint32_t handle);
/* Unloads and reloads every satellite. Unloading closes every device, so each
 * open interface is opened again through its satellite; one that fails to
 * open stays closed (the USB satellite then answers vs_Err_IO_Not_Initiated). */
VS_API vs_Result vs_Reload_Satellites(void);

/* Motion of the current interface. Wavelength and bandwidths in nm. */
/* Checks that the values convert within the interface's limits; moves nothing. */
VS_API vs_Result vs_Valid_Params(double wavelength, double in_bandwidth, double out_bandwidth);
/* Sends the drive voltages; the mechanisms then move: poll vs_Get_Ready. */
VS_API vs_Result vs_Set_Params(double wavelength, double in_bandwidth, double out_bandwidth);
/* Each flag (out) is 1 once that mechanism has settled, else 0. */
VS_API vs_Result vs_Get_Ready(uint32_t *grating, uint32_t *in_slit, uint32_t *out_slit);
/* Shutters: flag 0 opens, nonzero shuts. Settings may pull others along. */
VS_API vs_Result vs_Shut_Grating(uint32_t flag);
VS_API vs_Result vs_Shut_In_Slit(uint32_t flag);
VS_API vs_Result vs_Shut_Out_Slit(uint32_t flag);
VS_API vs_Result vs_Shut_Both_Slits(uint32_t flag);
VS_API vs_Result vs_Switch_Control(uint32_t flag);
/* Whether each slit has a drive (out, 0 or 1). */
VS_API vs_Result vs_Slits_Driven(uint32_t *in_slit, uint32_t *out_slit);
/* Driver error texts waiting, summed over every interface. */
VS_API uint32_t vs_Num_Driver_Errors(void);
/* The most recent driver error text, which leaves the queue; null when none.
 * Owned by the satellite, valid until the next call. */
VS_API const char *vs_Last_Driver_Error(void);

/* Limits of the current interface (out): wavelengths in nm, slit bandwidths
 * in nm. vs_Err_IO_Card_Not_Supported when no interface is current. */
VS_API vs_Result vs_Max_Wavelength(double *value);
VS_API vs_Result vs_Min_Wavelength(double *value);
VS_API vs_Result vs_Max_InSlit(double *value);
VS_API vs_Result vs_Min_InSlit(double *value);
VS_API vs_Result vs_Max_OutSlit(double *value);
VS_API vs_Result vs_Min_OutSlit(double *value);

/* Calibration used by the conversions: the current interface's, or the
 * library's own while none is current. */
/* Grating lines per mm (out). */
VS_API vs_Result vs_Grating_Lines(uint32_t *lines);
/* lines: VS_MIN_GRATING_LINES to VS_MAX_GRATING_LINES (else
 * vs_Err_Grating_Lines); resets the whole calibration to the defaults for
 * that grating. */
VS_API vs_Result vs_Set_Grating_Lines(uint32_t lines);
/* Mechanical offset of the grating drive in volts; limits stay as they are. */
VS_API vs_Result vs_Set_Mechanical_Offset(double offset);

/* Conversions: value holds the input and receives the result, on success
 * only, except that a wavelength outside VS_MIN_WAVELENGTH to
 * VS_MAX_WAVELENGTH sets the bandwidth and width conversions' value to 0.
 * Slit widths in micrometres. */
VS_API vs_Result vs_Wavelength_To_Voltage(double *value);
VS_API vs_Result vs_Voltage_To_Wavelength(double *value);
VS_API vs_Result vs_In_Slit_Bandwidth_To_Width(double wavelength, double *value);
VS_API vs_Result vs_Out_Slit_Bandwidth_To_Width(double wavelength, double *value);
VS_API vs_Result vs_In_Slit_Width_To_Bandwidth(double wavelength, double *value);
VS_API vs_Result vs_Out_Slit_Width_To_Bandwidth(double wavelength, double *value);
VS_API vs_Result vs_In_Slit_Width_To_Voltage(double *value);
VS_API vs_Result vs_In_Slit_Voltage_To_Width(double *value);
VS_API vs_Result vs_Out_Slit_Width_To_Voltage(double *value);
VS_API vs_Result vs_Out_Slit_Voltage_To_Width(double *value);

/* Display colour of a wavelength in nm (out, 0-255 each); black outside
 * 340-800 nm. vs_Err_Invalid_Wavelength for a negative wavelength, with
 * nothing written; a wavelength that is not a number or beyond 2^63 gives
 * black and a message box. Writes no log line. */
VS_API vs_Result vs_Wavelength_To_RGB(double wavelength, uint8_t *red, uint8_t *green, uint8_t *blue);

/* Extensions of this library: what a caller would otherwise have to learn
 * from the settings file or the log. Each returns a text owned by the
 * library, valid until the next call of the same export, never null, and in
 * the same encoding as vs_Library_Path_Str. None of these logs anything. */
/* Name of the current interface (open or not); "" when none is current. */
VS_API const char *vsx_Current_IO_Name(void);
/* The interface the settings name as default for vs_Open_IO without a name;
 * "" when they name none (vs_Open_IO then opens the first). */
VS_API const char *vsx_Default_IO_Name(void);
/* The firmware version the current interface's device reported when it
 * opened, such as "1.4" from a USB controller; "" when no interface is
 * current, it is not open, or its satellite does not say. The satellite may
 * log the lookup in its own lines. */
VS_API const char *vsx_Firmware_Version(void);
/* The folders the last satellite scan searched, in the order searched. */
VS_API uint32_t vsx_Scan_Folder_Count(void);
/* Folder number index (from 0), as searched; "" past the end. */
VS_API const char *vsx_Scan_Folder(uint32_t index);
/* What that search found: one line per "vsDAC*" file, each ending in '\n',
 * "loaded\t<file>\n" or "refused\t<file>\t<reason>\n", where <file> is the
 * name within the folder; "" when it found none or past the end. */
VS_API const char *vsx_Scan_Folder_Findings(uint32_t index);
/* Full path of the library module itself. */
VS_API const char *vsx_Library_File(void);
/* The settings file "vsLibrary.ini" the library finds by itself and reads
 * and writes; "" when there is none. */
VS_API const char *vsx_Settings_File(void);
/* The log file: the one being written, else where the next one would go. */
VS_API const char *vsx_Log_File(void);

#ifdef __cplusplus
}
#endif

#endif /* VS_LIBRARY_H */
