// fake_transport - an in-process network for the gateway's passes: mail
// sent is kept in a list, incoming mail is a list of texts (each kept as a
// file in a scratch folder, so the pass opens it as it opens any text),
// and removals and bounce marks are remembered. A send to a user named in
// FAIL_FOR fails. No process is started and no network root is needed.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "testkit.h"
#include "transport.h"

namespace testkit {

class FakeTransport : public Transport {
public:
    struct Waiting {
        IncomingMail mail;
        std::string text;      // the mail's bytes, its control line first
        bool removed = false;
        bool bounced = false;  // "#" written over its control line
    };

    // incoming - one more mail from SENDER with TEXT, keyed KEY
    void incoming(const std::string& key, const std::string& sender, const std::string& text);

    std::vector<OutgoingMail> sent;       // every send that went, in order
    std::set<std::string> fail_for;       // users whose sends fail
    std::vector<Waiting> waiting;         // the incoming mail, in order

    bool default_server(std::string& server) const override;
    std::string start_up_fault(const Settings&, bool) const override { return ""; }
    std::string fault() const override { return ""; }
    std::string failure() const override { return failure_; }
    bool takes_name(const std::string& user) const override;
    bool given_up() const override { return false; }
    SendResult send(const OutgoingMail& mail) override;
    Found arrived(const OutgoingMail& mail) override;
    bool walk(const std::function<void(const IncomingMail&)>& visit) override;
    Found find(const std::string& where, const std::string& key, const std::vector<std::string>& identity,
               IncomingMail& mail) override;
    bool same_mail(const std::string& place, const IncomingMail& mail) const override
    {
        return !mail.identity.empty() && mail.identity[0] == place;
    }
    bool open_text(const IncomingMail& mail, DosFile& file, bool update) override;
    bool remove(const IncomingMail& mail) override;
    bool mark_bounced(DosFile& file, int& err) override;
    bool mark_again(const IncomingMail& mail, std::string& place, int& err) override;
    bool on_disk(const std::string&) override { return true; }
    std::string where() const override { return "FAKE"; }
    std::string label(const std::string& where) const override { return "<" + where + ">"; }

private:
    Waiting* waiting_for(const IncomingMail& mail);

    Scratch texts_;
    std::string failure_;
    Waiting* open_ = nullptr;   // the mail whose text is open
};

}  // namespace testkit
