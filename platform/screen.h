// screen - console services.
#pragma once

// clear_screen - ESC [H ESC [2J when standard output is a terminal, else nothing
void clear_screen();
