// dry_store - the dry run's store: the files read once, every change kept
// in memory. Appends apply the store's own refusal rules in the store's
// order and take numbers and lengths as the store would.
#include "dry_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "clock.h"
#include "dos_file.h"
#include "gatectl.h"
#include "settings.h"

namespace gatectl {

namespace {

constexpr long RECORD = static_cast<long>(MSG_HEADER_SIZE);

// index_of - the record index of byte OFF, -1 when OFF is no record's start
long index_of(long off) { return off >= 0 && off % RECORD == 0 ? off / RECORD : -1; }

}  // namespace

bool DryStore::load(std::string& why)
{
    DosFile msg;
    if (!read_header_file(set_, records_, hdr_len_, why))
        return false;
    if (!msg.open(set_.msgname.c_str(), "rb") || (msg_len_ = msg.size()) < 0) {
        why = std::strerror(errno);
        return false;
    }
    // Stays fixed while msg_len_ moves with appends and cuts, so read_text can tell offsets past
    // the end of the file on disk, whose text exists only in memory.
    file_msg_len_ = msg_len_;
    return true;
}

bool DryStore::read_next(msg_header& rec)
{
    if (next_ >= records_.size())
        return false;
    rec = records_[next_++];
    return true;
}

bool DryStore::seek(long off)
{
    long i = index_of(off);
    if (i < 0)
        return false;
    // No upper bound is checked: from an offset at or past the last record's end, read_next just
    // returns false.
    next_ = static_cast<size_t>(i);
    return true;
}

bool DryStore::record_at(long off, msg_header& rec)
{
    long i = index_of(off);
    if (i < 0 || static_cast<size_t>(i) >= records_.size())
        return false;
    // Moves the scan as well: read_next leaves next_ one past this record, which is where mark
    // expects it.
    next_ = static_cast<size_t>(i);
    return read_next(rec);
}

bool DryStore::read_text(const msg_header& rec, std::string& text)
{
    auto added = added_.find(static_cast<long>(rec.byte_offset));
    if (added != added_.end() && static_cast<long>(rec.byte_offset) >= file_msg_len_) {
        text = added->second.substr(0, rec.msg_len);
        return true;
    }
    DosFile msg;
    return msg.open(set_.msgname.c_str(), "rb") && ::read_text(msg, rec, text);
}

bool DryStore::mark(msg_header& rec, bool unforward)
{
    if (next_ == 0)
        return false;
    if (unforward)
        rec.status = static_cast<uint8_t>(rec.status & ~MSG_FORWARDED);
    else
        rec.status = static_cast<uint8_t>(rec.status | MSG_FORWARDED);
    // Reading has already stepped next_ past the record, so after record_at(2 * RECORD) next_ is 3
    // and record 2 is replaced.
    records_[next_ - 1] = rec;
    return true;
}

long DryStore::claimed(size_t records) const
{
    long end = 0;
    // Takes the furthest text end rather than the last record's, so the records need not lie in
    // text order; with no records the result is 0.
    for (size_t i = 0; i < records && i < records_.size(); ++i)
        end = std::max(end, text_end(records_[i]));
    return end;
}

bool DryStore::claimed_end(long hdr_len, long& end)
{
    // A negative length counts as 0, and the division drops a partial record at the end.
    end = claimed(static_cast<size_t>(std::max(0L, hdr_len) / RECORD));
    return true;
}

bool DryStore::append(msg_header& new_msg, const AppendRequest& req, std::string& why)
{
    const int16_t last = records_.empty() ? static_cast<int16_t>(0) : records_.back().msg_num;
    // The first rule that refuses supplies the reason; later ones are tried only while why is
    // empty, so their order decides what is reported.
    why = records_refusal(set_.hdrname, hdr_len_);
    if (why.empty())
        why = length_refusal(set_.msgname, msg_len_);
    if (why.empty())
        why = number_refusal(set_.hdrname, last);
    if (why.empty())
        why = damage_refusal(msg_len_, claimed(records_.size()));
    if (!why.empty())
        return false;
    // Gets both lengths as they stand before the append, the same pair that cut_back takes.
    if (req.journal && !req.journal(hdr_len_, msg_len_)) {
        why = "the journal couldn't be written";
        return false;
    }
    // The new record as the store fills it; the text the caller writes is
    // caught in memory to learn its length.
    msg_header rec = new_msg;
    fill_new_record(rec, last, msg_len_, req, local_now());
    DosFile text;
    std::string bytes;
    // Writing leaves the position at the end, so without the seek the loop below would read
    // nothing.
    if (!text.open_memory() || !req.write_text(text, rec) || !text.seek(0, SEEK_SET)) {
        why = "can't write message file " + set_.msgname;
        return false;
    }
    char buf[4096];
    for (size_t got; (got = text.read(buf, sizeof buf)) > 0;)
        bytes.append(buf, got);
    // Must pass before the length is narrowed to 16 bits, and before any member or new_msg
    // changes, so a refused append leaves the store as it was.
    why = text_refusal(static_cast<long>(bytes.size()));
    if (!why.empty())
        return false;
    rec.msg_len = static_cast<uint16_t>(bytes.size());
    // Keyed by the old end, so this comes before msg_len_ grows: with msg_len_ 1000 and 40 bytes,
    // the key is 1000 and the new length 1040. Assignment replaces a text left at that offset by
    // an append since cut back.
    added_[msg_len_] = bytes;
    msg_len_ += static_cast<long>(bytes.size());
    hdr_len_ += RECORD;
    records_.push_back(rec);
    new_msg = rec;
    return true;
}

bool DryStore::cut_back(long hdr_len, long msg_len)
{
    records_.resize(static_cast<size_t>(std::max(0L, hdr_len) / RECORD));
    hdr_len_ = hdr_len;
    msg_len_ = msg_len;
    return true;
}

}  // namespace gatectl
