// temp_files - the gateway's temporary files (PG??????.TMP in the current
// folder) and the signals that end a run.
//
// Each temporary file is held under an flock of its own while the run
// uses it, so the next run can tell the files of a run that died (no
// lock) from those of a run still going, and removes only the former.
// SIGINT, SIGTERM and SIGHUP end a run as a crash would, after removing
// the temporary files it holds; SIGPIPE is ignored, so screen output that
// can't be written never ends a run. SIGXFSZ keeps the action the run was
// started with: ignored, a file size limit fails a write as a full disk
// does; otherwise a write past the limit ends the run as a crash would.
#pragma once

#include "dos_file.h"

// make_temp_file - create a fresh temporary file, its name into NAME (13
// bytes), open in text or binary mode, locked and known to the signal
// handlers until drop_temp_file; false as create_temp_file fails
bool make_temp_file(DosFile& file, char name[13], bool text);
// drop_temp_file - remove the temporary file NAME made by make_temp_file
// and let go of it; false when it could not be removed
bool drop_temp_file(const char* name);
// TempFileName - the name of one temporary file of the run, removed
// (drop_temp_file) when it goes if one was made
struct TempFileName {
    char name[13] = "";
    bool made = false;
    TempFileName() = default;
    ~TempFileName()
    {
        if (made)
            drop_temp_file(name);
    }
    TempFileName(const TempFileName&) = delete;
    TempFileName& operator=(const TempFileName&) = delete;
};
// remove_stale_temp_files - remove every PG??????.TMP of the current
// folder that no running program holds; the number removed
int remove_stale_temp_files();
// install_signal_handlers - SIGPIPE ignored; SIGINT, SIGTERM and SIGHUP
// remove the held temporary files and end the run by the signal
void install_signal_handlers();
