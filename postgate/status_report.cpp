// status_report - not built yet.
#include "status_report.h"

#include "settings.h"

void create_status_report() {}
void sysop_log(const char*, ...) {}
void cleanup(const char*)
{
    hdrs.close();
    msgs.close();
}
