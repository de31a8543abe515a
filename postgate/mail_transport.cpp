// mail_transport - the gateway's network on the office's mail system.
//
// Sending: the text the LAN network would mail becomes a message (From
// the gateway's address tagged with the remote sender's name, so that a
// reply comes back to that remote user; Subject, Date and a Message-ID
// that is the same whenever the same text is sent again) handed to
// `sendmail -i -f SENDER -- RECIPIENT`, run without a shell; status 0 is a
// hand-off. A bounce goes with an empty envelope sender, marked
// automatic and referring to the mail it answers. Nobody can ask the mail
// system whether a hand-off of unknown outcome arrived, so such a mail
// counts as not arrived and is sent again, with the same Message-ID.
//
// Receiving: every file of the Maildir's new and cur folders is one mail,
// keyed by its file name (without the Maildir's ":2," flags), which is
// looked for in both folders, whatever flags a reader has given it. Files
// are opened without following links, and a folder that is a link is
// never read. The pass reads a text made of a control line (the remote
// user from the "+" detail of the address it was delivered to, or the
// control line on its first body line; the decoded Subject) and the first
// plain-text part in CP437. A stored or bounced mail's file is removed,
// and its folder put on disk.
//
// No failure is fatal: each is told to the caller by the result, with a
// cause in a few words (failure()).
#include "mail_transport.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "folder_sync.h"
#include "journal.h"
#include "mail_reader.h"
#include "mail_text.h"
#include "net_to_remote.h"
#include "report_lines.h"
#include "settings.h"
#include "status_report.h"
#include "text_rules.h"
#include "whole_file.h"

extern char** environ;

