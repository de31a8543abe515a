// report_lines - every line the gateway writes to the screen, the status
// report or standard error, named once. Each is a printf format whose
// arguments are listed beside it; the passes, recovery, close-down and
// gatectl use these names, never a copy of the text. A new line is added
// here, where it happens, and in the manual page.
#pragma once

// Start-up (standard output unless said otherwise; the run then ends).
namespace start_line {
constexpr const char NO_LOGIN_1[] = "You must be logged into a network server\n";
constexpr const char NO_LOGIN_2[] = "to run this program.  No server logins found\n";
constexpr const char UNKNOWN_OPTION[] = "Unknown option letter %c\n";                     // the letter
constexpr const char NO_ALIAS_FILE[] = "\nPOSTGATE: Can't get name alias file: %s\n";    // alias file
constexpr const char NO_HEADER_FILE[] = "\nPOSTGATE: Can't open procomm message header file: %s\n";  // header file
constexpr const char NO_MESSAGE_FILE[] = "\nPOSTGATE: Can't open procomm message file: %s\n";      // message file
constexpr const char NO_SERVER[] = "\nPOSTGATE: Mail server name is required\n";
constexpr const char NAME_REFUSED[] = "\nPOSTGATE: %s\n";                                 // the refusal
constexpr const char BAD_LOCK_WAIT[] = "\nPOSTGATE: POSTGATE_LOCK_WAIT must be a whole number of seconds\n";
constexpr const char NO_LOCK[] = "\nPOSTGATE: Can't lock procomm message header file: %s\n";  // header file
// standard error, exit 75: header file, seconds
constexpr const char STORE_IN_USE[] = "POSTGATE: The store %s is in use by another program; gave up after %d seconds\n";
constexpr const char NO_JOURNAL[] = "\nPOSTGATE: Can't open journal file %s: %s\n";     // journal, why
constexpr const char BAD_LIFETIME[] = "\nPOSTGATE: POSTGATE_LIFETIME must be a whole number of days\n";
constexpr const char NO_RETRY_FILE[] = "\nPOSTGATE: Can't open retry file %s: %s\n";    // retry file, why
constexpr const char LOGO_1[] = "\n\nPOSTGATE Ver. 1.5c - LAN/host mail gateway";
constexpr const char LOGO_2[] = "\nCopyright (c) 2026 the postgate project. All rights reserved.";
}  // namespace start_line

// The remote-to-network pass.
namespace remote_line {
// screen: the message at hand (number; recipient, sender, subject shown; date, time)
constexpr const char SHOW_NUMBER[] = "\n\n Processing message number %d";
constexpr const char SHOW_TO[] = "\n To: %s";
constexpr const char SHOW_FROM[] = "\n Fr: %s";
constexpr const char SHOW_SUBJECT[] = "\n Re: %s";
constexpr const char SHOW_RECEIVED[] = "\n Message was received on %.8s at %.8s";
// screen, whatever "-q" says; the run ends with status 1: the file's name
constexpr const char NO_TEMP_FILE[] = "\nPOSTGATE: Can't create temporary file, %s. Program Ending.";
// screen: a message that is not forwarded this run, or given up (number)
constexpr const char NOT_FORWARDED[] = "\nCould not forward message # %d\n";
// report: number, network user shown
constexpr const char SEND_FAILED[] =
    "\nPOSTGATE: Could not forward message # %d to network user \"%s\"; it will be offered again next run\n";
constexpr const char TEMP_FAILED[] =   // number
    "\nPOSTGATE: Could not write message # %d to a temporary file; it will be offered again next run\n";
constexpr const char ALIAS_UNREADABLE[] =   // alias file, number
    "\nPOSTGATE: Could not read name alias file %s; message # %d will be offered again next run\n";
constexpr const char PAST_END[] =   // number, message file
    "\nPOSTGATE: The text of message # %d runs past the end of %s; it is not forwarded (run gatectl check)\n";
constexpr const char MARK_FAILED[] =   // number
    "\nPOSTGATE: Could not mark message # %d as forwarded; the next run marks it without sending it again\n";
constexpr const char UNMARK_FAILED[] =   // number
    "\nPOSTGATE: Could not take the forwarded mark off message # %d; it stays marked\n";
constexpr const char RECEIPT_FAILED[] =   // number, the store's reason
    "\nPOSTGATE: Could not store the receipt for message # %d because %s; it will be stored next run\n";
constexpr const char HEADER_UNREADABLE[] =   // header file, records read
    "\nPOSTGATE: Could not read header file %s after its first %ld records; the rest are offered again next run\n";
// report: a dead letter (recipient shown; date, time), three pieces
constexpr const char ENTRY_HEAD[] = "\nPOSTGATE: ";
constexpr const char DEAD_LETTER[] = "\n\t Message for \"%s\" sent to \"DEADLETTER\"";
constexpr const char DEAD_RECEIVED[] = "\n\t Message was received on %.8s at %.8s\n\n";
// report: a refusal (recipient shown)
constexpr const char REFUSED_1[] = "\n\t Message for \"%s\" not forwarded because";
constexpr const char REFUSED_2[] = "\n\t that username is aliased to \"NOFWD\"\n\n";
// report: the pass's counts
constexpr const char FORWARDED_COUNT[] = "\n\t %d messages forwarded.";
constexpr const char DEAD_COUNT[] = "\n\t %d dead letters mailed to user \"DEADLETTER\"";
// report: a message given up after the lifetime (number, recipient shown, days)
constexpr const char EXPIRED[] =
    "\nPOSTGATE: Message # %d for \"%s\" could not be forwarded for %d days; its sender was told\n";
// the reason a refusal's receipt gives
constexpr const char REFUSAL_REASON[] = "Sysop has disabled forwarding for that username";
// the reason the receipt of a message given up gives (days)
constexpr const char EXPIRY_REASON[] = "Could not be forwarded for %d days";
// the comment a forwarded message carries (recipient, 31 characters at most)
constexpr const char COMMENT[] = "To Procomm User: %.31s";
}  // namespace remote_line

