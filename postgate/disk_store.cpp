// disk_store - the run's store on disk, through the mail store library,
// under the run's lock.
#include "disk_store.h"

#include "settings.h"

bool DiskStore::read_next(msg_header& rec) { return read_msg_header(hdrs, rec); }

// The leading :: reaches the library function; unqualified, the name would find this member
// instead.
bool DiskStore::record_at(long off, msg_header& rec) { return ::record_at(hdrs, off, rec); }

bool DiskStore::read_text(const msg_header& rec, std::string& text) { return ::read_text(msgs, rec, text); }

bool DiskStore::mark(msg_header& rec, bool unforward) { return set_forwarded_mark(hdrs, lock, rec, unforward); }

bool DiskStore::append(msg_header& new_msg, const AppendRequest& req, std::string& why)
{
    return store_append(StorePaths{set_.hdrname, set_.msgname}, lock, new_msg, req, why);
}

bool DiskStore::learn_claimed_end()
{
    // Cleared before anything can fail, so an end learned earlier doesn't outlive a failed scan or
    // a lock that isn't exclusive.
    lock.know_claimed_end(-1);
    if (!lock.exclusive())
        return true;
    long end = 0;
    if (!claimed_text_end(set_.hdrname, end))
        return false;
    lock.know_claimed_end(end);
    return true;
}

bool DiskStore::claimed_end(long hdr_len, long& end)
{
    end = 0;
    // The scan reads through the descriptor, past the stream's buffer, so buffered records are
    // flushed first; if that fails, END stays 0.
    return hdrs.flush() && claimed_text_end(hdrs.descriptor(), end, hdr_len);
}

bool DiskStore::cut_back(long hdr_len, long msg_len)
{
    // Header first: if its cut fails, the message file keeps its text, so no remaining record
    // loses the text it claims.
    return cut_file(set_.hdrname, hdr_len) && cut_file(set_.msgname, msg_len);
}

void DiskStore::close()
{
    hdrs.close();
    msgs.close();
}