namespace {

// A mail larger than this is not read: it can't be stored anyway, and
// reading it would cost the gateway its memory.
constexpr off_t READ_LIMIT = 1 << 20;
// The store holds a text below this many bytes.
constexpr size_t STORE_TEXT_LIMIT = 65535;
constexpr size_t SENDER_CHARS = 31;   // the store's sender field
constexpr size_t FIELD_CHARS = 30;    // remote user and subject, as the pass cuts them
constexpr int CONTROL_LINE_SIZE = 128;
constexpr const char* FOLDERS[] = {"new", "cur"};

bool runnable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// FileDescriptor - one open descriptor, closed when it goes
struct FileDescriptor {
    int fd;
    explicit FileDescriptor(int d) : fd(d) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            (void)::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// sync_maildir_folder - the entries of FOLDER, a folder of the Maildir,
// on disk; a folder that is a link is not followed
bool sync_maildir_folder(const std::string& folder)
{
    FileDescriptor d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    int rc = -1;
    do
        rc = d.fd >= 0 ? ::fsync(d.fd) : -1;
    while (rc != 0 && d.fd >= 0 && errno == EINTR);
    return rc == 0;
}

// unique_name - a Maildir file name without its ":2," flags
std::string unique_name(const std::string& name) { return name.substr(0, name.find(':')); }

// read_small_file - PATH's bytes, not following a link, only a regular
// file of one name; false, errno set, when it can't be read. A file
// larger than READ_LIMIT is not read: LARGE says so.
bool read_small_file(const std::string& path, std::string& bytes, struct stat& st, bool& large)
{
    FileDescriptor f(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
        errno = S_ISREG(st.st_mode) ? ELOOP : ENXIO;
        return false;
    }
    large = st.st_size > READ_LIMIT;
    bytes.clear();
    return large || read_to_end(f.fd, bytes);
}

// folder_names - the names in FOLDER that are no dot files, sorted; false
// when it can't be read
bool folder_names(const std::string& folder, std::vector<std::string>& names)
{
    FileDescriptor d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (d.fd < 0)
        return false;
    DIR* dir = ::fdopendir(d.fd);
    if (!dir)
        return false;
    d.fd = -1;
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    bool ok = errno == 0;
    (void)::closedir(dir);
    std::sort(names.begin(), names.end());
    return ok;
}

// field_text - TEXT fit for a field of the control line: no "!" (which
// would end the field) and no line end, at most FIELD_CHARS bytes
std::string field_text(const std::string& text)
{
    std::string out = text.substr(0, FIELD_CHARS);
    for (char& c : out) {
        if (c == '!')
            c = '|';
        else if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return out;
}

// plain_lines - TEXT with every CR LF and lone CR made LF
std::string plain_lines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// sender_of - the store's sender for MAIL: the From display name, else
// its address, else the envelope sender, in CP437 and cut to the field
std::string sender_of(const ReadMail& mail)
{
    std::string s = !mail.from_name.empty()      ? mail.from_name
                    : !mail.from_address.empty() ? mail.from_address
                    : !mail.envelope_sender.empty() ? mail.envelope_sender
                                                   : "unknown";
    size_t missing = 0;
    std::string cp = to_cp437(s, "UTF-8", missing);
    for (char& c : cp) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return cp.substr(0, SENDER_CHARS);
}

// detail_user - the remote user the addresses DELIVERED (one a line) name
std::string detail_user(const std::string& delivered, const std::string& address)
{
    size_t start = 0;
    while (start < delivered.size()) {
        size_t end = delivered.find('\n', start);
        std::string user = remote_user_of(delivered.substr(start, end - start), address);
        if (!user.empty())
            return user;
        start = end == std::string::npos ? delivered.size() : end + 1;
    }
    return "";
}

// Kinds of text the passes send.
enum class Kind { forward, bounce, other };

// Headings - what the four heading lines of a forwarded text say
struct Headings {
    std::string to, from, subject, date, time;
};

// heading_value - the text behind PREFIX on the line of TEXT that begins
// with it; false when there is none
bool heading_value(const std::string& text, const std::string& prefix, std::string& value)
{
    size_t at = text.find("\n" + prefix);
    if (at == std::string::npos)
        return false;
    at += 1 + prefix.size();
    value = text.substr(at, text.find('\n', at) - at);
    return true;
}

// read_headings - the headings of a forwarded TEXT; false when it has none
bool read_headings(const std::string& text, Headings& h)
{
    if (text.compare(0, 6, "\n To: ") != 0 || !heading_value(text, " To: ", h.to) ||
        !heading_value(text, " Fr: ", h.from) || !heading_value(text, " Re: ", h.subject))
        return false;
    std::string received;
    if (!heading_value(text, " Message was received on ", received))
        return false;
    size_t at = received.find(" at ");
    h.date = received.substr(0, at);
    h.time = at == std::string::npos ? "" : received.substr(at + 4);
    return true;
}

// read_text_file - the text file NAME (CR LF read as LF) into TEXT
bool read_text_file(const std::string& name, std::string& text)
{
    DosFile f;
    return f.open(name.c_str(), "r") && read_to_end(f, text);
}

// How one run of sendmail ended.
struct SendmailEnd {
    bool started = false;
    bool written = false;   // the whole message went to its standard input
    int status = -1;        // exit status, -1 when it died
    int signal = 0;         // the signal it died of
};

// run_sendmail - ARGV run, MESSAGE on its standard input, waited for
SendmailEnd run_sendmail(const std::vector<std::string>& argv, const std::string& message)
{
    SendmailEnd end;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return end;
    FileDescriptor in(pipe_fds[0]), out(pipe_fds[1]);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return end;
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    args.reserve(words.size() + 1);
    for (std::string& w : words)
        args.push_back(&w[0]);
    args.push_back(nullptr);
    pid_t pid = 0;
    // What the gateway printed so far must come before sendmail's own output.
    (void)std::fflush(stdout);
    int spawned = posix_spawn_file_actions_adddup2(&actions, in.fd, 0);
    if (spawned == 0)
        spawned = posix_spawn(&pid, words[0].c_str(), &actions, nullptr, args.data(), environ);
    (void)posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return end;
    end.started = true;
    (void)::close(in.fd);
    in.fd = -1;
    end.written = write_all(out.fd, message);
    (void)::close(out.fd);
    out.fd = -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return end;
    }
    if (WIFEXITED(status))
        end.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    return end;
}

std::string domain_of(const std::string& address) { return address.substr(address.find('@') + 1); }

}  // namespace

std::string maildir_fault(const std::string& folder)
{
    if (folder.empty())
        return "it is not set";
    if (folder[0] != '/')
        return "it is not an absolute path";
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0)
        return std::string("it can't be reached: ") + std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "it is a link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    for (const char* sub : {"new", "cur", "tmp"}) {
        const std::string path = folder + "/" + sub;
        if (::lstat(path.c_str(), &st) != 0)
            return std::string("it has no folder ") + sub;
        if (S_ISLNK(st.st_mode))
            return std::string("its folder ") + sub + " is a link";
        if (!S_ISDIR(st.st_mode))
            return std::string("its ") + sub + " is not a folder";
        if (::access(path.c_str(), W_OK | X_OK) != 0)
            return std::string("its folder ") + sub + " is not writable";
    }
    return "";
}

