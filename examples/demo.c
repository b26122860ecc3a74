/* A small client of vsLibrary: prints what the library reports about itself. */
#include <stdio.h>

#include "vsLibrary.h"

static void on_log_line(uint32_t level, const char *text) {
    (void)level;
    printf("  log| %s\n", text);
}

int main(void) {
    printf("vsLibrary %s (%.2f)\n", vs_Library_Version_Str(), vs_Library_Version());
    printf("Program: %s\n", vs_Library_Path_Str());

    printf("Result codes and their messages:\n");
    const vs_Result codes[] = {vs_No_Error, vs_Err_IO_Not_Initiated, vs_Err_Wavelength_Range,
                               vs_Err_Nil_Return_Pointer, 521u, vs_Err_Unhandled};
    for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i)
        printf("  %5u  %s\n", (unsigned)codes[i], vs_Char_Error_String(codes[i]));

    printf("Logging at level 4 with call entries, lines also to this callback:\n");
    vs_Install_Debug_Callback(on_log_line);
    vs_Set_Debug_Level(4, 1);
    vs_Install_Debug_Callback(on_log_line);
    vs_Set_Debug_Level(0, 0);
    vs_Install_Debug_Callback(NULL);
    printf("The log file vsLibrary.txt is beside this program.\n");
    return 0;
}
