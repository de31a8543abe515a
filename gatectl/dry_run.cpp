// dry_run - what a postgate run with the given options would do now,
// message by message: forward to whom, refuse, dead letter, deliver,
// bounce, receipts, the status report, and the counts and exit status of
// the run's record. It follows the run's own sequence with the gateway's
// own option rules, alias lookup, user list lookup and control line
// parser, and assumes that every send and every store succeeds. It reads
// everything and writes nothing: no temporary file, no mark, no net call.
// It holds the store's lock shared while it reads, as a reader does, and
// lets it go before it ends; the journal is read, never written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "alias.h"
#include "gatectl.h"
#include "mail_store.h"
#include "net_handoff.h"
#include "net_services.h"
#include "net_to_remote.h"
#include "remote_to_net.h"
#include "run_record.h"
#include "server_path.h"
#include "settings.h"
#include "startup.h"
#include "text_rules.h"

namespace gatectl {

namespace {

// The state a predicted run carries from step to step.
struct Prediction {
    RunCounts counts;
    int transactions = 0;
    bool report = false;     // a status report is kept
    int16_t last_num = 0;    // the store's last message number
    long msg_len = -1;       // the message file's length, -1 when unknown
    std::string store_refuses;  // why the store takes nothing, "" when it does
    Journal journal;         // the hand-offs an earlier run left open
    bool report_unmailed = false;  // the report was due and can't go out
};

// stop - the run would end at start-up with STATUS
int stop(const std::string& why, int status = 1)
{
    std::printf("start-up: postgate would stop here with %s\n", why.c_str());
    std::printf("record:   %s\n", run_summary(RunCounts(), status).c_str());
    return 0;
}

// start_up - the run's start-up tests in their order, with the options
// ARGV; "" when it starts
std::string start_up(int argc, char** argv)
{
    std::string refusal = update_refusal(alias_file);
    if (!refusal.empty())
        return std::string("\"Can't get name alias file: ") + alias_file + "\" (" + refusal + ")";
    refusal = update_refusal(hdrname);
    if (!refusal.empty())
        return std::string("\"Can't open procomm message header file: ") + hdrname + "\" (" + refusal + ")";
    refusal = read_refusal(msgname);
    if (!refusal.empty())
        return std::string("\"Can't open procomm message file: ") + msgname + "\" (" + refusal + ")";
    if (server_name[0] == '\0')
        return "\"Mail server name is required\"";
    refusal = name_refusal(argc, argv);
    if (!refusal.empty())
        return "\"" + refusal + "\"";
    return "";
}

// take_lock - the store's lock, shared, with the run's wait; "" when had,
// else the run's start-up message, STATUS set
std::string take_lock(StoreLock& lock, int& status)
{
    int wait = 0;
    status = 1;
    if (!lock_wait_setting(wait))
        return "\"POSTGATE_LOCK_WAIT must be a whole number of seconds\"";
    std::string path;
    resolve_name(hdrname, path);
    int err = lock.acquire(path, LockMode::shared, wait);
    if (err == EWOULDBLOCK) {
        status = 75;
        return std::string("\"The store ") + hdrname + " is in use by another program; gave up after " +
               std::to_string(wait) + " seconds\"";
    }
    if (err != 0)
        return std::string("\"Can't lock procomm message header file: ") + hdrname + "\"";
    return "";
}

// show_recovery - what start-up and the journal's recovery do first
void show_recovery(const Prediction& p)
{
    for (const std::string& name : temp_files_here())
        std::printf("start-up: remove %s, left by a run that died (unless a running program holds it)\n",
                    shown(name).c_str());
    for (const auto& item : p.journal.items())
        std::printf("journal:  %s\n", shown(describe_item(item.first, item.second)).c_str());
}

// store_refusal - why the store takes no message at all, as the append
// decides, with message file length MSG_LEN and RECORDS, HDR_LEN bytes
std::string store_refusal(const std::vector<msg_header>& records, long hdr_len, long msg_len)
{
    int16_t last_num = records.empty() ? static_cast<int16_t>(0) : records.back().msg_num;
    if (hdr_len % static_cast<long>(MSG_HEADER_SIZE) != 0)
        return std::string("header file ") + hdrname + " is not a whole number of records";
    if (msg_len >= MSG_BYTE_LIMIT)
        return std::string("message file ") + msgname + " already holds 65536 bytes or more";
    if (last_num == MSG_NUM_LAST)
        return "the last message number is already 32767";
    long claimed = 0;
    for (const msg_header& rec : records)
        claimed = std::max(claimed, text_end(rec));
    if (msg_len < claimed)
        return "the store is damaged";
    return "";
}

// store_one - the number the next stored message gets, or 0 when the store refuses it
int store_one(Prediction& p)
{
    if (!p.store_refuses.empty())
        return 0;
    p.last_num = static_cast<int16_t>(p.last_num + 1);
    return p.last_num;
}

// receipt - a return receipt for REC's sender
void receipt(Prediction& p, const msg_header& rec)
{
    int number = store_one(p);
    if (number)
        std::printf("          receipt for %s stored as message #%d\n", quoted(rec.sender).c_str(), number);
    else {
        std::printf("          receipt for %s not stored: %s\n", quoted(rec.sender).c_str(), p.store_refuses.c_str());
        ++p.counts.failed;   // the run stores it next time
    }
}

// remote_message - one message the pass takes up
void remote_message(Prediction& p, const msg_header& rec)
{
    char u_name[32] = "";
    std::string head = "remote   #" + std::to_string(rec.msg_num) + " for " + quoted(rec.recip) + ": ";
    if (p.msg_len >= 0 && text_end(rec) > p.msg_len) {
        std::printf("%sits text runs past the end of %s; not forwarded, left unmarked\n", head.c_str(), msgname);
        ++p.counts.failed;
        return;
    }
    int found = lookup_alias(rec.recip, u_name, sizeof u_name);
    if (found < 0) {
        std::printf("%sthe alias file can't be read; left unmarked for the next run\n", head.c_str());
        ++p.counts.failed;
        return;
    }
    bool dead = found == 0;
    if (dead)
        (void)std::snprintf(u_name, sizeof u_name, "%s", "deadletter");
    std::string user = without_line_end(u_name);
    if (is_nofwd(user)) {
        std::printf("%srefuse (NOFWD alias), mark forwarded\n", head.c_str());
        ++p.counts.refused;
        if (ret_rec)
            receipt(p, rec);
        return;
    }
    std::string to = quoted(user);
    if (!passable_name(user)) {
        std::printf("%snetwork user %s can't be given to net; not sent, left unmarked\n", head.c_str(), to.c_str());
        ++p.counts.failed;
        return;
    }
    if (options & OPT_NO_FORWARDING)
        std::printf("%s%smark forwarded without sending it to %s (-u1)\n", head.c_str(),
                    dead ? "no alias, dead letter; " : "", to.c_str());
    else
        std::printf("%s%sforward to network user %s, mark forwarded\n", head.c_str(),
                    dead ? "no alias, dead letter; " : "", to.c_str());
    ++p.counts.forwarded;
    if (dead)
        ++p.counts.dead;
    ++p.transactions;
    if (ret_rec && !(options & OPT_NO_FORWARDING))
        receipt(p, rec);
}

// remote_pass - every record of the header file in order
bool remote_pass(Prediction& p)
{
    std::vector<msg_header> records;
    long length = 0;
    if (!load_header_file(records, length))
        return false;
    p.last_num = records.empty() ? static_cast<int16_t>(0) : records.back().msg_num;
    p.msg_len = file_length(msgname);
    p.store_refuses = store_refusal(records, length, p.msg_len);
    long off = -static_cast<long>(MSG_HEADER_SIZE);
    for (const msg_header& rec : records) {
        off += static_cast<long>(MSG_HEADER_SIZE);
        if (options & OPT_UNFORWARD_ALL) {
            if (!(rec.status & MSG_HELD) && (rec.status & MSG_FORWARDED))
                std::printf("remote   #%d for %s: take the forwarded mark off (-u2)\n", rec.msg_num,
                            quoted(rec.recip).c_str());
        } else if (take_up_remote(rec) && journal_holds_message(p.journal, off)) {
            std::printf("remote   #%d for %s: settled by the journal first (above), not taken up by the pass\n",
                        rec.msg_num, quoted(rec.recip).c_str());
        } else if (take_up_remote(rec)) {
            remote_message(p, rec);
        }
    }
    return true;
}

// network_entry - one entry of the queue walk
void network_entry(Prediction& p, const QE& e)
{
    if (!forwarding_entry(e))
        return;
    std::string head = "network  " + std::to_string(e.QE_sequence) + " from " + quoted(e.QE_user);
    if (journal_holds_entry(p.journal, e)) {
        std::printf("%s: settled by the journal first (above), not taken up by the pass\n", head.c_str());
        return;
    }
    std::string path = server_path() + e.QE_spooled_file;
    std::string refusal = update_refusal(path.c_str());
    std::string line, why;
    bool got = false;
    if (refusal.empty() && !spool_first_line(e, line, got, why))
        refusal = why;
    if (!refusal.empty()) {
        std::printf("%s: spool file %s can't be opened for update (%s); left in the queue\n", head.c_str(),
                    shown(path).c_str(), refusal.c_str());
        return;
    }
    control_line parsed;
    if (!got || !parse_control_line(line.c_str(), parsed))
        return;
    head += " for " + quoted(parsed.remote_user) + ": ";
    int found = check_addr(parsed.remote_user);
    if (found < -1) {
        std::printf("%sthe user list %s can't be read; the mail stays in the queue\n", head.c_str(), userfile_name);
        ++p.counts.failed;
        return;
    }
    if (found != 0 && !passable_name(e.QE_user)) {
        std::printf("%sbounce: the sender's name can't be given to net; no bounce, the mail stays as it is\n",
                    head.c_str());
        ++p.counts.failed;
        return;
    }
    if (found != 0) {
        if (options & OPT_NO_FORWARDING)
            std::printf("%sbounce: \"#\" over the control line, no bounce sent to %s (-u1)\n", head.c_str(),
                        quoted(e.QE_user).c_str());
        else
            std::printf("%sbounce: \"#\" over the control line, \"Mail Address Error\" mailed to %s\n",
                        head.c_str(), quoted(e.QE_user).c_str());
        ++p.counts.bounced;
        return;
    }
    int number = store_one(p);
    if (!number) {
        std::printf("%snot stored: %s; left in the queue\n", head.c_str(), p.store_refuses.c_str());
        ++p.counts.failed;
        return;
    }
    std::printf("%sstore as message #%d for %s%s, remove the entry\n", head.c_str(), number,
                quoted(upper_az_text(parsed.remote_user)).c_str(), parsed.privacy ? " (private)" : "");
    ++p.counts.delivered;
    ++p.transactions;
}

bool network_pass(Prediction& p)
{
    std::vector<QE> entries;
    std::string why;
    if (!read_queue(entries, why)) {
        int err = errno;
        std::printf("network: the queue of %s can't be read (%s); the run would deliver nothing\n",
                    server_path().c_str(), why.c_str());
        ++p.counts.failed;
        tell_if_held(err);
        return true;
    }
    for (const QE& e : entries)
        network_entry(p, e);
    return true;
}

// close_down - whether the report is mailed: when the run transferred
// anything or met a failure; a report that can't go out ends the run with 75
void close_down(Prediction& p)
{
    char sysop[64] = "";
    if (!p.report) {
        std::printf("report:   none (%s)\n", (options & OPT_NO_REPORT) ? "-u4" : "no alias line holds SYSOP");
    } else if (p.transactions == 0 && p.counts.failed == 0) {
        std::printf("report:   kept but not mailed, since nothing is transferred\n");
    } else if (lookup_alias("SYSOP", sysop, sizeof sysop) != 1 || !passable_name(without_line_end(sysop))) {
        std::printf("report:   due, but the operator's name can't be read or given to net: not mailed\n");
        p.report_unmailed = true;
    } else if (options & OPT_NO_FORWARDING) {
        std::printf("report:   kept but not mailed (-u1)\n");
    } else {
        std::printf("report:   mailed to network user %s\n", quoted(without_line_end(sysop)).c_str());
    }
}

}  // namespace

int dry_run_command(int argc, char** argv)
{
    std::printf("gatectl: what postgate");
    for (int i = 1; i < argc; ++i)
        std::printf(" %s", argv[i]);
    std::printf(" would do now; nothing is changed\n");
    if (!take_server())
        return stop("\"You must be logged into a network server\"");
    take_options(argc, argv);
    print_warnings("warning:  ", argc, argv);
    std::string why = start_up(argc, argv);
    if (!why.empty())
        return stop(why);
    StoreLock lock;
    int status = 0;
    why = take_lock(lock, status);
    if (!why.empty())
        return stop(why, status);
    Prediction p;
    if (!read_run_journal(p.journal, why))
        return stop("\"Can't open journal file " + p.journal.path() + ": " + why + "\"");
    p.report = map_name("SYSOP", nullptr, 0) && !(options & OPT_NO_REPORT);
    show_recovery(p);
    if (!remote_pass(p))
        return 1;
    if (outbound_flag)
        network_pass(p);
    lock.release();
    close_down(p);
    if (!p.journal.items().empty())
        std::printf("note:     the counts leave out what the journal's hand-offs add\n");
    bool complete = p.counts.failed == 0 && !p.report_unmailed;
    std::printf("record:   %s\n", run_summary(p.counts, complete ? 0 : 75).c_str());
    return 0;
}

}  // namespace gatectl
