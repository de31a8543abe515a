// dry_transport - the dry run's network: the real one read, changes kept
// in memory.
#include "dry_transport.h"

#include <cerrno>

#include "gatectl.h"

namespace gatectl {

SendResult DryTransport::send(const OutgoingMail&)
{
    // What keeps sends from working (net not on PATH, no login) holds for
    // the whole dry run: it is looked for once.
    if (!fault_known_) {
        fault_ = real_.fault();
        fault_known_ = true;
    }
    failure_ = fault_;
    return failure_.empty() ? SendResult::sent : SendResult::failed;
}

bool DryTransport::walk(const std::function<void(const IncomingMail&)>& visit)
{
    return real_.walk([&](const IncomingMail& mail) {
        if (!gone(mail))
            visit(mail);
    });
}

Found DryTransport::find(const std::string& where, const std::string& key, const std::vector<std::string>& identity,
                         IncomingMail& mail)
{
    Found found = real_.find(where, key, identity, mail);
    return found == Found::yes && gone(mail) ? Found::no : found;
}

bool DryTransport::open_text(const IncomingMail& mail, DosFile& file, bool update)
{
    // The run opens it for update: a file it couldn't write is refused as
    // the run's open refuses it, but the dry run only reads.
    const int refused = update ? update_errno(mail.place) : 0;
    if (refused != 0) {
        errno = refused;
        return false;
    }
    marking_ = mail.where + " " + mail.key;
    return real_.open_text(mail, file, false);
}

bool DryTransport::remove(const IncomingMail& mail)
{
    gone_.insert(mail.where + " " + mail.key);
    return true;
}

bool DryTransport::mark_bounced(DosFile& file, int&)
{
    gone_.insert(marking_);
    file.close();
    return true;
}

bool DryTransport::mark_again(const IncomingMail& mail, std::string& place, int&)
{
    place = mail.place;
    gone_.insert(mail.where + " " + mail.key);
    return true;
}

}  // namespace gatectl
