// vsctl: the command line for Velospec monochromators.
#include "vsCtlCommands.h"

int main(int argc, char** argv) { return vsctl::vsctl_main(argc, argv); }
