// instring - the case-insensitive substring test shared by postgate and
// rollcall.
#pragma once

// instring - true when TOKEN occurs in SEARCH at any start position from 0
// to L-T inclusive, letters a-z equal to A-Z, every other byte (those above
// 127 too) equal only to itself; an empty token is found in every text
bool instring(const char* token, const char* search);
