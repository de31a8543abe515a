// logins - the login table LOGINS under the network root: one
// "SERVER<tab>USER" line per login, in the order of logging in. Opened
// without following a link and never blocking on anything but a regular
// file; locked with an exclusive flock while it is changed. Logging in
// makes the server folder. Failures are returned with a reason.
#include "lan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "lan_io.h"
#include "server_file.h"
#include "server_path.h"
#include "text_rules.h"
#include "whole_file.h"

using namespace lan_io;

namespace {

// login_key - a server name as logins are matched: a to z as A to Z,
// trailing white space dropped (the gateway drops it from the name it is
// given)
std::string login_key(const std::string& server)
{
    return trim_white_space_right(upper_az_text(bare_server(server)));
}

std::string logins_path()
{
    return lan_root() + "/LOGINS";
}

// parse_logins - the lines of a login table; a CR before a line's LF is
// not part of the line
std::vector<Login> parse_logins(const std::string& text)
{
    std::vector<Login> logins;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            logins.push_back(Login{line, ""});
        else
            logins.push_back(Login{line.substr(0, tab), line.substr(tab + 1)});
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return logins;
}

// open_logins_locked - LOGINS opened for changing and locked, made when missing
bool open_logins_locked(Descriptor& fd, std::string& text, std::string& why)
{
    if (lan_root().empty()) {
        why = "LANTASTIC_ROOT names no network";
        return false;
    }
    if (!make_dir(lan_root())) {
        why = reason(lan_root());
        return false;
    }
    Descriptor opened(open_in_folder(AT_FDCWD, logins_path(), O_RDWR | O_CREAT, 0666));
    if (!opened.is_open() || !lock(opened.get()) || !read_to_end(opened.get(), text)) {
        why = reason(logins_path());
        return false;
    }
    fd.take(opened);
    return true;
}

}  // namespace

std::vector<Login> read_logins()
{
    if (lan_root().empty())
        return {};
    Descriptor fd(open_in_folder(AT_FDCWD, logins_path(), O_RDONLY, 0));
    std::string text;
    if (!fd.is_open() || !read_to_end(fd.get(), text))
        return {};
    return parse_logins(text);
}

bool find_login(const std::string& server, Login& login)
{
    std::string key = login_key(server);
    for (const Login& l : read_logins()) {
        if (login_key(l.server) == key) {
            login = l;
            return true;
        }
    }
    return false;
}

bool add_login(const std::string& server, const std::string& user, bool& already, std::string& why)
{
    already = false;
    std::string name = bare_server(server);
    // The login line keeps the name as given, trailing blanks included, as
    // the redirector reports it; the folder is the server the gateway
    // reaches under that login, whose name has no trailing white space.
    std::string trimmed = trim_white_space_right(name);
    std::string folder = server_folder(trimmed);
    if (folder.empty()) {
        why = lan_root().empty() ? "LANTASTIC_ROOT names no network" : "\\\\" + name + " names no server";
        return false;
    }
    // Both names go into net's command text as one word each.
    if (trimmed.find(' ') != std::string::npos) {
        why = "a server name can't hold a blank";
        return false;
    }
    why = name_fault(user, NameUse::login);
    if (!why.empty())
        return false;
    Descriptor fd;
    std::string text;
    if (!open_logins_locked(fd, text, why))
        return false;
    for (const Login& l : parse_logins(text))
        already = already || login_key(l.server) == login_key(name);
    if (!already) {
        std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") + name + "\t" + user + "\n";
        if (lseek(fd.get(), 0, SEEK_END) < 0 || !write_all(fd.get(), line.data(), line.size()) ||
            !finish_file(fd)) {
            why = reason(logins_path());
            return false;
        }
    }
    if (!make_dir(folder)) {
        why = reason(folder);
        return false;
    }
    return true;
}

bool remove_login(const std::string& server, std::string& why)
{
    Descriptor fd;
    std::string text;
    if (!open_logins_locked(fd, text, why))
        return false;
    std::string kept;
    bool found = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, stop - start);
        std::vector<Login> one = parse_logins(line);
        if (!one.empty() && login_key(one[0].server) == login_key(server))
            found = true;
        else
            kept += line;
        start = stop;
    }
    if (!found) {
        why = "not logged in to \\\\" + bare_server(server);
        return false;
    }
    if (ftruncate(fd.get(), 0) != 0 || !pwrite_all(fd.get(), kept.data(), kept.size(), 0) || !finish_file(fd)) {
        why = reason(logins_path());
        return false;
    }
    return true;
}
