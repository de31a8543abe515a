// settings - the rule for the text settings taken from the command line.
#include "settings.h"

#include <cstring>

std::string setting_text(const char* value)
{
    return std::string(value, strnlen(value, SETTING_TEXT_MOST));
}