std::string mail_settings_fault(const Settings& set)
{
    if (set.sendmail.empty() || set.sendmail[0] != '/')
        return "POSTGATE_SENDMAIL \"" + shown(set.sendmail) + "\" can't be used: it is not an absolute path";
    if (!runnable(set.sendmail))
        return "POSTGATE_SENDMAIL \"" + shown(set.sendmail) + "\" can't be used: it is not a program this user may run";
    std::string why = address_fault(set.address);
    if (!why.empty())
        return "POSTGATE_ADDRESS \"" + shown(set.address) + "\" can't be used: " + why;
    why = maildir_fault(set.maildir);
    if (!why.empty())
        return "POSTGATE_MAILDIR \"" + shown(set.maildir) + "\" can't be used: " + why;
    return mime_reader_fault();
}

std::string mime_reader_fault()
{
    MimeReader reader;
    ReadMail read;
    std::string why;
    if (reader.read("Subject: x\n\nx\n", read, why))
        return "";
    return "GMime can't be used to read mail: " + why;
}

std::vector<std::string> sendmail_argv(const std::string& program, const std::string& sender,
                                       const std::string& recipient)
{
    return {program, "-i", "-f", sender, "--", recipient};
}

bool maildir_text(MimeReader& reader, const std::string& bytes, const std::string& address, IncomingMail& mail,
                  std::string& text, size_t& missing)
{
    ReadMail read;
    std::string why;
    if (!reader.read(bytes, read, why)) {
        if (!reader.loaded())
            return false;
        mail.sender = "unknown";
        mail.unfit = why;
        mail.automatic = "no envelope sender";
        text = "!remote!N!-\n";
        return true;
    }
    mail.sender = sender_of(read);
    mail.answer_to = read.envelope_sender;
    mail.automatic = read.automatic;
    std::string user = detail_user(read.delivered_to, address);
    std::string body = plain_lines(to_cp437(read.text, read.charset, missing));
    bool priv = false;
    // A control line on the first body line still says private, and names
    // the remote user when the address doesn't.
    control_line line;
    const std::string first = body.substr(0, body.find('\n'));
    if (!body.empty() && body[0] == '!' && first.size() < static_cast<size_t>(CONTROL_LINE_SIZE) &&
        parse_control_line(first.c_str(), line)) {
        priv = line.privacy != 0;
        if (user.empty())
            user = line.remote_user;
        body.erase(0, body.find('\n') == std::string::npos ? body.size() : body.find('\n') + 1);
    }
    if (!read.has_text)
        mail.unfit = "it has no plain-text part";
    else if (body.size() >= STORE_TEXT_LIMIT)
        mail.unfit = "the text comes to more than the 65535 bytes a message can hold";
    else if (user.empty())
        mail.unfit = "it names no remote user";
    size_t subject_missing = 0;
    const std::string subject = field_text(to_cp437(read.subject, "UTF-8", subject_missing));
    const std::string name = user.empty() ? "-" : field_text(user);
    text = "!remote!" + std::string(priv ? "P" : "N") + "!" + name + "!" + subject + "\n";
    if (mail.unfit.empty())
        text += body;
    return true;
}

bool MailTransport::default_server(std::string& server) const
{
    // No login: the mail system is reached through sendmail and the Maildir.
    server = "sendmail";
    return true;
}

std::string MailTransport::start_up_fault(const Settings& set, bool) const { return mail_settings_fault(set); }

std::string MailTransport::fault() const
{
    return runnable(set_.sendmail) ? "" : "sendmail " + set_.sendmail + " not runnable";
}

bool MailTransport::takes_name(const std::string& user) const { return sendable_address(user); }

