// run_record - one line per run in the system log, so that a run under
// "-q" from cron or a timer leaves a trace: the run's counts, the exit
// status and the first failure's cause, sent as a datagram in the local syslog format
// ("<PRI>Mmm dd hh:mm:ss postgate[PID]: TEXT") to /dev/log, or to the
// socket that POSTGATE_LOG_SOCKET names. The line is written from an exit
// handler, so start-up failures are recorded too. A log that can't be
// reached is not an error of the run: the line is then dropped, as the
// system's own syslog client drops it. A run killed by a signal leaves
// no line.
#include "run_record.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "clock.h"
#include "format.h"
#include "log_socket.h"
#include "run_context.h"
#include "version.h"

namespace {

constexpr int FACILITY_MAIL = 2;
constexpr int SEVERITY_ERR = 3;
constexpr int SEVERITY_WARNING = 4;
constexpr int SEVERITY_INFO = 6;
const char DEFAULT_SOCKET[] = "/dev/log";

// severity - a complete run is news, a run that left work is a warning, a
// run that could not start (or stopped) an error
int severity(int status)
{
    if (status == 0)
        return SEVERITY_INFO;
    return status == EXIT_INCOMPLETE ? SEVERITY_WARNING : SEVERITY_ERR;
}

// log_timestamp - "Mmm dd hh:mm:ss" of the local clock, the day padded
// with a blank as the syslog format has it
std::string log_timestamp()
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    LocalTime now = local_now();
    int month = now.month >= 1 && now.month <= 12 ? now.month - 1 : 0;
    char text[32];
    (void)std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", months[month], now.day % 100, now.hour % 100,
                  now.minute % 100, now.second % 100);
    return text;
}

// log_socket_path - POSTGATE_LOG_SOCKET when set and not empty, else /dev/log
std::string log_socket_path()
{
    const char* path = std::getenv(LOG_SOCKET_VARIABLE);
    return path && *path ? path : DEFAULT_SOCKET;
}

// write_record - the exit handler: send the line for STATUS and the run
// RUN (main's, which exit leaves in place)
void write_record(int status, void* run)
{
    char head[64];
    (void)std::snprintf(head, sizeof head, "<%d>", FACILITY_MAIL * 8 + severity(status));
    std::string line = std::string(head) + log_timestamp() + " postgate[" + std::to_string(getpid()) +
                       "]: " +
                       run_summary(static_cast<const RunContext*>(run)->counts, status,
                                   first_cause(*static_cast<const RunContext*>(run)));
    send_log_datagram(log_socket_path(), line);
}

}  // namespace

std::string run_summary(const RunCounts& c, int status, const std::string& cause)
{
    // The items given up are named only when there are any, so that the
    // record of every other run reads as it always has.
    std::string text = format("forwarded %d, dead letters %d, refused %d, delivered %d, bounced %d, ", c.forwarded,
                              c.dead, c.refused, c.delivered, c.bounced);
    if (c.expired > 0)
        text += format("expired %d, ", c.expired);
    text += format("failed %d, exit status %d", c.failed, status);
    if (status != 0 && !cause.empty())
        text += ", first failure: " + cause;
    return text;
}

void record_run(int argc, char** argv, const RunContext& run)
{
    if (long_option(argc, argv))
        return;
    // The run is main's: exit() ends the process without unwinding main,
    // so it is still there when the handler runs.
    on_exit(write_record, const_cast<RunContext*>(&run));
}
