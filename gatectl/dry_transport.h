// dry_transport - the network as a dry run sees it: everything is read
// from the real network, nothing is changed there. A send works when the
// network could take it now (fault() says why not), a removal or a mark
// is remembered, and the walk and the searches then see the network as
// the run would have left it.
#pragma once

#include <set>
#include <string>

#include "transport.h"

namespace gatectl {

class DryTransport : public Transport {
public:
    explicit DryTransport(Transport& real) : real_(real) {}

    bool default_server(std::string& server) const override { return real_.default_server(server); }
    std::string start_up_fault(const Settings& set, bool server_given) const override
    {
        return real_.start_up_fault(set, server_given);
    }
    std::string fault() const override { return real_.fault(); }
    std::string failure() const override { return failure_.empty() ? real_.failure() : failure_; }
    bool takes_name(const std::string& user) const override { return real_.takes_name(user); }
    bool given_up() const override { return real_.given_up(); }
    SendResult send(const OutgoingMail& mail) override;
    Found arrived(const OutgoingMail& mail) override { return real_.arrived(mail); }
    bool walk(const std::function<void(const IncomingMail&)>& visit) override;
    Found find(const std::string& where, const std::string& key, const std::vector<std::string>& identity,
               IncomingMail& mail) override;
    bool same_mail(const std::string& place, const IncomingMail& mail) const override
    {
        return real_.same_mail(place, mail);
    }
    bool open_text(const IncomingMail& mail, DosFile& file, bool update) override;
    bool remove(const IncomingMail& mail) override;
    bool mark_bounced(DosFile& file, int& err) override;
    bool mark_again(const IncomingMail& mail, std::string& place, int& err) override;
    bool on_disk(const std::string&) override { return true; }
    std::string where() const override { return real_.where(); }
    std::string label(const std::string& where) const override { return real_.label(where); }

private:
    // gone - whether MAIL was removed or marked bounced in this dry run:
    // the run would no longer take it up
    bool gone(const IncomingMail& mail) const { return gone_.count(mail.where + " " + mail.key) != 0; }

    Transport& real_;
    std::set<std::string> gone_;
    std::string marking_;    // the key of the mail whose text is open
    std::string failure_;
    std::string fault_;          // why no send works, once looked for
    bool fault_known_ = false;
};

}  // namespace gatectl
