// fatal - the start-up stop shared by the programs: one constant message
// on the screen, then exit status 1.
#pragma once

// fatal - print MESSAGE (a constant text of the program's own with one %s,
// never outside text) with NAME in its place, then end with status 1
[[noreturn]] void fatal(const char* message, const char* name);
