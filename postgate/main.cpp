// postgate - the mail gateway between the host-mode mail store and the
// network's mail. One run: start-up (which ends holding the store's lock),
// finishing what the journal says a killed run left open, the
// remote-to-network pass, the network-to-remote pass when "-n" asks for
// it, close-down; exit 0 when everything tried was done, 75 when something
// was left for the next run. The run's record goes to the system log as
// the process ends.
#include "net_to_remote.h"
#include "recovery.h"
#include "remote_to_net.h"
#include "run_counts.h"
#include "run_record.h"
#include "screen.h"
#include "settings.h"
#include "startup.h"
#include "status_report.h"

int main(int argc, char** argv)
{
    record_run(argc, argv);
    check_args(argc, argv);
    if (scrn_on)
        clear_screen();
    show_logo();
    finish_last_run();
    remote_to_net_mail();
    if (outbound_flag)
        net_to_remote_mail(server_name);
    cleanup(server_name);
    return run_exit_status();
}
