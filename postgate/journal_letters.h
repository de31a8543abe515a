// journal_letters - the journal's record letters and item keys by name.
// Letters that differ only by case belong to different hand-offs: "F" a
// send that failed, "f" a bounce that failed; "B" a bounce begun, "b" a
// bounce mailed. journal.cpp describes what each record means.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace journal_letter {
// a remote message's hand-off, keyed by its header record's offset
constexpr char SENDING = 'S';          // before the network is asked to take it
constexpr char SEND_FAILED = 'F';      // the network did not take it
constexpr char DEALT_WITH = 'D';       // sent or refused; its mark and receipt follow
constexpr char MARKED = 'M';           // its forwarded mark is written
constexpr char RECEIPT_REFUSED = 'P';  // the store refused its receipt
constexpr char RECEIPT_STORED = 'R';   // its receipt is stored
// a network mail's delivery, keyed by the mail's key
constexpr char STORING = 'T';          // before the store's append
constexpr char STORED = 'W';           // the store took it
constexpr char DELIVERY_DONE = 'X';    // taken out of the network, or not stored
// a network mail's bounce, keyed by the mail's key
constexpr char BOUNCING = 'B';         // before the bounce is sent
constexpr char BOUNCE_SENT = 'b';      // the bounce is sent, its mark not yet written
constexpr char BOUNCE_FAILED = 'f';    // the bounce was not sent
constexpr char BOUNCE_MARKED = 'h';    // its mark is written
}  // namespace journal_letter

// How a D record says its message was dealt with.
namespace dealt_kind {
constexpr const char FORWARDED[] = "f";   // sent
constexpr const char REFUSED[] = "n";     // refused for a "NOFWD" alias
constexpr const char EXPIRED[] = "x";     // given up after the lifetime; the days follow
}  // namespace dealt_kind

// The first letter of an item's key: what kind of hand-off it is.
namespace journal_key {
constexpr char MESSAGE = 'm';    // a remote message ("m" + offset)
constexpr char DELIVERY = 'q';   // a network mail stored ("q" + key)
constexpr char BOUNCE = 'b';     // a network mail bounced ("b" + key)
}  // namespace journal_key

// journal_record - a record of LETTER with FIELDS
inline std::vector<std::string> journal_record(char letter, std::initializer_list<std::string> fields)
{
    std::vector<std::string> rec{std::string(1, letter)};
    rec.insert(rec.end(), fields);
    return rec;
}
