// rollcall - builds and extends the alias file from the network's user
// accounts file. For every 128-byte account record whose name occurs
// nowhere in the alias file (in any letter case, even inside a longer
// word), one line is appended: the name, one space and a line end. Text
// already in the alias file is never changed; new lines go after it only,
// in place of the Ctrl-Z bytes that may close it.
//
// The alias file is read once: the account names are gathered first, then
// one search of every line (each 127-character piece on its own, as the
// gateway reads them) tells which of them it holds, and each line appended
// is searched the same way, so that a later record whose name it holds
// gets no line of its own.
//
// Reads the accounts file (binary) and the alias file (DOS text); changes
// the alias file, creating it when it is missing, under an exclusive lock
// on it. Fatal, with a message and exit status 1, and the alias file as it
// was: too few arguments (usage text), an alias file that can be opened
// neither for update nor for appending, an accounts file that can't be
// opened, a lock not had in time, an alias file that can't be read or has
// text after a Ctrl-Z, an accounts file that can't be read to its end
// (before anything is written), and a failed write of the alias file
// (what was written in this run is cut off again). An account name that a
// later run could not find again is skipped with a line on the screen.
#include "rollcall.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "account_record.h"
#include "fatal.h"
#include "file_lock.h"
#include "name_finder.h"
#include "text_rules.h"