// The network-to-remote pass.
namespace network_line {
constexpr const char HEADING[] = "\n\nPOSTGATE: Beginning Net->Remote Mail Forwarding\n";   // screen and report
constexpr const char STORED_1[] = "\nForward net mail from \"%s\" to remote user \"%s\"\n";   // sender, remote user
constexpr const char STORED_2[] = "\tat %s  %s\n";                                          // date, time
constexpr const char SPOOL_UNOPENED[] = "Net to remote: Couldn't open spool file: %s errno=%d %d\n";  // place, errno, DOS code
constexpr const char SPOOL_UNREAD[] =   // place, errno, DOS code
    "Net to remote: Couldn't read spool file: %s errno=%d %d; the mail stays in the queue\n";
constexpr const char LIST_UNREADABLE[] =   // remote user, sender, user list
    "Could not look up remote user \"%s\" for mail from net user \"%s\" because %s can't be read; the mail stays in "
    "the queue\n";
constexpr const char NOT_STORED_1[] = "Net to remote: Couldn't store mail from net user \"%s\" to remote user \"%s\"\n";
constexpr const char NOT_STORED_2[] = "\tbecause %s; the mail stays in the queue\n";   // the store's reason
constexpr const char REMOVAL_FAILED[] =   // sender, number
    "Stored mail from net user \"%s\" as message # %d, but couldn't take it out of the queue; it won't be stored again\n";
constexpr const char BOUNCING_1[] = "Could not forward mail from net user \"%s\" to remote\n";   // sender
constexpr const char BOUNCING_2[] = "\tuser \"%s\" because remote user name is not in %s\n";     // remote user, list
constexpr const char NO_BOUNCE_FILE[] = "\tCould not create tmp file\n";
constexpr const char BOUNCE_FILE_FAILED[] = "\tCould not write tmp file %s, so no bounce was sent\n";   // file
constexpr const char BOUNCE_FAILED[] = "Could not mail the bounce to net user \"%s\"; it will be sent next run\n";
constexpr const char MARK_FAILED[] =   // place, errno, DOS code
    "\tCouldn't write \"#\" into spool file %s errno=%d %d; the bounce was sent, and the next run writes it\n";
constexpr const char QUEUE_UNREADABLE[] =   // the queue's label
    "Net to remote: Couldn't read the queue of %s; the rest of it waits for the next run\n";
constexpr const char UNFIT_1[] = "Could not forward mail from net user \"%s\" to remote user \"%s\"\n";
constexpr const char UNFIT_2[] = "\tbecause %s\n";   // why it can't be stored
// report: automatic mail given up after the lifetime (sender, remote user, days)
constexpr const char EXPIRED_UNANSWERED[] =
    "\nPOSTGATE: Mail from net user \"%s\" for remote user \"%s\" could not be stored for %d days\n";
constexpr const char NOT_ANSWERED[] =   // why the mail is automatic
    "\tThe mail is automatic (%s), so no bounce is sent; it is removed\n";
constexpr const char NOT_REMOVED[] = "\tCouldn't remove it; the next run tries again\n";
constexpr const char UNCONVERTED[] =   // count, place
    "Net to remote: %zu characters of %s that the store can't hold are stored as \"?\"\n";
// the text of a bounce for mail that can't be stored (the reason)
constexpr const char UNFIT_TEXT[] = "POSTGATE: Could not forward your mail\n\tbecause %s.\n";
// report: a mail given up after the lifetime (sender, remote user, days)
constexpr const char EXPIRED[] =
    "\nPOSTGATE: Mail from net user \"%s\" for remote user \"%s\" could not be stored for %d days; returned to its "
    "sender\n";
// report: a bounce given up after the lifetime (sender, remote user, days)
constexpr const char GIVEN_UP[] =
    "\nPOSTGATE: The bounce of mail from net user \"%s\" for remote user \"%s\" could not be mailed for %d days; it "
    "is given up\n";
constexpr const char GIVE_UP_MARK_FAILED[] =   // place, errno, DOS code
    "\tCouldn't write \"#\" into spool file %s errno=%d %d; the next run gives the bounce up\n";
// the text of the bounce that returns a mail given up (remote user, days)
constexpr const char EXPIRY_TEXT[] =
    "POSTGATE: Could not forward your mail to remote user \"%s\"\n\tbecause it could not be stored for %d days.\n";
// the comment and the text of a bounce (remote user)
constexpr const char BOUNCE_COMMENT[] = "Mail Address Error";
constexpr const char BOUNCE_TEXT[] =
    "POSTGATE: Could not forward your mail to remote user \"%s\"\n\tbecause that user name is not a valid remote user.\n";
}  // namespace network_line