std::string MailTransport::answered_id(const std::string& key)
{
    const std::string wanted = from_hex(key);
    for (const char* folder : FOLDERS) {
        std::vector<std::string> names;
        if (!folder_names(set_.maildir + "/" + folder, names))
            continue;
        for (const std::string& name : names) {
            if (unique_name(name) != wanted)
                continue;
            std::string bytes;
            struct stat st;
            bool large = false;
            ReadMail read;
            std::string why;
            if (read_small_file(set_.maildir + "/" + folder + "/" + name, bytes, st, large) && !large &&
                reader_.read(bytes, read, why))
                return read.message_id;
        }
    }
    return "";
}

SendResult MailTransport::send(const OutgoingMail& mail)
{
    if (!sendable_address(mail.user)) {
        failure_ = "recipient unusable";
        return SendResult::failed;
    }
    std::string text;
    if (!read_text_file(mail.file, text)) {
        failure_ = "file " + mail.file + " unreadable";
        return SendResult::failed;
    }
    const std::string domain = domain_of(set_.address);
    MailParts parts;
    parts.to = mail.user;
    parts.body = cp437_to_utf8(text);
    std::string sender = set_.address;
    Headings h;
    Kind kind = !mail.answers.empty() ? Kind::bounce : read_headings(text, h) ? Kind::forward : Kind::other;
    if (kind == Kind::forward) {
        parts.from_name = cp437_to_utf8(h.from);
        sender = tagged_address(set_.address, h.from);
        parts.subject = cp437_to_utf8(h.subject);
        parts.date = record_date(h.date, h.time, static_cast<long>(std::time(nullptr)));
    } else {
        parts.from_name = "POSTGATE";
        parts.subject = cp437_to_utf8(mail.comment);
        parts.date = record_date("", "", static_cast<long>(std::time(nullptr)));
    }
    parts.from_address = sender;
    if (kind == Kind::bounce) {
        parts.references = answered_id(mail.answers);
        parts.auto_reply = true;
        sender.clear();
    }
    parts.message_id = message_id(mail.answers + "\n" + mail.user + "\n" + text, domain);
    const SendmailEnd end = run_sendmail(sendmail_argv(set_.sendmail, sender, mail.user), message_text(parts));
    if (!end.started) {
        failure_ = fault().empty() ? "sendmail could not be started" : fault();
        return SendResult::failed;
    }
    if (end.signal != 0) {
        failure_ = "sendmail ended by signal " + std::to_string(end.signal);
        return SendResult::unknown;
    }
    if (end.status != 0) {
        failure_ = "sendmail failed with status " + std::to_string(end.status);
        return SendResult::failed;
    }
    if (!end.written) {
        // It took part of the message and said yes: nobody can tell what went.
        failure_ = "sendmail did not take the whole message";
        return SendResult::unknown;
    }
    return SendResult::sent;
}

Found MailTransport::arrived(const OutgoingMail&)
{
    // The mail system can't be asked: a hand-off of unknown outcome is made again.
    return Found::no;
}

bool MailTransport::take_mail(const std::string& folder, const std::string& name, IncomingMail& mail)
{
    const std::string relative = std::string(folder) + "/" + name;
    const std::string path = set_.maildir + "/" + relative;
    std::string bytes;
    struct stat st;
    bool large = false;
    if (!read_small_file(path, bytes, st, large))
        return false;
    mail = IncomingMail();
    mail.where = set_.maildir;
    mail.key = hex(unique_name(name));
    mail.place = path;
    mail.taken_up = true;
    current_ = Current();
    if (large) {
        mail.sender = "unknown";
        mail.unfit = "the mail is larger than the " + std::to_string(READ_LIMIT) + " bytes the gateway reads";
        mail.automatic = "a mail too large to read";
        current_.text = "!remote!N!-\n";
    } else if (!maildir_text(reader_, bytes, set_.address, mail, current_.text, current_.missing)) {
        errno = ELIBACC;
        return false;
    }
    current_.key = mail.key;
    current_.path = path;
    mail.identity = {hex(relative), hex(mail.sender), std::to_string(st.st_size), "-"};
    return true;
}

bool MailTransport::walk_folder(const std::string& folder, const std::function<void(const IncomingMail&)>& visit)
{
    std::vector<std::string> names;
    if (!folder_names(set_.maildir + "/" + folder, names)) {
        failure_ = "Maildir " + set_.maildir + " unreadable";
        return false;
    }
    for (const std::string& name : names) {
        IncomingMail mail;
        // A mail that went meanwhile is no mail; one that can't be read is
        // passed to the pass so that it is reported and waits.
        if (take_mail(folder, name, mail)) {
            visit(mail);
        } else if (errno != ENOENT) {
            const std::string relative = std::string(folder) + "/" + name;
            mail.where = set_.maildir;
            mail.key = hex(unique_name(name));
            mail.identity = {hex(relative), "-", "0", "0"};
            mail.sender = "unknown";
            mail.place = set_.maildir + "/" + relative;
            mail.taken_up = true;
            current_ = Current();
            visit(mail);
        }
    }
    return true;
}

