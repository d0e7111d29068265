/*
 * Hands the process's arguments to skava::main and returns its status.
 */
#include "skava/main.h"

int main(int argc, char** argv) { return skava::main(argc, argv); }
