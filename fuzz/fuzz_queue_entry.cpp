// fuzz_queue_entry - the network's 162-byte queue entry: any 162 bytes
// decoded and encoded again give the same 162 bytes, and every text field
// of the decoded entry is terminated. Input: the entry's bytes (a short
// input is padded with zeros, bytes past 162 are not used).
#include "fuzz_support.h"
#include "queue_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using fuzz::terminated;
    QE entry;
    fuzz::check_round_trip<QE, QE_SIZE>(data, size, entry, decode_qe, encode_qe, "queue entry decode then encode");
    bool texts_ok = terminated(entry.QE_spooled_file, sizeof entry.QE_spooled_file) &&
                    terminated(entry.QE_user, sizeof entry.QE_user) &&
                    terminated(entry.QE_machine, sizeof entry.QE_machine) &&
                    terminated(entry.QE_dest, sizeof entry.QE_dest) &&
                    terminated(entry.QE_comment, sizeof entry.QE_comment);
    FUZZ_CHECK(texts_ok, "queue entry text fields terminated", "a field without its NUL", "every field ends");
    return 0;
}
