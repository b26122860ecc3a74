/*
 * Calls the installed library from plain C and exits with 1 if its version differs from the
 * header's, 2 if an error text does.
 */
#include <stdio.h>
#include <string.h>

#include <vsLibrary.h>
#include <vsVersion.h>

int main(void) {
    if (vs_Library_Version() != VS_LIBRARY_VERSION_NUMBER || strcmp(vs_Library_Version_Str(), VS_LIBRARY_VERSION) != 0)
        return 1;
    if (strcmp(vs_Char_Error_String(vs_Err_IO_Not_Initiated), "The i/o interface has not been initiated.") != 0)
        return 2;
    printf("installed vsLibrary %s works\n", vs_Library_Version_Str());
    return 0;
}
