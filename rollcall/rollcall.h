// rollcall - the alias list builder's steps: banner, start-up, the update
// pass over the accounts file, close-down and the usage text.
//
// Everything lives in namespace rollcall, because the gateway has steps and
// streams of the same names and the tests link both programs' libraries.
#pragma once

#include "dos_file.h"

namespace rollcall {

extern DosFile hdrs;   // the alias file, text "r+" (or "a+"), start-up to cleanup
extern DosFile msgs;   // the accounts file, "rb", start-up to cleanup

// show_logo - the banner; it ends without a line feed
void show_logo();
// check_args - needs two arguments, opens the alias file into hdrs and the
// accounts file into msgs; ends the process with status 1 when it can't
void check_args(int args, char** argv);
// update_alias - append a line for every account name the alias file
// lacks; ACCOUNTS_NAME, the accounts file as given, names it in the
// message of a read error, which ends the process with status 1
void update_alias(const char* accounts_name);
// cleanup - close both files and print the completion message; a failed
// close of the alias file is fatal, since its new lines may be lost
void cleanup();
// instructions - print the usage text; the caller ends the process
void instructions();

}  // namespace rollcall
