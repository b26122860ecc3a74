#include <stdio.h>
#include <string.h>

#include <vsLibrary.h>

int main(void) {
    if (vs_Library_Version() != 1.33 || strcmp(vs_Library_Version_Str(), "1.33") != 0) return 1;
    if (strcmp(vs_Char_Error_String(vs_Err_IO_Not_Initiated), "The i/o interface has not been initiated.") != 0)
        return 2;
    printf("installed vsLibrary %s works\n", vs_Library_Version_Str());
    return 0;
}
