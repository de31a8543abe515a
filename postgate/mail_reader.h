// mail_reader - one mail of the Maildir read with GMime: the headers the
// gateway decides on (envelope sender, the address it was delivered to,
// From, Subject, Message-ID and what tells automatic mail) and its first
// plain-text part, transfer encoding undone. Reads nothing but the bytes
// it is given.
#pragma once

#include <string>

// ReadMail - what the gateway takes from one mail; texts in UTF-8 but TEXT
struct ReadMail {
    bool envelope_known = false;   // a Return-Path was there
    std::string envelope_sender;   // its address, "" for "<>"
    std::string delivered_to;      // every Delivered-To and X-Original-To, top first, one a line
    std::string from_name;         // the From display name
    std::string from_address;      // the From address
    std::string subject;           // decoded
    std::string message_id;        // "<...>", "" when none
    std::string automatic;         // why no answer may go to it, "" when one may
    bool has_text = false;         // a text/plain part was found
    std::string text;              // its bytes, transfer encoding undone
    std::string charset;           // its charset parameter, "" when none
};

// read_mail - BYTES parsed into MAIL; false when GMime can't read them as
// a message at all
bool read_mail(const std::string& bytes, ReadMail& mail);
