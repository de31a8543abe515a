// warnings - what gatectl check and dry-run warn of first: postgate
// options that don't do what they seem to (letters after an option's
// first, which the gateway ignores, and arguments it passes over), a
// store near one of its limits, and a folder that holds none of the
// office's files. A warning is no problem: it changes no exit status.
// Reads the options, whether the office's files exist, the message
// file's length and the header file's last record; changes nothing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gatectl.h"
#include "mail_store.h"
#include "server_path.h"
#include "settings.h"
#include "text_rules.h"

namespace gatectl {

namespace {

// The option letters whose value is the rest of their argument.
constexpr char value_letters[] = "ahmnsu";

// A store is near a limit within a tenth of it.
constexpr long NUMBER_NEAR = MSG_NUM_LAST - MSG_NUM_LAST / 10;       // 29491
constexpr long BYTES_MOST = MSG_BYTE_LIMIT - 1;                      // a message file's largest length
constexpr long BYTES_NEAR = MSG_BYTE_LIMIT - MSG_BYTE_LIMIT / 10;    // 58983

const char new_store_soon[] = "start a new store soon, once the remote users have read their mail";

// takes_value - whether option LETTER takes the rest of its argument
bool takes_value(char letter) { return letter != '\0' && std::strchr(value_letters, letter) != nullptr; }

// one_each - the options that ARG meant, each letter an argument of its
// own, a letter that takes a value with the rest of ARG as its value;
// blanks and dashes between them only part them
std::string one_each(const std::string& arg)
{
    std::string options;
    for (size_t i = 1; i < arg.size(); ++i) {
        if (is_white_space(arg[i]) || arg[i] == '-')
            continue;
        options += (options.empty() ? "-" : " -") + arg.substr(i, takes_value(arg[i]) ? std::string::npos : 1);
        if (takes_value(arg[i]))
            break;
    }
    return options;
}

// passed_over - the warning for ARG, which is no option; PREVIOUS, the
// argument before it, may be an option letter that wanted it as its value
std::string passed_over(const std::string& arg, const std::string& previous)
{
    std::string what = (arg.empty() ? std::string("an empty argument") : arg) + " is not an option and is passed over";
    if (previous.size() == 2 && previous[0] == '-' && takes_value(previous[1]) && !arg.empty())
        return what + "; write " + previous + arg + ", the value joined to its letter";
    return what + "; leave it out, or put - and an option letter before it";
}

// option_warnings - one line for each argument of ARGV that is no option
// or whose letters after the first are ignored
void option_warnings(int argc, char** argv, std::vector<std::string>& lines)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.empty() || arg[0] != '-')
            lines.push_back(passed_over(arg, i > 1 ? argv[i - 1] : ""));
        else if (arg.size() > 2 && !takes_value(arg[1]))
            lines.push_back(arg + " acts as -" + arg[1] + " alone; write " + one_each(arg));
    }
}

// missing - whether NAME names no file at all
bool missing(const std::string& name)
{
    std::string path;
    struct stat st;
    return !resolve_name(name.c_str(), path) || (stat(path.c_str(), &st) != 0 && errno == ENOENT);
}

// missing_office - one line when none of the office's files exists
void missing_office(const Settings& set, std::vector<std::string>& lines)
{
    const std::string* const files[] = {&set.alias_file, &set.hdrname, &set.msgname, &set.userfile_name};
    std::string names;
    for (const std::string* name : files) {
        if (!missing(*name))
            return;
        names += (names.empty() ? "" : ", ") + (name->empty() ? std::string("\"\"") : *name);
    }
    lines.push_back("none of the office's files exists (" + names +
                    "), so this is perhaps not the office's folder; run gatectl where postgate runs, or name the "
                    "files with -a, -h, -m and -n");
}

// last_number - the message number of the header file's last whole
// record; false when there is none or the file can't be read
bool last_number(const Settings& set, long& number)
{
    DosFile hdr;
    const long record = static_cast<long>(MSG_HEADER_SIZE);
    long length = hdr.open(set.hdrname.c_str(), "rb") ? hdr.size() : -1;
    msg_header rec;
    if (length < record || !record_at(hdr, (length / record - 1) * record, rec))
        return false;
    number = rec.msg_num;
    return true;
}

// store_near_limits - one line for each limit of the store that is near
// but not reached (a store at a limit is check's problem)
void store_near_limits(const Settings& set, std::vector<std::string>& lines)
{
    long number = 0;
    if (last_number(set, number) && number >= NUMBER_NEAR && number < MSG_NUM_LAST)
        lines.push_back(set.hdrname + ": the last message number is " + std::to_string(number) + " of " +
                        std::to_string(MSG_NUM_LAST) + ", so the store is near its limit; " + new_store_soon);
    long bytes = file_length(set.msgname);
    if (bytes >= BYTES_NEAR && bytes <= BYTES_MOST)
        lines.push_back(set.msgname + " holds " + std::to_string(bytes) + " of " +
                        std::to_string(BYTES_MOST) + " bytes, so the store is near its limit; " + new_store_soon);
}

}  // namespace

std::vector<std::string> office_warnings(const Settings& set, int argc, char** argv)
{
    std::vector<std::string> lines;
    option_warnings(argc, argv, lines);
    missing_office(set, lines);
    store_near_limits(set, lines);
    return lines;
}

void print_warnings(const char* label, const Settings& set, int argc, char** argv)
{
    for (const std::string& line : office_warnings(set, argc, argv))
        std::printf("%s%s\n", label, shown(line).c_str());
}

}  // namespace gatectl
