// startup - not built yet.
#include "startup.h"

#include <cstdlib>

void check_args(int, char**) {}
void show_logo() {}
void instructions() { std::exit(1); }