// Recovery of what a killed run left open.
namespace recovery_line {
constexpr const char STORE_NOT_ON_DISK[] =   // header file, message file
    "\nPOSTGATE: Could not put header file %s and message file %s on disk; what the last run left open waits for "
    "the next run\n";
constexpr const char QUEUE_UNREADABLE[] =   // the queue's label
    "Net to remote: Couldn't read the queue of %s; what the last run left open waits for the next run\n";
constexpr const char MISFIT[] =   // sequence, header file
    "Net to remote: The journal's lengths for queue entry %lu don't fit header file %s; nothing was cut back, and "
    "the mail stays in the queue\n";
constexpr const char CUT_FAILED[] =   // header file, message file, sequence
    "Net to remote: Couldn't cut header file %s and message file %s back to where the last run's append of queue "
    "entry %lu began; the mail stays in the queue\n";
}  // namespace recovery_line

// Close-down and the whole run.
namespace close_line {
constexpr const char HEADER_NOT_ON_DISK[] =   // header file
    "\nPOSTGATE: Could not put header file %s on disk; its marks may be lost if the machine stops now\n";
constexpr const char JOURNAL_FAILED[] = "\nPOSTGATE: Could not write journal file %s: %s\n";   // journal, why
constexpr const char RETRY_FAILED[] = "\nPOSTGATE: Could not write retry file %s: %s\n";   // retry file, why
constexpr const char COMPLETE[] = "\n\nPOSTGATE: Mail forwarding complete.\n";   // screen
constexpr const char REPORT_COMMENT[] = "POSTGATE Status";
// report ("\nPOSTGATE: %s\n") and standard error (after the program's
// name), also gatectl's: the queue's label, seconds
constexpr const char QUEUE_IN_USE[] = "The queue %s\\QUEUE is in use by another program; gave up after %d seconds";
constexpr const char TOLD_IN_REPORT[] = "\nPOSTGATE: %s\n";
// standard error: what was left undone; then, when known, the first failure's cause
constexpr const char INCOMPLETE[] = "POSTGATE: Run incomplete: %s\n";
}  // namespace close_line
