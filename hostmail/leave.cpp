// leave - leave a message in the store as a remote user would.
//
// Reads the text from a file or standard input, turns its line ends (LF or
// CR LF) into the lone carriage returns of the message file, and appends
// text and header record with the store library, which fills in the
// number, offset, length, date and time, under the store's exclusive lock.
// The status is exactly private or nothing: the forwarded mark is the
// gateway's to set. Both store files are created empty when missing, and
// removed again when the message is refused. Any failure before the
// message is stored leaves the store unchanged and ends the command with
// status 1 (75 when the lock could not be had). Once the message is
// stored the command ends with status 0, also when its "left" line can't
// be written (that is reported on standard error): a retry after a
// failure status would store the message a second time.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dos_file.h"
#include "hostmail.h"
#include "mail_store.h"
#include "text_rules.h"
#include "whole_file.h"

namespace {

constexpr size_t NAME_MAX_CHARS = 31;   // width of recip, sender and subj

struct LeaveArgs {
    bool is_private = false;
    std::string text_file;   // empty or "-": standard input
    std::string sender, recip, subj;
};

// parse_leave - the words of "leave" into A; false after a usage message
bool parse_leave(const Args& args, LeaveArgs& a)
{
    size_t i = 0;
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-p") {
            a.is_private = true;
        } else if (arg.compare(0, 2, "-f") == 0) {
            if (arg.size() > 2)
                a.text_file = arg.substr(2);
            else if (i + 1 < args.size())
                a.text_file = args[++i];
            else
                return usage_error("option \"-f\" of leave needs a file name"), false;
        } else {
            return usage_error("unknown option \"" + arg + "\" of leave"), false;
        }
    }
    if (args.size() - i != 3)
        return usage_error("leave needs SENDER, RECIPIENT and SUBJECT"), false;
    a.sender = args[i];
    a.recip = args[i + 1];
    a.subj = args[i + 2];
    return true;
}

// check_field - a text for a 31-character record field: not too long, no
// control bytes, and not empty unless MAY_BE_EMPTY
bool check_field(const char* what, const std::string& s, bool may_be_empty)
{
    if (s.empty() && !may_be_empty)
        return fail(std::string("the ") + what + " must not be empty"), false;
    if (s.size() > NAME_MAX_CHARS)
        return fail(std::string("the ") + what + " \"" + shown(s) + "\" is longer than 31 characters"), false;
    for (char c : s)
        if (is_control(c))
            return fail(std::string("the ") + what + " holds a control character"), false;
    return true;
}

// read_text_file - the whole file NAME into TEXT, bytes unchanged
bool read_text_file(const std::string& name, std::string& text)
{
    DosFile f;
    if (!f.open(name.c_str(), "rb"))
        return fail("can't open " + name + ": " + system_reason()), false;
    if (!read_to_end(f, text))
        return fail("can't read " + name + ": " + system_reason()), false;
    return true;
}

// store_line_ends - every line end (CR LF, LF or CR) as a lone CR, and a
// CR after a last line that had none
std::string store_line_ends(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out += (c == '\n') ? '\r' : c;
    }
    if (!out.empty() && out.back() != '\r')
        out += '\r';
    return out;
}

// create_if_missing - make NAME an empty store file (mode 0600) when it
// does not exist, and say in CREATED whether it did; an existing file is
// left unchanged
bool create_if_missing(const std::string& name, bool& created)
{
    if (!make_store_file(name, created))
        return fail("can't open " + name + ": " + system_reason()), false;
    return true;
}

// Store files that this command made, removed again when the message is
// refused, so that a failed leave changes nothing.
struct MadeFiles {
    const StoreFiles& files;
    bool hdr = false, msg = false;
    void remove_made() const
    {
        if (hdr)
            remove_file(files.hdr.c_str());
        if (msg)
            remove_file(files.msg.c_str());
    }
};

}  // namespace

int leave_command(const StoreFiles& files, const Args& args)
{
    LeaveArgs a;
    if (!parse_leave(args, a))
        return EXIT_FAILURE;
    if (!check_field("sender", a.sender, false) || !check_field("recipient", a.recip, false) ||
        !check_field("subject", a.subj, true))
        return EXIT_FAILURE;
    std::string raw;
    if (a.text_file.empty() || a.text_file == "-") {
        if (!read_to_end(STDIN_FILENO, raw))
            return fail("can't read the text from standard input: " + system_reason());
    } else if (!read_text_file(a.text_file, raw)) {
        return EXIT_FAILURE;
    }
    const std::string text = store_line_ends(raw);
    MadeFiles made{files};
    StoreLock lock;
    int locked = lock_store(files, LockMode::exclusive, true, lock, made.hdr);
    if (locked != 0) {
        made.remove_made();
        return locked;
    }
    if (!create_if_missing(files.msg, made.msg)) {
        made.remove_made();
        return EXIT_FAILURE;
    }

    msg_header rec;
    clear_msg_header(rec);
    std::string why;
    AppendRequest req;
    req.status = a.is_private ? MSG_PRIVATE : 0;
    req.recip = a.recip.c_str();
    req.sender = a.sender.c_str();
    req.subj = a.subj.c_str();
    req.write_text = [&text](DosFile& msg_file, const msg_header&) {
        return msg_file.write(text.data(), text.size());
    };
    if (!store_append(StorePaths{files.hdr, files.msg}, lock, rec, req, why)) {
        made.remove_made();
        return fail("message not stored: " + why);
    }
    lock.release();
    std::printf("Message %d left for %s.\n", rec.msg_num, a.recip.c_str());
    if (std::fflush(stdout) != 0)
        warn("message " + std::to_string(rec.msg_num) + " was stored, but its line could not be written: " +
             system_reason());
    return EXIT_SUCCESS;
}
