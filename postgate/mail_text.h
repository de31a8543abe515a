// mail_text - the pure pieces of the office-mail network: CP437 and other
// character sets turned into each other through the C library's iconv,
// header values made safe (RFC 2047 encoded words, never a CR or LF), the
// gateway's tagged address for a remote user and back, the rule for an
// address that may be given to sendmail, and the whole message that a
// text the LAN network would mail becomes. Nothing here reads or writes
// a file.
#pragma once

#include <cstddef>
#include <string>

// cp437_to_utf8 - TEXT (CP437 bytes) as UTF-8
std::string cp437_to_utf8(const std::string& text);
// to_cp437 - TEXT in CHARSET ("" for none said: UTF-8 when it is valid
// UTF-8, ISO-8859-1 otherwise) as CP437; every character CP437 lacks, and
// every byte that is no character of CHARSET, becomes "?", counted in
// MISSING. An unknown CHARSET is read as when none is said.
std::string to_cp437(const std::string& text, const std::string& charset, size_t& missing);

// sendable_address - whether NAME may be given to sendmail as its
// recipient: one word of letters, digits and ".-_+@" that does not begin
// with "-"
bool sendable_address(const std::string& name);
// address_fault - why ADDRESS can't be the gateway's own address (it
// must be NAME@DOMAIN of letters, digits and ".-_", no "+" in NAME); ""
// when it can
std::string address_fault(const std::string& address);
// tagged_address - the gateway's ADDRESS with the remote user's NAME
// (CP437) as its "+" detail: blanks as ".", other bytes outside the
// address rule as "_"; ADDRESS itself when NAME is empty
std::string tagged_address(const std::string& address, const std::string& name);
// remote_user_of - the remote user an address delivered to names: the
// "+" detail of RECIPIENT, its "." read as blanks, when RECIPIENT is the
// gateway's ADDRESS (case aside) with a detail; "" otherwise
std::string remote_user_of(const std::string& recipient, const std::string& address);

// header_text - TEXT (UTF-8) as a header value: control bytes as blanks,
// and RFC 2047 encoded words (base64) when it is not plain ASCII
std::string header_text(const std::string& text);
// display_name - NAME (UTF-8) as the phrase of an address: a quoted
// string, or encoded words when it is not plain ASCII
std::string display_name(const std::string& name);

// OutgoingText - a mail as the gateway hands it to sendmail
struct OutgoingText {
    std::string envelope_sender;   // "-f": "" for a bounce
    std::string message;           // headers and body, LF line ends
};

// MailParts - what a message is made of, all of it UTF-8
struct MailParts {
    std::string from_name;     // the From display name
    std::string from_address;  // the From and Reply-To address
    std::string to;            // the recipient
    std::string subject;
    std::string date;          // an RFC 5322 date
    std::string message_id;    // "<...>"
    std::string references;    // the Message-ID a bounce answers, "" when none
    bool auto_reply = false;   // Auto-Submitted: auto-replied
    std::string body;          // LF line ends
};

// message_text - PARTS as a message: the headers, a blank line, the body
std::string message_text(const MailParts& parts);
// message_id - a Message-ID for a mail of DOMAIN made of the texts in
// SEED: the same seed always gives the same id
std::string message_id(const std::string& seed, const std::string& domain);
// record_date - the store's date "MM/DD/YY" and time "HH:MM:SS" (local
// time) as an RFC 5322 date; the time of NOW when they can't be read
std::string record_date(const std::string& date, const std::string& time, long now);
