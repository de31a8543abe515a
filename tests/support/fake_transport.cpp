// fake_transport - see fake_transport.h.
#include "fake_transport.h"

#include <cerrno>

namespace testkit {

void FakeTransport::incoming(const std::string& key, const std::string& sender, const std::string& text)
{
    Waiting w;
    w.mail.where = where();
    w.mail.key = key;
    // The key comes first because same_mail compares a place with identity[0]. The text's file is
    // named by the key as well, so a key used twice shares one file.
    w.mail.identity = {key, sender, "0", "0"};
    w.mail.sender = sender;
    w.mail.place = texts_.path(key);
    w.mail.taken_up = true;
    w.text = text;
    write_file(w.mail.place, text);
    waiting.push_back(w);
}

bool FakeTransport::default_server(std::string& server) const
{
    server = where();
    return true;
}

bool FakeTransport::takes_name(const std::string& user) const
{
    return !user.empty() && user.find_first_of(" \"") == std::string::npos;
}

SendResult FakeTransport::send(const OutgoingMail& mail)
{
    // A refused send returns before the mail is listed, so arrived() answers no for it.
    if (fail_for.count(mail.user)) {
        failure_ = "fake send to " + mail.user + " refused";
        return SendResult::failed;
    }
    sent.push_back(mail);
    return SendResult::sent;
}

Found FakeTransport::arrived(const OutgoingMail& mail)
{
    for (const OutgoingMail& m : sent) {
        if (m.user == mail.user && m.comment == mail.comment && m.bytes == mail.bytes)
            return Found::yes;
    }
    return Found::no;
}

FakeTransport::Waiting* FakeTransport::waiting_for(const IncomingMail& mail)
{
    for (Waiting& w : waiting) {
        // Removed mail is passed over. The pointer returned leads into the waiting vector and
        // holds only until incoming() adds to it.
        if (w.mail.key == mail.key && !w.removed)
            return &w;
    }
    return nullptr;
}

bool FakeTransport::walk(const std::function<void(const IncomingMail&)>& visit)
{
    // Removal only sets a flag, so visit may remove mail without shifting the indexes still to
    // come.
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (!waiting[i].removed)
            visit(waiting[i].mail);
    }
    return true;
}

Found FakeTransport::find(const std::string&, const std::string& key, const std::vector<std::string>& identity,
                          IncomingMail& mail)
{
    for (const Waiting& w : waiting) {
        // The whole identity must agree: the same key from another sender is not found.
        if (!w.removed && w.mail.key == key && w.mail.identity == identity) {
            mail = w.mail;
            return Found::yes;
        }
    }
    return Found::no;
}

bool FakeTransport::open_text(const IncomingMail& mail, DosFile& file, bool update)
{
    // The entry is remembered because mark_bounced is given only the file. Mail not found leaves
    // it null.
    open_ = waiting_for(mail);
    if (!open_) {
        errno = ENOENT;
        return false;
    }
    return file.open(mail.place.c_str(), update ? "r+" : "r");
}

bool FakeTransport::remove(const IncomingMail& mail)
{
    Waiting* w = waiting_for(mail);
    if (!w) {
        failure_ = "no mail " + mail.key;
        return false;
    }
    w->removed = true;
    return true;
}

bool FakeTransport::mark_bounced(DosFile& file, int& err)
{
    file.rewind();
    // The "#" replaces the text's first byte, and the bounce is noted only once the close has
    // succeeded too.
    bool ok = file.putc('#') && file.close();
    if (!ok)
        err = errno;
    else if (open_)
        open_->bounced = true;
    return ok;
}

bool FakeTransport::mark_again(const IncomingMail& mail, std::string& place, int&)
{
    place = mail.place;
    Waiting* w = waiting_for(mail);
    // Only the flag is set here; the text's file is left alone, and mail no longer waiting still
    // gives true.
    if (w)
        w->bounced = true;
    return true;
}

}  // namespace testkit
