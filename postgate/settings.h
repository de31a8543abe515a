// settings - what one run of the gateway is told to do: the files, the
// mail server and the switches, filled once by start-up (the login test,
// then the command-line options) and read-only afterwards. The values a
// run starts from are the member initialisers below, the one place that
// says them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_lock.h"
#include "lifetime.h"

// Bits of the options word.
constexpr int16_t OPT_NO_FORWARDING = 1;   // send no network mail
constexpr int16_t OPT_UNFORWARD_ALL = 2;   // take forwarded marks off
constexpr int16_t OPT_NO_REPORT = 4;       // no operator's status report

// A file or server name from the command line is cut to this many bytes.
constexpr size_t SETTING_TEXT_MOST = 79;

struct Settings {
    std::string server_name;                  // mail server, bare name
    std::string alias_file = "alias.dat";     // the name alias file
    std::string hdrname = "pcplus.hdr";       // the store's header file
    std::string msgname = "pcplus.msg";       // the store's message file
    std::string userfile_name = "pcplus.usr"; // the remote users' list
    bool ret_rec = false;                     // return receipts wanted ("-r")
    bool scrn_on = true;                      // screen output wanted (no "-q")
    bool outbound = false;                    // run the network-to-remote pass ("-n")
    int16_t options = 0;                      // options word ("-u#"), bits above
    int lock_wait = LOCK_WAIT_DEFAULT;        // seconds any lock is waited for
    int lifetime = LIFETIME_DEFAULT;          // days an item may wait ($POSTGATE_LIFETIME), 0: for ever
    // The network: "net" (the LAN queue) or "sendmail" (the office's mail
    // system), and the mail system's settings ($POSTGATE_TRANSPORT,
    // $POSTGATE_SENDMAIL, $POSTGATE_ADDRESS, $POSTGATE_MAILDIR).
    std::string transport = "net";
    std::string sendmail = "/usr/sbin/sendmail";   // the program mail is handed to
    std::string address;                      // the gateway's own address
    std::string maildir;                      // the Maildir the gateway's mail arrives in

    bool no_forwarding() const { return (options & OPT_NO_FORWARDING) != 0; }
    bool unforward_all() const { return (options & OPT_UNFORWARD_ALL) != 0; }
    bool no_report() const { return (options & OPT_NO_REPORT) != 0; }
};

// setting_text - VALUE as a text setting holds it: cut to SETTING_TEXT_MOST
std::string setting_text(const char* value);
// take_transport_settings - the network's settings from the environment
// into SET; false, with the line that says why in WHY, when
// $POSTGATE_TRANSPORT names no network the gateway has
bool take_transport_settings(Settings& set, std::string& why);
