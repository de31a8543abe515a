// lookup - which alias line wins for a remote name, and what a run does
// with a message for it: forward it to the line's network user, send it
// to "deadletter", or refuse it. The name is cut to the 31 characters of a
// recipient field first, as a stored message carries it. Also tells
// whether the network user has an account and whether the user list holds
// the name, for mail the other way. Reads the alias file, the accounts
// and the user list. Exit 0 when a line matches, 1 when none does, 2 when
// the alias file can't be read.
#include <cstdio>
#include <cstring>

#include "alias.h"
#include "exit_status.h"
#include "gatectl.h"
#include "lan_transport.h"
#include "mail_text.h"
#include "net_to_remote.h"
#include "settings.h"
#include "text_rules.h"

namespace gatectl {

namespace {

constexpr size_t RECIP_CHARS = 31;   // a stored recipient holds this many

// show_address - the address sendmail is given for NETWORK_USER
void show_address(const std::string& network_user)
{
    if (sendable_address(network_user))
        std::printf("address:   handed to sendmail for %s\n", quoted(network_user).c_str());
    else
        std::printf("address:   %s is no address sendmail may be given: the message is never sent\n",
                    quoted(network_user).c_str());
}

// show_account - whether the mail server has an account for NETWORK_USER
// (on the mail system: the address it goes to)
void show_account(const Settings& set, const std::string& network_user)
{
    if (set.transport == "sendmail") {
        show_address(network_user);
        return;
    }
    std::vector<std::string> accounts;
    std::string why;
    if (set.server_name.empty()) {
        std::printf("account:   not checked: this machine is logged in to no server\n");
        return;
    }
    if (!read_accounts(set, accounts, why))
        std::printf("account:   not checked: the accounts of %s can't be read (%s)\n", server_path(set).c_str(),
                    why.c_str());
    else if (has_account(accounts, network_user))
        std::printf("account:   %s has an account on %s\n", quoted(network_user).c_str(), server_path(set).c_str());
    else
        std::printf("account:   %s has NO account on %s: mail to it is queued for nobody\n",
                    quoted(network_user).c_str(), server_path(set).c_str());
}

// show_user_list - whether network mail with a control line for NAME is delivered
void show_user_list(const Settings& set, const char* name)
{
    if (set.transport == "sendmail" && !set.address.empty())
        std::printf("reply to:  %s reaches %s from the mail system\n", quoted(tagged_address(set.address, name)).c_str(),
                    quoted(name).c_str());
    if (check_addr(set, name) == UserCheck::listed)
        std::printf("user list: %s is in %s: network mail for it is delivered\n", quoted(name).c_str(),
                    set.userfile_name.c_str());
    else
        std::printf("user list: %s is not in %s (or the list can't be read): network mail for it is bounced\n",
                    quoted(name).c_str(), set.userfile_name.c_str());
}

}  // namespace

int lookup_command(const Settings& set, const std::string& wanted)
{
    std::string name = wanted.substr(0, RECIP_CHARS);
    std::vector<AliasPiece> pieces;
    std::string why;
    if (!read_alias_pieces(set, pieces, why)) {
        std::printf("gatectl: can't read name alias file %s: %s\n", set.alias_file.c_str(), why.c_str());
        return EXIT_TROUBLE;
    }
    if (name.size() < wanted.size())
        std::printf("name:      %s (cut to the %zu characters a message's recipient holds)\n",
                    quoted(name).c_str(), RECIP_CHARS);
    else
        std::printf("name:      %s\n", quoted(name).c_str());
    char u_name[32] = "";
    AliasLookup found = lookup_alias(set, name.c_str(), u_name, sizeof u_name);
    int at = first_match(pieces, name.c_str());
    if (found == AliasLookup::unreadable) {
        std::printf("gatectl: can't read name alias file %s to its end\n", set.alias_file.c_str());
        return EXIT_TROUBLE;
    }
    if (found == AliasLookup::not_found || at < 0) {
        std::printf("line:      none of the %zu lines of %s holds it\n", pieces.size(), set.alias_file.c_str());
        std::printf("action:    dead letter: forwarded to network user \"deadletter\"\n");
        show_account(set, "deadletter");
        show_user_list(set, name.c_str());
        return 1;
    }
    std::string text = without_line_end(pieces[static_cast<size_t>(at)].text);
    std::printf("line:      %d: %s\n", pieces[static_cast<size_t>(at)].line, shown(text).c_str());
    // The line end that a name at the end of its line keeps is no part of it.
    std::string user = without_line_end(u_name);
    if (is_nofwd(user)) {
        std::printf("action:    refused: the line is a NOFWD line\n");
    } else if (!passable_name(user)) {
        std::printf("action:    none: network user %s can't be given to net, so the message is never sent\n",
                    quoted(user).c_str());
    } else {
        std::printf("action:    forwarded to network user %s\n", quoted(user).c_str());
        show_account(set, user);
    }
    show_user_list(set, name.c_str());
    return 0;
}

}  // namespace gatectl
