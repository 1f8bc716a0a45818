/*
 * Passes the command line to RunHost and exits with its result.
 */
#include "host/host_main.h"

int main(int argc, char** argv) { return RunHost(argc, argv); }
