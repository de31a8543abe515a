// run_store - the host-mode store as one run reads and changes it: the
// scan of the header file, records and texts read where they are, the
// forwarded mark, appends, and what recovery needs (cutting back an
// append a dead run left unfinished, putting the files on disk). The
// passes and recovery reach the store only through this interface, so
// that the dry run can follow them on a store that it only simulates.
#pragma once

#include <string>

#include "mail_store.h"
#include "msg_header.h"

class RunStore {
public:
    virtual ~RunStore() = default;

    // read_next - the next record of the scan into REC; false at the end
    // of the header file or on a read error (at_end tells them apart)
    virtual bool read_next(msg_header& rec) = 0;
    // at_end - whether the last read_next that failed met the file's end
    virtual bool at_end() = 0;
    // seek - the scan goes on at byte OFF of the header file
    virtual bool seek(long off) = 0;
    // record_at - the record at byte OFF into REC; false when there is no
    // whole record there. The scan stands behind it.
    virtual bool record_at(long off, msg_header& rec) = 0;
    // header_size, message_size - the files' lengths now, -1 when unknown
    virtual long header_size() = 0;
    virtual long message_size() = 0;
    // read_text - REC's text as far as the message file holds it; false on
    // a read error
    virtual bool read_text(const msg_header& rec, std::string& text) = 0;
    // mark - the forwarded mark of REC, the record just read, set (cleared
    // when UNFORWARD) and written in place; the scan stands behind it.
    // false when it could not be written and read back
    virtual bool mark(msg_header& rec, bool unforward) = 0;
    // append - a new message as store_append adds it (REQ's status as
    // given); true with NEW_MSG as stored, false with the reason in WHY
    virtual bool append(msg_header& new_msg, const AppendRequest& req, std::string& why) = 0;
    // learn_claimed_end - the furthest end of text that the records claim,
    // learnt once before the first append; false when it can't be read
    virtual bool learn_claimed_end() = 0;
    // claimed_end - the furthest end of text that the records of the
    // first HDR_LEN bytes claim, into END; false when it can't be read
    virtual bool claimed_end(long hdr_len, long& end) = 0;
    // cut_back - both files given the lengths HDR_LEN and MSG_LEN again,
    // on disk; false when they can't be
    virtual bool cut_back(long hdr_len, long msg_len) = 0;
    // on_disk - both files put on disk; false when they can't be
    virtual bool on_disk() = 0;
    // header_on_disk - the header file put on disk; false when it can't be
    virtual bool header_on_disk() = 0;
};
