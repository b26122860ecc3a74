/* A C program built as Visual Studio builds one: for the MSVC target, linked
 * by an MSVC-compatible linker against vsLibrary.lib, with no C runtime. It
 * prints the version, and the program path vs_Library_Path_Str gives, and
 * checks that an 8-bit (ANSI) Win32 call opens that path. */
#include "vsLibrary.h"

typedef void *HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) HANDLE __stdcall CreateFileA(const char *name, unsigned long access, unsigned long share,
                                                   void *security, unsigned long disposition, unsigned long flags,
                                                   HANDLE model);
__declspec(dllimport) int __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static void print(const char *text) {
    unsigned long length = 0, written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

void start(void) {
    const char *path = vs_Library_Path_Str();
    HANDLE file;
    print("vsLibrary ");
    print(vs_Library_Version_Str());
    print("\nprogram: ");
    print(path);
    print("\n");
    /* GENERIC_READ, shared reading, OPEN_EXISTING */
    file = CreateFileA(path, 0x80000000ul, 1, 0, 3, 0, 0);
    if (file == (HANDLE)(long long)-1) {
        print("the path does not open\n");
        ExitProcess(1);
    }
    CloseHandle(file);
    ExitProcess(0);
}
