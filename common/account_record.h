// account_record - the 128-byte record of a server's accounts file: the
// account name, a terminating NUL, and zero bytes to the end. Written by
// the network stand-in, read by rollcall. Pure; no I/O.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t ACCOUNT_SIZE = 128;   // one record: name (at most 127), NUL, zeros

// The longest account name that rollcall can find again: its alias line,
// the name, one blank and the line end, must fit one 127-character piece.
constexpr size_t ACCOUNT_NAME_MAX = 125;

// encode_account - NAME as a record into OUT; false, OUT untouched, when
// NAME holds a NUL or has no room for its terminating NUL
bool encode_account(const std::string& name, unsigned char out[ACCOUNT_SIZE]);

// decode_account - the name of record IN: its bytes up to the first NUL,
// all 128 when there is none
std::string decode_account(const unsigned char in[ACCOUNT_SIZE]);
