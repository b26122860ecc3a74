/* A small client of vsLibrary: finds the interfaces, opens and closes one,
 * and prints what it does.
 *
 *   vs_demo [path of a satellite file, to search its folder first]
 */
#include <stdio.h>
#include <string.h>

#include "vsLibrary.h"

/* Exercises the library in the order a client needs: list the interfaces, open one, read its
   handle, close it. A failed reload, query or open ends the run with status 1, while later
   failures are only printed. */
static void on_log_line(uint32_t level, const char *text) {
    (void)level;
    printf("    log| %s\n", text);
}

static int check(const char *what, vs_Result result) {
    printf("%-34s -> %u %s\n", what, (unsigned)result, vs_Char_Error_String(result));
    return result == vs_No_Error;
}

int main(int argc, char **argv) {
    printf("vsLibrary %s (%.2f), used by %s\n", vs_Library_Version_Str(), vs_Library_Version(),
           vs_Library_Path_Str());

    if (argc > 1) {
        printf("Searching %s's folder first\n", argv[1]);
        vs_Set_Lib_Path(argv[1]);
        if (!check("vs_Reload_Satellites", vs_Reload_Satellites())) return 1;
    }

    char names[4096];
    if (!check("vs_Query_IO", vs_Query_IO(0, names, sizeof names))) return 1;
    printf("%u interfaces:\n", (unsigned)vs_Count_IO());
    for (uint32_t i = 1; vs_Name_IO(i) != NULL; ++i) printf("  %u. %s\n", (unsigned)i, vs_Name_IO(i));
    if (vs_Name_IO(1) == NULL) {
        printf("No interface found. Pass the path of a satellite, e.g. build/release/satellites/vsDACDummy.so\n");
        return 1;
    }

    /* The name is copied because a returned text lasts only until the next call of the same
       export; snprintf cuts it to 255 bytes and terminates it. */
    char first[256];
    snprintf(first, sizeof first, "%s", vs_Name_IO(1));
    printf("Opening \"%s\" with logging at level 4, lines passed to a callback:\n", first);
    vs_Set_Debug_Level(4, 0);
    vs_Install_Debug_Callback(on_log_line);
    vs_Result opened = vs_Open_IO(0, first);
    /* Callback and logging are switched off before the result is checked, so a failed open leaves
       neither on. */
    vs_Install_Debug_Callback(NULL);
    vs_Set_Debug_Level(0, 0);
    if (!check("vs_Open_IO", opened)) return 1;

    uint32_t handle = 0;
    check("vs_Get_Handle", vs_Get_Handle(&handle));
    /* The low 16 bits give the satellite and the next 8 the record: 0x00020001 prints satellite 1,
       record 2. */
    printf("Handle 0x%08X: satellite %u, record %u\n", (unsigned)handle, (unsigned)(handle & 0xFFFF),
           (unsigned)((handle >> 16) & 0xFF));
    check("vs_Close_IO", vs_Close_IO());
    check("vs_Close_IO again", vs_Close_IO());
    printf("The log of this run is vsLibrary.txt beside the program.\n");
    return 0;
}
