// mail_reader - one mail of the Maildir read with GMime: the headers the
// gateway decides on (envelope sender, the address it was delivered to,
// From, Subject, Message-ID and what tells automatic mail) and its first
// plain-text part, transfer encoding undone. GMime lives in a module of
// its own (mime_module.cpp, postgate-mime.so beside the programs, in
// ../lib/postgate), loaded by the first read, so that a program that
// never reads such mail never maps GMime and GLib. Reads nothing but the
// bytes it is given and the module.
#pragma once

#include <cstddef>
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

// MimeReader - the loaded module, unloaded when it goes
class MimeReader {
public:
    MimeReader() = default;
    ~MimeReader();
    MimeReader(const MimeReader&) = delete;
    MimeReader& operator=(const MimeReader&) = delete;
    // read - BYTES parsed into MAIL; false when GMime can't read them as
    // a message at all, or the module can't be loaded (WHY says which)
    bool read(const std::string& bytes, ReadMail& mail, std::string& why);
    // loaded - whether the module is loaded (after a read)
    bool loaded() const { return entry_ != nullptr; }

private:
    void* handle_ = nullptr;
    void* entry_ = nullptr;
    std::string load_error_;
};

// The fields the module hands over, each as bytes.
enum class MimeField {
    envelope_sender, delivered_to, from_name, from_address, subject, message_id, automatic, text, charset,
    flags,   // "1" or "0" for envelope_known, then for has_text
};
// The module's entry point, "postgate_read_mail": BYTES of SIZE parsed,
// every field given to PUT with CONTEXT; 0 when they are no message.
using mime_field_sink = void (*)(void* context, int field, const char* bytes, size_t size);
extern "C" int postgate_read_mail(const char* bytes, size_t size, mime_field_sink put, void* context);
