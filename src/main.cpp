/*
 * Hands the process to tide::run, which does not return.
 */
#include "lib/run.h"

int main(int argc, char** argv) { tide::run(argc, argv); }
