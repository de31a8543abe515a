// settings - the gateway's process-wide configuration and run state.
//
// Start-up (check_args) fills them from the command line; afterwards only
// transactions, tmp_msg and tfile change. Text settings are terminated
// strings in fixed arrays; a command-line value is cut to the array less one.
#pragma once

#include <cstdint>

#include "dos_file.h"
#include "msg_header.h"

// Bits of the options word.
constexpr int16_t OPT_NO_FORWARDING = 1;   // send no network mail
constexpr int16_t OPT_UNFORWARD_ALL = 2;   // take forwarded marks off
constexpr int16_t OPT_NO_REPORT = 4;       // no operator's status report

extern char server_name[80];      // mail server, bare name
extern char alias_file[80];       // "alias.dat"
extern char hdrname[80];          // "pcplus.hdr"
extern char msgname[80];          // "pcplus.msg"
extern char userfile_name[80];    // "pcplus.usr"
extern char statusfile_name[13];  // status report file, empty when none
extern char tfile[13];            // temporary message file of the forwarding pass

extern int16_t ret_rec;           // return receipts wanted
extern int16_t scrn_on;           // screen output wanted
extern int16_t outbound_flag;     // run the network-to-remote pass
extern int16_t options;           // options word, bits above
extern int16_t transactions;      // messages transferred in this run

extern DosFile hdrs;              // header file, "r+b", start-up to cleanup
extern DosFile msgs;              // message file, "rb", start-up to cleanup
extern DosFile statusfile;        // status report, text "w+", or closed

extern msg_header tmp_msg;        // the header record being processed

// reset_settings - every setting back to its initial value, streams closed
void reset_settings();
