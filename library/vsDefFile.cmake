# The linker's list of exports, named after the DLL, so that Microsoft's
# lib /def:vsLibrary.def makes the same import library without /name.
file(READ ${IN} exports)
file(WRITE ${OUT} "LIBRARY vsLibrary.dll\n${exports}")
