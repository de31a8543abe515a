// settings - the rule for the text settings taken from the command line,
// and the network's settings taken from the environment.
#include "settings.h"

#include <cstdlib>
#include <cstring>

#include "text_rules.h"

namespace {

// take_variable - NAME's value into VALUE when it is set and not empty
void take_variable(const char* name, std::string& value)
{
    const char* v = std::getenv(name);
    if (v && *v)
        value = v;
}

}  // namespace

std::string setting_text(const char* value)
{
    return std::string(value, strnlen(value, SETTING_TEXT_MOST));
}

bool take_transport_settings(Settings& set, std::string& why)
{
    take_variable("POSTGATE_TRANSPORT", set.transport);
    take_variable("POSTGATE_SENDMAIL", set.sendmail);
    take_variable("POSTGATE_ADDRESS", set.address);
    take_variable("POSTGATE_MAILDIR", set.maildir);
    if (set.transport == "net" || set.transport == "sendmail")
        return true;
    why = "POSTGATE_TRANSPORT \"" + shown(set.transport) + "\" can't be used: it must be net or sendmail";
    return false;
}
