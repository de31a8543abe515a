// settings - the gateway's process-wide settings and the one table of their
// initial values. The program starts from that table (applied once before
// main) and reset_settings applies it again for the tests, so the two can't
// disagree.
#include "settings.h"

#include <cstdio>
#include <cstring>

char server_name[80];
char alias_file[80];
char hdrname[80];
char msgname[80];
char userfile_name[80];
char statusfile_name[13];
char tfile[13];

int16_t ret_rec;
int16_t scrn_on;
int16_t outbound_flag;
int16_t options;
int16_t transactions;

DosFile hdrs;
DosFile msgs;
DosFile statusfile;

msg_header tmp_msg;

namespace {

// A text setting: its array, the array's size and the initial text.
struct TextDefault {
    char* setting;
    size_t size;
    const char* initial;
};

// A number setting and its initial value.
struct NumberDefault {
    int16_t* setting;
    int16_t initial;
};

const TextDefault text_defaults[] = {
    {server_name, sizeof server_name, ""},
    {alias_file, sizeof alias_file, "alias.dat"},
    {hdrname, sizeof hdrname, "pcplus.hdr"},
    {msgname, sizeof msgname, "pcplus.msg"},
    {userfile_name, sizeof userfile_name, "pcplus.usr"},
    {statusfile_name, sizeof statusfile_name, ""},
    {tfile, sizeof tfile, ""},
};

const NumberDefault number_defaults[] = {
    {&ret_rec, 0},
    {&scrn_on, 1},
    {&outbound_flag, 0},
    {&options, 0},
    {&transactions, 0},
};

// apply_defaults - every setting takes its value from the tables above
void apply_defaults()
{
    for (const TextDefault& d : text_defaults)
        (void)std::snprintf(d.setting, d.size, "%s", d.initial);
    for (const NumberDefault& d : number_defaults)
        *d.setting = d.initial;
    std::memset(&tmp_msg, 0, sizeof tmp_msg);
}

// Runs during static initialisation, after the definitions above (same
// file, so in order): every program linking the settings starts from the
// table without having to call anything.
[[maybe_unused]] const bool defaults_applied = (apply_defaults(), true);

} // namespace

void reset_settings()
{
    hdrs.close();
    msgs.close();
    statusfile.close();
    apply_defaults();
}
