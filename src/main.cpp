#include "lib/run.h"

int main() { tide::run(); }
