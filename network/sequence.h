// sequence - a server's SEQUENCE file, the last sequence number given on
// it as decimal text, and the choice of a number once they have run out.
// Used by the queue under its lock; nothing here prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lan_io {

// The last sequence number there is; after it numbering starts again.
constexpr uint32_t SEQUENCE_MAX = 0xFFFFFFFFu;

// read_sequence - the last sequence number given; 0 when there is no file
bool read_sequence(int dir, const std::string& folder, uint32_t& value, std::string& why);
// write_sequence - SEQUENCE replaced whole by VALUE, through a new file
// renamed over it so that a failed write never loses the last number; the
// server folder is synced (and the network root with it for a server's
// first number) before it returns
bool write_sequence(int dir, const std::string& folder, uint32_t value, std::string& why);
// lowest_free - the lowest sequence number from 1 on that HELD lacks; false
// when every number is held
bool lowest_free(std::vector<uint32_t> held, uint32_t& seq);

}  // namespace lan_io
