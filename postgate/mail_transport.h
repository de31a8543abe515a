// mail_transport - the office's mail system as the network: every mail
// the gateway sends is handed to sendmail, and the mail for the gateway
// arrives in its Maildir. The one place of the gateway that knows
// sendmail's command line and the Maildir's folders.
#pragma once

#include <string>
#include <sys/types.h>

#include "mail_reader.h"
#include "settings.h"
#include "transport.h"

struct StatusReport;

class MailTransport : public Transport {
public:
    // SET holds the sendmail program, the gateway's address and its
    // Maildir; characters the store can't hold are told in REPORT
    MailTransport(const Settings& set, StatusReport& report) : set_(set), report_(report) {}

    bool default_server(std::string& server) const override;
    std::string start_up_fault(const Settings& set, bool server_given) const override;
    std::string fault() const override;
    bool takes_name(const std::string& user) const override;
    std::string failure() const override { return failure_; }
    bool given_up() const override { return false; }
    SendResult send(const OutgoingMail& mail) override;
    Found arrived(const OutgoingMail& mail) override;
    bool walk(const std::function<void(const IncomingMail&)>& visit) override;
    Found find(const std::string& where, const std::string& key, const std::vector<std::string>& identity,
               IncomingMail& mail) override;
    // A Maildir gives a unique name to one mail only: the key is the mail,
    // wherever a reader has moved it since.
    bool same_mail(const std::string&, const IncomingMail&) const override { return true; }
    bool open_text(const IncomingMail& mail, DosFile& file, bool update) override;
    bool remove(const IncomingMail& mail) override;
    bool mark_bounced(DosFile& file, int& err) override;
    bool mark_again(const IncomingMail& mail, std::string& place, int& err) override;
    bool on_disk(const std::string& where) override;
    std::string where() const override { return set_.maildir; }
    std::string label(const std::string& where) const override { return where; }

private:
    // The mail the walk visits now: its text as the pass reads it.
    struct Current {
        std::string key;
        std::string path;
        std::string text;      // control line and text, CP437, "\n" line ends
        size_t missing = 0;    // characters the store can't hold, made "?"
    };

    bool walk_folder(const std::string& folder, const std::function<void(const IncomingMail&)>& visit);
    bool take_mail(const std::string& folder, const std::string& name, IncomingMail& mail);
    std::string answered_id(const std::string& key);
    bool unlink_mail(const std::string& path, int& err);

    const Settings& set_;
    StatusReport& report_;
    MimeReader reader_;     // GMime, loaded by the first mail read
    Current current_;
    std::string failure_;   // the cause of the last operation that failed
};

// mail_settings_fault - why SET's sendmail program, address or Maildir
// can't be used, as one line naming the setting; "" when they can
std::string mail_settings_fault(const Settings& set);
// maildir_fault - why FOLDER can't be the gateway's Maildir: it must be
// an absolute path of a folder, no link, with folders new, cur and tmp
// (no links) that the gateway may write; "" when it can
std::string maildir_fault(const std::string& folder);
// sendmail_argv - the arguments sendmail is run with for a mail from
// SENDER (the envelope sender, "" for none) to RECIPIENT
std::vector<std::string> sendmail_argv(const std::string& program, const std::string& sender,
                                       const std::string& recipient);
// maildir_text - the text the pass reads for a mail of BYTES into TEXT:
// a control line (privacy, remote user, subject) and the first
// plain-text part in CP437, characters CP437 lacks made "?" and counted
// in MISSING; into MAIL the sender and why it can't be stored or
// answered. ADDRESS is the gateway's own, whose "+" detail names the
// remote user. False when READER's module can't be loaded.
bool maildir_text(MimeReader& reader, const std::string& bytes, const std::string& address, IncomingMail& mail,
                  std::string& text, size_t& missing);
// mime_reader_fault - why mail can't be read (GMime's module won't
// load); "" when it can
std::string mime_reader_fault();