bool MailTransport::walk(const std::function<void(const IncomingMail&)>& visit)
{
    if (!maildir_fault(set_.maildir).empty()) {
        failure_ = "Maildir " + set_.maildir + " unreadable";
        return false;
    }
    for (const char* folder : FOLDERS) {
        if (!walk_folder(folder, visit))
            return false;
    }
    current_ = Current();
    return true;
}

// moved_place - where below Maildir WHERE the mail of unique name NAME is
// now when it is not at its recorded place: a reader may have moved it
// from new to cur or changed its flags. "" when it is in neither folder;
// false when a folder can't be read.
bool moved_place(const std::string& where, const std::string& name, std::string& place)
{
    place.clear();
    for (const char* folder : FOLDERS) {
        std::vector<std::string> names;
        if (!folder_names(where + "/" + folder, names))
            return false;
        for (const std::string& n : names) {
            if (unique_name(n) == name) {
                place = std::string(folder) + "/" + n;
                return true;
            }
        }
    }
    return true;
}

Found MailTransport::find(const std::string& where, const std::string& key, const std::vector<std::string>& identity,
                          IncomingMail& mail)
{
    if (identity.size() < 4)
        return Found::no;
    // The unique name is the mail: a Maildir never gives one name to two
    // mails, and a copy or restore of the Maildir keeps names, not inodes.
    std::string place = from_hex(identity[0]);
    struct stat st;
    if (::lstat((where + "/" + place).c_str(), &st) != 0) {
        if (errno != ENOENT || !moved_place(where, from_hex(key), place)) {
            failure_ = "Maildir " + where + " unreadable";
            return Found::unreadable;
        }
        if (place.empty())
            return Found::no;
        if (::lstat((where + "/" + place).c_str(), &st) != 0) {
            if (errno == ENOENT)
                return Found::no;
            failure_ = "Maildir " + where + " unreadable";
            return Found::unreadable;
        }
    }
    // A mail's bytes never change once delivered.
    if (!S_ISREG(st.st_mode) || std::to_string(st.st_size) != identity[2])
        return Found::no;
    mail = IncomingMail();
    mail.where = where;
    mail.key = key;
    mail.identity = identity;
    mail.sender = from_hex(identity[1]);
    mail.place = where + "/" + place;
    mail.taken_up = true;
    return Found::yes;
}

bool MailTransport::open_text(const IncomingMail& mail, DosFile& file, bool)
{
    if (current_.key != mail.key || current_.path != mail.place) {
        errno = EIO;
        return false;
    }
    if (!file.open_memory() || !file.write(current_.text.data(), current_.text.size()) || !file.flush())
        return false;
    file.rewind();
    if (current_.missing > 0)
        report_.log(network_line::UNCONVERTED, current_.missing, shown(mail.place).c_str());
    return true;
}

bool MailTransport::unlink_mail(const std::string& path, int& err)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        err = errno;
        failure_ = "mail " + path + " not removed";
        return false;
    }
    if (!sync_maildir_folder(folder_of(path))) {
        err = errno;
        failure_ = "Maildir " + set_.maildir + " not on disk";
        return false;
    }
    return true;
}

bool MailTransport::remove(const IncomingMail& mail)
{
    int err = 0;
    return !mail.place.empty() && unlink_mail(mail.place, err);
}

bool MailTransport::mark_bounced(DosFile& file, int& err)
{
    // A bounced mail is done with: its file goes.
    (void)file.close();
    return unlink_mail(current_.path, err);
}

bool MailTransport::mark_again(const IncomingMail& mail, std::string& place, int& err)
{
    place = mail.place;
    err = 0;
    return unlink_mail(mail.place, err);
}

bool MailTransport::on_disk(const std::string& where)
{
    for (const char* folder : FOLDERS) {
        if (!sync_maildir_folder(where + "/" + folder))
            return false;
    }
    return true;
}
