// user - add a remote user to the user list, in the form the gateway reads:
// "LAST;FIRST;NOTE" and CR LF, the names in capitals. The gateway cuts a
// line into fields at ";" and keeps the line end in the last field, so the
// third field is what keeps the first name clean. A list whose last line
// lacks its line end gets one first, so the new user is never glued to it.
// A name the gateway could not match (empty, holding a blank or a ";"),
// or a list that can't be written, ends the command with status 1. The
// list is written under the store's exclusive lock, which is taken on the
// header file; an empty header file is made when there is none.
#include <cstdio>
#include <string>

#include "dos_file.h"
#include "hostmail.h"
#include "text_rules.h"

namespace {

// The gateway reads the user list 127 characters at a time.
constexpr size_t USER_LINE_MAX = 127;

// check_name - one word that the gateway's lookup can find
bool check_name(const char* what, const std::string& s)
{
    if (s.empty())
        return fail(std::string("the ") + what + " must not be empty"), false;
    for (char c : s)
        if (c == ' ' || is_control(c) || c == ';')
            return fail(std::string("the ") + what + " \"" + shown(s) +
                        "\" must be one word without blanks, control characters or \";\""),
                   false;
    return true;
}

// check_note - the third field: anything but control characters
bool check_note(const std::string& s)
{
    for (char c : s)
        if (is_control(c))
            return fail("the note holds a control character"), false;
    return true;
}

// needs_line_end - true when LIST is not empty and its last byte is not a
// line feed; false with the reason reported when it can't be read
bool needs_line_end(DosFile& list, const std::string& name, bool& needed)
{
    long size = list.size();
    if (size < 0)
        return fail("can't read " + name + ": " + system_reason()), false;
    needed = false;
    if (size == 0)
        return true;
    unsigned char last = 0;
    if (!list.seek(-1, SEEK_END) || list.read(&last, 1) != 1)
        return fail("can't read " + name + ": " + system_reason()), false;
    needed = last != '\n';
    return true;
}

// append_line - LINE at the end of the list NAME, created when missing
bool append_line(const std::string& name, const std::string& line)
{
    DosFile list;
    if (!list.open(name.c_str(), "a+b"))
        return fail("can't open " + name + ": " + system_reason()), false;
    bool glue = false;
    if (!needs_line_end(list, name, glue))
        return false;
    std::string data = (glue ? "\r\n" : "") + line;
    if (!list.seek(0, SEEK_END) || !list.write(data.data(), data.size()) || !list.close())
        return fail("can't write " + name + ": " + system_reason()), false;
    return true;
}

}  // namespace

int user_command(const StoreFiles& files, const Args& args)
{
    if (args.size() < 2 || args.size() > 3)
        return usage_error("user needs FIRST and LAST, and at most a NOTE");
    const std::string first = upper_az_text(args[0]), last = upper_az_text(args[1]);
    const std::string note = args.size() == 3 ? args[2] : "-";
    if (!check_name("first name", args[0]) || !check_name("last name", args[1]) || !check_note(note))
        return EXIT_FAILURE;
    const std::string line = last + ";" + first + ";" + note + "\r\n";
    if (line.size() > USER_LINE_MAX)
        return fail("the user line would be longer than 127 characters");
    StoreLock lock;
    bool created = false;
    if (int locked = lock_store(files, LockMode::exclusive, true, lock, created))
        return locked;
    if (!append_line(files.usr, line))
        return EXIT_FAILURE;
    lock.release();
    std::printf("Added %s %s to %s.\n", first.c_str(), last.c_str(), files.usr.c_str());
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
