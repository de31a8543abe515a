// postgate - the mail gateway between the host-mode mail store and the
// network's mail. One run: start-up, the remote-to-network pass, the
// network-to-remote pass when "-n" asks for it, close-down, exit 0; the
// run's record goes to the system log as the process ends.
#include <cstdlib>

#include "net_to_remote.h"
#include "remote_to_net.h"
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
    remote_to_net_mail();
    if (outbound_flag)
        net_to_remote_mail(server_name);
    cleanup(server_name);
    return EXIT_SUCCESS;
}
