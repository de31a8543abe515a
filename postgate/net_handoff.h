// net_handoff - handing a file to `net` as mail when the outcome matters:
// names that can't be passed to net as one word are never put into a
// command, and a send whose outcome is unknown (net died of a signal, or
// a run was killed while net ran) is settled by looking for the mail in
// the server's queue.
#pragma once

#include <string>

// passable_name - whether NAME can be given to net as one word: not
// empty, and no blank, double quote or control byte in it
bool passable_name(const std::string& name);

// text_file_bytes - TEXT as a text-mode file holds it (each "\n" CR LF),
// which is what net stores as the spool file
std::string text_file_bytes(const std::string& text);

// queued_mail - whether the queue of SERVER (bare name) holds mail that
// `net mail` sending BYTES to U_NAME with comment CMNT from this machine's
// login would have made: same sender, addressee, comment and spool bytes.
// 1 found, 0 not there, -1 when the queue (or a spool file that might be
// it) can't be read, so nothing can be said
int queued_mail(const std::string& server, const std::string& u_name, const std::string& cmnt,
                const std::string& bytes);

// The result of send_outcome when nobody can tell whether the mail went.
constexpr int SEND_UNKNOWN = -2;

// send_outcome - mail_file's result for TFILE (holding BYTES) settled: 0
// sent, SEND_UNKNOWN when that can't be told, any other value not sent.
// A net that died of a signal may have queued the mail; the queue then says.
int send_outcome(const char* tfile, const char* server, const char* u_name, const char* cmnt,
                 const std::string& bytes);