namespace rollcall {

DosFile hdrs;
DosFile msgs;

namespace {

constexpr int LINE_SIZE = 129;        // line buffer; reads take at most 127 characters
constexpr int LINE_LIMIT = 128;       // the limit given to each line read
constexpr char CTRL_Z = '\x1A';       // ends a DOS text file for every reader
constexpr mode_t ALIAS_FILE_MODE = 0640;   // a new alias file's mode, whatever the umask

const char* alias_name = "";   // the alias file's path, for messages

// What start-up learnt of the alias file as it lies on disk.
long text_end = 0;             // where its text ends: its size, or its first Ctrl-Z
long ctrl_z_count = 0;         // the Ctrl-Z bytes that close it
bool open_last_line = false;   // its text ends without a line feed

bool appended = false;         // a line has been appended in this run

// The usage text, printed verbatim, one string after the other.
const char* const usage_text[] = {
    "\n******************************************************************\n",
    "ROLL-CALL must be invoked with 2 arguments.....\n",
    "  1 - name of the user name alias file (usually alias.dat)\n",
    "  2 - name of the lantastic user accounts file...\n",
    "      (usually lantasti.net\\system.net\\accounts)\n",
    "\nIf the user accounts or alias file(s) are not located on a disk which\n",
    "is local to the machine running ROLL-CALL then you must login and attach\n",
    "to the proper server machine prior to running ROLL-CALL.\n",
    "\n******************************************************************\n",
};

// open_alias_file - for update, else for reading and appending, which
// creates a missing file (mode 0640: the gateway's group may read it) and
// still lets the pass read the lines it adds
void open_alias_file(const char* name)
{
    alias_name = name;
    if (hdrs.open(name, "r+") || hdrs.open(name, "a+", ALIAS_FILE_MODE))
        return;
    fatal("\nROLL-CALL: Can't get name alias file: %s\n", name);
}

void open_accounts_file(const char* name)
{
    if (!msgs.open(name, "rb"))
        fatal("\nROLL-CALL: Can't open network accounts file: %s\n", name);
}

// alias_lock_wait - the seconds of the programs' one lock wait
// (lock_wait_setting); a setting that is no whole number of seconds ends
// the run before anything is written, as it ends every program's
int alias_lock_wait()
{
    int seconds = LOCK_WAIT_DEFAULT;
    if (!lock_wait_setting(seconds)) {
        (void)std::fputs("\nROLL-CALL: POSTGATE_LOCK_WAIT must be a whole number of seconds\n", stdout);
        std::exit(EXIT_FAILURE);
    }
    return seconds;
}

// lock_alias_file - hold the alias file exclusively until the process
// ends, so that no lookup of the gateway reads a half-written line and no
// second rollcall appends at the same time
void lock_alias_file()
{
    int wait = alias_lock_wait();
    int err = lock_stream(hdrs, LockMode::exclusive, wait);
    if (err == EWOULDBLOCK) {
        std::printf("\nROLL-CALL: Name alias file %s is in use; gave up after %d seconds\n", alias_name, wait);
        std::exit(EXIT_FAILURE);
    }
    if (err != 0)
        fatal("\nROLL-CALL: Can't lock name alias file: %s\n", alias_name);
}

// inspect_alias_file - learn where the alias file's text ends and whether
// its last line is open. Text behind a Ctrl-Z is refused: no reader sees
// it, so a name there is never found, and a line written behind it could
// not be found either.
void inspect_alias_file()
{
    DosFile raw;
    if (!raw.open(alias_name, "rb"))
        fatal("\nROLL-CALL: Can't read name alias file: %s\n", alias_name);
    long offset = 0;
    long first_ctrl_z = -1;
    bool text_after = false;
    char last = '\n';
    char buf[4096];
    size_t n;
    while ((n = raw.read(buf, sizeof buf)) > 0) {
        for (size_t i = 0; i < n; ++i, ++offset) {
            if (first_ctrl_z < 0 && buf[i] == CTRL_Z)
                first_ctrl_z = offset;
            else if (first_ctrl_z < 0)
                last = buf[i];
            else if (buf[i] != CTRL_Z)
                text_after = true;
        }
    }
    if (raw.error())
        fatal("\nROLL-CALL: Can't read name alias file: %s\n", alias_name);
    if (text_after)
        fatal("\nROLL-CALL: Name alias file %s has text after a Ctrl-Z, which no reader sees;"
              " remove the Ctrl-Z and run again\n", alias_name);
    text_end = first_ctrl_z < 0 ? offset : first_ctrl_z;
    ctrl_z_count = offset - text_end;
    open_last_line = text_end > 0 && last != '\n';
}

// is_below_blank - a byte below 32, the control bytes that a name's alias
// line can't hold; DEL (127) reads back as itself, so a name may hold it
bool is_below_blank(char c)
{
    return static_cast<unsigned char>(c) < 0x20;
}

// findable - whether a line written for NAME could be found by the next
// run: a byte below blank would end, cut or hide the line or be dropped on
// reading, and a name longer than ACCOUNT_NAME_MAX would not fit one piece
// with its blank and line end. Says on the screen, once for each name, why
// one is not.
bool findable(const char* name)
{
    static std::set<std::string> reported;
    size_t len = std::strlen(name);
    bool control = false;
    for (size_t i = 0; i < len; ++i)
        control = control || is_below_blank(name[i]);
    if (!control && len <= ACCOUNT_NAME_MAX)
        return true;
    if (reported.insert(name).second) {
        std::printf(control ? "\nROLL-CALL: Account name \"%s\" holds a control byte; no line is written for it\n"
                            : "\nROLL-CALL: Account name \"%s\" is longer than 125 characters; no line is written for it\n",
                    shown(name).c_str());
    }
    return false;
}

// read_accounts - the account names to look for, in the order of the
// accounts file, each ended by a NUL; empty names and names that can't be
// found again are left out. A name is its record's bytes up to the first
// NUL, all 128 when there is none (decode_account). A read error ends the
// run before anything is written: names missed behind it would be added
// by a later run, and the run must not say it is complete.
std::string read_accounts(const char* accounts_name)
{
    unsigned char record[ACCOUNT_SIZE];
    std::string names;
    while (!msgs.eof() && !msgs.error()) {
        if (msgs.read(record, ACCOUNT_SIZE) != ACCOUNT_SIZE)
            continue;   // a short last piece is no record
        std::string name = decode_account(record);
        if (name.empty() || !findable(name.c_str()))
            continue;   // an empty account name gets no line
        names.append(name.c_str(), name.size() + 1);
    }
    if (msgs.error())
        fatal("\nROLL-CALL: Couldn't read accounts file %s; nothing was changed\n", accounts_name);
    return names;
}

// search_alias_file - search every line of the alias file, piece by piece
// as it is read, for the names
void search_alias_file(NameFinder& names)
{
    char buff[LINE_SIZE];
    hdrs.rewind();
    while (hdrs.gets(buff, LINE_LIMIT))
        names.scan(buff);
    if (hdrs.error())
        fatal("\nROLL-CALL: Can't read name alias file: %s\n", alias_name);
}

// write_failed - cut off what this run wrote and put back the closing
// Ctrl-Z bytes, so that the file is as it was, then end
[[noreturn]] void write_failed()
{
    bool undone = hdrs.truncate(text_end) && hdrs.seek(0, SEEK_END);
    for (long i = 0; undone && i < ctrl_z_count; ++i)
        undone = hdrs.putc(CTRL_Z);
    if (undone)
        hdrs.flush();
    fatal("\nROLL-CALL: Can't write name alias file: %s\n", alias_name);
}

// append_name - write NAME, one space and a line end at the end of the
// alias file. Before the run's first line, Ctrl-Z bytes that close the
// file are dropped and an unterminated last line of the operator's gets
// its line end.
void append_name(const char* name)
{
    if (!appended) {
        appended = true;
        if (ctrl_z_count > 0 && !hdrs.truncate(text_end))
            write_failed();
        if (!hdrs.seek(0, SEEK_END) || (open_last_line && !hdrs.puts("\n")))
            write_failed();
    }
    if (!hdrs.printf("%s \n", name))
        write_failed();
}

}  // namespace

void show_logo()
{
    (void)std::fputs("\n\nROLL-CALL Ver. 1.00 - alias list builder", stdout);
    (void)std::fputs("\nCopyright (c) 2026 the postgate project. All rights reserved.", stdout);
}

void check_args(int args, char** argv)
{
    if (args < 3) {
        instructions();
        std::exit(EXIT_FAILURE);
    }
    open_alias_file(argv[1]);
    open_accounts_file(argv[2]);
    lock_alias_file();
    inspect_alias_file();
}

void update_alias(const char* accounts_name)
{
    std::string names = read_accounts(accounts_name);
    NameFinder finder;
    finder.build(names.data(), names.size());
    search_alias_file(finder);

    std::string line;
    for (size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        if (finder.holds(name))
            continue;
        append_name(name);
        // The line as the next search reads it: one piece, since the name
        // is short enough and holds no control byte.
        line.assign(name).append(" \n");
        finder.scan(line.c_str());
    }
    if (appended && !hdrs.flush())
        write_failed();
}

void cleanup()
{
    bool written = hdrs.close();
    msgs.close();
    if (!written && appended)
        fatal("\nROLL-CALL: Can't write name alias file: %s\n", alias_name);
    (void)std::fputs("\n\nROLL-CALL: Mailing list update complete.\n", stdout);
}

void instructions()
{
    for (const char* line : usage_text)
        (void)std::fputs(line, stdout);
}

}  // namespace rollcall
