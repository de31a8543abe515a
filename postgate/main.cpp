// postgate - the mail gateway between the host-mode mail store and the
// network's mail. One run: start-up (which ends holding the store's lock),
// finishing what the journal says a killed run left open, the
// remote-to-network pass, the network-to-remote pass when "-n" asks for
// it, close-down; exit 0 when everything tried was done, 75 when something
// was left for the next run. The run's record goes to the system log as
// the process ends. $POSTGATE_TRANSPORT picks the network: `net` and its
// queue (the default) or the office's mail system ("sendmail").
#include <cstdio>
#include <cstdlib>

#include "lan_transport.h"
#include "mail_transport.h"
#include "net_to_remote.h"
#include "recovery.h"
#include "report_lines.h"
#include "remote_to_net.h"
#include "run_context.h"
#include "run_record.h"
#include "screen.h"
#include "startup.h"
#include "status_report.h"

int main(int argc, char** argv)
{
    RunContext run;
    std::string why;
    if (!take_transport_settings(run.set, why)) {
        std::printf(start_line::NAME_REFUSED, why.c_str());
        return EXIT_FAILURE;
    }
    LanTransport lan(run.set, run.report);
    MailTransport mail(run.set, run.report);
    run.net = run.set.transport == "sendmail" ? static_cast<Transport*>(&mail) : &lan;
    record_run(argc, argv, run);
    check_args(argc, argv, run);
    if (run.set.scrn_on)
        clear_screen();
    show_logo(run.set);
    finish_last_run(run);
    remote_to_net_mail(run);
    if (run.set.outbound)
        net_to_remote_mail(run);
    cleanup(run);
    // exit, not return: the run's record is written by an exit handler,
    // and exit leaves main's run in place for it.
    std::exit(run_exit_status(run));
}
