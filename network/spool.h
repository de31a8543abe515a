// spool - the spool files of a server's queue in its MAIL folder, named
// after their sequence numbers. Used by the queue under its lock; nothing
// here prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "queue_entry.h"

namespace lan_io {

// spool_name - "\MAIL\0000002A.SPL" for sequence number SEQ
std::string spool_name(uint32_t seq);
// leaf_name - "0000002A.SPL", the name of SEQ's spool file in MAIL
std::string leaf_name(uint32_t seq);
// local_spool - the local path of the spool file for SEQ in FOLDER
std::string local_spool(const std::string& folder, uint32_t seq);
// place_spool - write DATA as the spool file of the next sequence number
// after LAST whose spool file does not exist yet; after SEQUENCE_MAX, the
// lowest number that no slot (HELD) and no spool file holds. SEQ receives it.
bool place_spool(const std::string& folder, uint32_t last, std::vector<uint32_t>& held, const std::string& data,
                 uint32_t& seq, std::string& why);
// remove_spool - delete the spool file named by ENTRY on SERVER; one that
// is gone already is no failure
bool remove_spool(const std::string& server, const QE& entry);
// drop_spool - delete the spool file of SEQ in FOLDER again, a file made
// by this very operation
void drop_spool(const std::string& folder, uint32_t seq);

}  // namespace lan_io
