// store - the gateway's store: the files the settings name, written under
// the run's lock, or under a lock of the call's own outside a run.
#include "store.h"

#include <cerrno>
#include <cstring>

#include "settings.h"

namespace {

StoreLock the_run_lock;

// with_lock - LOCK when the run holds it, else TEMP locked for this call;
// nullptr, the reason in WHY, when no lock could be had
StoreLock* with_lock(StoreLock& temp, std::string& why)
{
    if (the_run_lock.exclusive())
        return &the_run_lock;
    int wait = 60;
    (void)lock_wait_setting(wait);
    int err = temp.acquire(hdrname, LockMode::exclusive, wait);
    if (err != 0) {
        why = std::string(err == ENOENT ? "can't open header file " : "can't lock header file ") + hdrname + ": " +
              std::strerror(err);
        return nullptr;
    }
    return &temp;
}

}  // namespace

StorePaths run_store() { return StorePaths{hdrname, msgname}; }

StoreLock& run_lock() { return the_run_lock; }

bool learn_claimed_end()
{
    the_run_lock.know_claimed_end(-1);
    if (!the_run_lock.exclusive())
        return true;
    long end = 0;
    if (!claimed_text_end(hdrname, end))
        return false;
    the_run_lock.know_claimed_end(end);
    return true;
}

int mark_fwded(DosFile& hdrs, msg_header& tmp_msg)
{
    StoreLock temp;
    std::string why;
    StoreLock* lock = with_lock(temp, why);
    if (!lock)
        return 1;
    return set_forwarded_mark(hdrs, *lock, tmp_msg, (options & OPT_UNFORWARD_ALL) != 0);
}

namespace {

// append_under_lock - REQ appended to the run's store under the run's lock
// or one of this call's own
int append_under_lock(msg_header& new_msg, const AppendRequest& req, std::string& why)
{
    StoreLock temp;
    StoreLock* lock = with_lock(temp, why);
    if (!lock)
        return 1;
    return store_append(run_store(), *lock, new_msg, req, why);
}

// request - the parts of an append that both kinds share
AppendRequest request(uint8_t status, const char* recip, const char* sender, const char* subj,
                      const text_writer& write_text)
{
    AppendRequest req;
    req.status = status;
    req.recip = recip;
    req.sender = sender;
    req.subj = subj;
    req.write_text = write_text;
    return req;
}

}  // namespace

int append_message_as_given(msg_header& new_msg, uint8_t status, const char* recip, const char* sender,
                            const char* subj, const text_writer& write_text, std::string& why)
{
    return append_under_lock(new_msg, request(status, recip, sender, subj, write_text), why);
}

int append_forwarded_message(msg_header& new_msg, uint8_t status_bits, const char* recip, const char* sender,
                             const char* subj, const text_writer& write_text, std::string& why,
                             const append_journal& journal)
{
    AppendRequest req = request(static_cast<uint8_t>(status_bits | MSG_FORWARDED), recip, sender, subj, write_text);
    req.journal = journal;
    return append_under_lock(new_msg, req, why);
}
