// fuzz_msg_header - the store's 128-byte header record: any 128 bytes
// decoded and encoded again give the same 128 bytes, and every text field
// of the decoded record is terminated. Input: the record's bytes (a short
// input is padded with zeros, bytes past 128 are not used).
#include "fuzz_support.h"
#include "msg_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using fuzz::terminated;
    msg_header rec;
    fuzz::check_round_trip<msg_header, MSG_HEADER_SIZE>(data, size, rec, decode_msg_header, encode_msg_header,
                                                        "header record decode then encode");
    bool texts_ok = terminated(rec.recip, sizeof rec.recip) && terminated(rec.sender, sizeof rec.sender) &&
                    terminated(rec.subj, sizeof rec.subj) && terminated(rec.date, sizeof rec.date) &&
                    terminated(rec.time, sizeof rec.time);
    FUZZ_CHECK(texts_ok, "header record text fields terminated", "a field without its NUL", "every field ends");
    return 0;
}
