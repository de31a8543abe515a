// rollcall - builds and extends the alias file from the network's user
// accounts file. For every 128-byte account record whose name occurs
// nowhere in the alias file (in any letter case, even inside a longer
// word), one line is appended: the name, one space and a line end. Text
// already in the alias file is never changed; new lines go after it only,
// in place of the Ctrl-Z bytes that may close it.
//
// Reads the accounts file (binary) and the alias file (DOS text); changes
// the alias file, creating it when it is missing. Fatal, with a message
// and exit status 1: too few arguments (usage text), an alias file that
// can be opened neither for update nor for appending, an accounts file
// that can't be opened, and a failed write of the alias file. A read error
// on the accounts file ends the pass as its end does.
#include "rollcall.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "instring.h"

namespace rollcall {

DosFile hdrs;
DosFile msgs;

namespace {

constexpr size_t RECORD_SIZE = 128;   // one account record
constexpr int LINE_SIZE = 129;        // line buffer; reads take at most 127 characters
constexpr int LINE_LIMIT = 128;       // the limit given to each line read
constexpr char CTRL_Z = '\x1A';        // ends a DOS text file for every reader

const char* alias_name = "";   // the alias file's path, for messages and the line end test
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

// fatal - print MESSAGE (a constant text with one %s for NAME) and end
[[noreturn]] void fatal(const char* message, const char* name)
{
    std::printf(message, name);
    std::exit(EXIT_FAILURE);
}

// open_alias_file - for update, else for reading and appending, which
// creates a missing file and still lets the pass read the lines it adds
void open_alias_file(const char* name)
{
    alias_name = name;
    if (hdrs.open(name, "r+") || hdrs.open(name, "a+"))
        return;
    fatal("\nROLL-CALL: Can't get name alias file: %s\n", name);
}

void open_accounts_file(const char* name)
{
    if (!msgs.open(name, "rb"))
        fatal("\nROLL-CALL: Can't open network accounts file: %s\n", name);
}

// alias_holds - whether NAME occurs in some line of the alias file, every
// line searched whole (line feed included) from the first line on
bool alias_holds(const char* name)
{
    char buff[LINE_SIZE];
    bool found = false;
    hdrs.rewind();
    while (!found && hdrs.gets(buff, LINE_LIMIT))
        found = instring(name, buff);
    return found;
}

// ends_open_line - whether the alias file is not empty and its last byte is
// not a line feed; when that can't be told, a line end is added all the
// same, since an empty line is harmless and a glued one is not
bool ends_open_line()
{
    DosFile raw;
    if (!raw.open(alias_name, "rb"))
        return true;
    long size = raw.size();
    if (size == 0)
        return false;
    unsigned char last = 0;
    if (size < 0 || !raw.seek(size - 1, SEEK_SET) || raw.read(&last, 1) != 1)
        return true;
    return last != '\n';
}

// drop_closing_ctrl_z - cut off the Ctrl-Z bytes with which the alias file
// ends on disk, as DOS editors leave them: reading stops at the first of
// them, so a line written behind them would never be found, neither by the
// gateway nor by the next run, which would write it again. When anything
// but Ctrl-Z follows the first of them, the file is left as it is, so that
// no byte of it is lost. False when the file can't be cut.
bool drop_closing_ctrl_z()
{
    DosFile raw;
    if (!raw.open(alias_name, "rb"))
        return true;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = raw.read(buf, sizeof buf)) > 0)
        bytes.append(buf, n);
    size_t first = bytes.find(CTRL_Z);
    if (raw.error() || first == std::string::npos ||
        bytes.find_first_not_of(CTRL_Z, first) != std::string::npos)
        return true;
    return hdrs.truncate(static_cast<long>(first));
}

// append_name - write NAME, one space and a line end at the end of the
// alias file. The end is sought every time, so that a scan that stopped
// early (at a Ctrl-Z) never writes over text. Before the run's first line,
// Ctrl-Z bytes that close the file are dropped and an unterminated last
// line of the operator's gets its line end.
void append_name(const char* name)
{
    bool ok = appended || drop_closing_ctrl_z();
    ok = ok && hdrs.seek(0, SEEK_END);
    if (ok && !appended && ends_open_line())
        ok = hdrs.puts("\n");
    appended = true;
    if (!ok || !hdrs.printf("%s \n", name))
        fatal("\nROLL-CALL: Can't write name alias file: %s\n", alias_name);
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
}

void update_alias()
{
    // The record buffer has one byte more than a record, so that a name
    // filling all 128 bytes without a NUL is still a terminated text.
    char comnd[RECORD_SIZE + 1];
    while (!msgs.eof() && !msgs.error()) {
        size_t i = msgs.read(comnd, RECORD_SIZE);
        if (i != RECORD_SIZE)
            continue;   // a short last piece is no record
        comnd[RECORD_SIZE] = '\0';
        if (comnd[0] == '\0')
            continue;   // an empty account name gets no line
        if (!alias_holds(comnd))
            append_name(comnd);
    }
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
