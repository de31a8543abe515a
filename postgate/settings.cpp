// settings - the gateway's process-wide settings and their initial values.
#include "settings.h"

#include <cstring>

char server_name[80];
char alias_file[80] = "alias.dat";
char hdrname[80] = "pcplus.hdr";
char msgname[80] = "pcplus.msg";
char userfile_name[80] = "pcplus.usr";
char statusfile_name[13];
char tfile[13];

int16_t ret_rec;
int16_t scrn_on = 1;
int16_t outbound_flag;
int16_t options;
int16_t transactions;

DosFile hdrs;
DosFile msgs;
DosFile statusfile;

msg_header tmp_msg;

void reset_settings()
{
    std::strcpy(server_name, "");
    std::strcpy(alias_file, "alias.dat");
    std::strcpy(hdrname, "pcplus.hdr");
    std::strcpy(msgname, "pcplus.msg");
    std::strcpy(userfile_name, "pcplus.usr");
    std::strcpy(statusfile_name, "");
    std::strcpy(tfile, "");
    ret_rec = 0;
    scrn_on = 1;
    outbound_flag = 0;
    options = 0;
    transactions = 0;
    hdrs.close();
    msgs.close();
    statusfile.close();
    std::memset(&tmp_msg, 0, sizeof tmp_msg);
}
