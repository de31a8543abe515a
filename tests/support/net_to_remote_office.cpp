// net_to_remote_office - see net_to_remote_office.h.
#include "net_to_remote_office.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "clock.h"
#include "lan_transport.h"
#include "net_to_remote.h"
#include "queue_entry.h"
#include "settings.h"

namespace net_to_remote_office {

using testkit::read_file;
using testkit::write_file;

// Built from a count and a character because a literal would end at its first NUL. The extern
// declaration in the header is what lets other files see this const.
const std::string EMPTY_SLOT(QE_SIZE, '\0');

namespace {

std::string hex8(uint32_t n)
{
    // Eight digits and the closing NUL: 0x2A becomes "0000002A".
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", n);
    return buf;
}

}  // namespace

std::string forwarded(const std::string& sender, const std::string& recip)
{
    // The stamp is the fixed DATE and TIME, so this matches only runs whose clock stands at WHEN.
    return "\r\nForward net mail from \"" + sender + "\" to remote user \"" + recip + "\"\r\n\tat " + DATE + "  " +
           TIME + "\r\n";
}

std::string not_in_list(const std::string& sender, const std::string& name, const std::string& list)
{
    return "Could not forward mail from net user \"" + sender + "\" to remote\r\n\tuser \"" + name +
           "\" because remote user name is not in " + list + "\r\n";
}

std::string stored(int num, unsigned offset, unsigned len, unsigned status, const std::string& recip,
                   const std::string& sender, const std::string& subj)
{
    return testkit::header_record({num, offset, len, status, recip, sender, subj, DATE, TIME});
}

Mail elsewhere(const std::string& spooled)
{
    // The text stays empty, so the entry's size is 0, and put_queue writes no spool file for it.
    // SPOOLED must not be empty, or the entry would get a spool file of its own.
    Mail m("");
    m.spooled = spooled;
    return m;
}

GateOffice::GateOffice()
{
    install_fake_net();
    write_file(path("alias.dat"), "OPER SYSOP\r\n");
    write_file(path("pcplus.hdr"), "");
    write_file(path("pcplus.msg"), "");
    write_file(path("pcplus.usr"), "LANE;KIM;x\r\n");
    ::mkdir((server() + "/MAIL").c_str(), 0755);
}

// Slot 0 has 0000002A.SPL and slot 1 has 0000002B.SPL, the same numbers that put_queue gives the
// entries.
std::string GateOffice::spool(size_t slot) const { return server() + "/MAIL/" + hex8(FIRST_SEQ + slot) + ".SPL"; }

void GateOffice::put_queue(const std::vector<Mail>& mails)
{
    std::string queue;
    for (size_t i = 0; i < mails.size(); ++i) {
        const Mail& m = mails[i];
        QE e;
        // Fields not set below keep their cleared values.
        clear_qe(e);
        e.QE_status = m.status;
        e.QE_size = static_cast<uint32_t>(m.text.size());
        e.QE_type = m.type;
        e.QE_output_control = m.output_control;
        e.QE_copies = 1;
        e.QE_sequence = FIRST_SEQ + static_cast<uint32_t>(i);
        // The entry names its file from the server's folder with backslashes, while spool() gives
        // the same file as a path of this system; the two must stay in step.
        std::string spooled = m.spooled.empty() ? "\\MAIL\\" + hex8(e.QE_sequence) + ".SPL" : m.spooled;
        // snprintf cuts a value that is too long for its field and still ends it with a NUL.
        std::snprintf(e.QE_spooled_file, sizeof e.QE_spooled_file, "%s", spooled.c_str());
        std::snprintf(e.QE_user, sizeof e.QE_user, "%s", m.user.c_str());
        std::snprintf(e.QE_dest, sizeof e.QE_dest, "%s", "GATE");
        unsigned char bytes[QE_SIZE];
        encode_qe(e, bytes);
        // The length is given because the encoded entry holds NULs, at which a plain string append
        // would stop.
        queue.append(reinterpret_cast<char*>(bytes), QE_SIZE);
        if (m.spooled.empty())
            write_file(spool(i), m.text);
    }
    write_file(queue_file(), queue);
}

// Slot 2 starts at 2 * QE_SIZE. A slot just past the last one reads as "", and one further out
// makes substr throw.
std::string GateOffice::slot(size_t i) const { return read_file(queue_file()).substr(i * QE_SIZE, QE_SIZE); }

testkit::Run GateOffice::gate(const std::vector<std::string>& args, testkit::Options opts) const
{
    // Unlike the gate of MailOffice, this overrides any time in OPTS, since the expected lines and
    // records are built from DATE and TIME.
    opts.frozen_at = WHEN;
    return postgate(args, opts);
}

std::string GateOffice::report() const
{
    std::vector<std::string> calls = net_calls();
    for (size_t n = 0; n < calls.size(); ++n) {
        if (calls[n].find("\"POSTGATE Status\"") != std::string::npos) {
            // Calls are indexed from 0 but their files are numbered from 1, so calls[0] goes with
            // net_file(1). The first matching call is used.
            std::string text = net_file(static_cast<int>(n + 1));
            size_t at = text.find(HEADING);
            // Without the heading the whole text is returned behind a note, so that a failed
            // comparison shows what was mailed instead.
            return at == std::string::npos ? "no heading in: " + text : text.substr(at);
        }
    }
    return "";
}

std::string report_of_run(const GateOffice& office, const std::function<void(RunContext&)>& body)
{
    // The report is a regular file, as the gateway's own is, beside the
    // office rather than in it.
    testkit::Scratch aside;
    std::string report = aside.path("report");
    {
        // This block ends before the report is read, so the run and its open store are gone and
        // the old folder and environment are back by then.
        testkit::InFolder here(office.dir, office.env());
        RunContext run;
        // Declared after the run it is built from, the transport is destroyed before it; run.net
        // points at this local and is good only inside the block.
        LanTransport lan(run.set, run.report);
        run.net = &lan;
        run.set.server_name = "MAILSRV";
        run.set.scrn_on = false;
        run.report.kept = run.report.file.open(report.c_str(), "w");
        EXPECT_TRUE(run.report.kept) << "no report file";
        // The store as start-up leaves it: open and locked (when there is one).
        if (run.disk.hdrs.open("pcplus.hdr", "r+b") && run.disk.msgs.open("pcplus.msg", "rb")) {
            // Without both store files the lock is skipped and the body still runs, so a test can
            // try a missing store.
            EXPECT_EQ(0, run.disk.lock.acquire_on(run.disk.hdrs, "pcplus.hdr", "r+b", LockMode::exclusive, 0));
        }
        LocalTime t{2026, 12, 21, 14, 7, 9};
        // The clock is set only around the body and released before t goes out of scope.
        set_fixed_clock(&t);
        body(run);
        set_fixed_clock(nullptr);
        // A body may have limited the size of files; the report's lines
        // wait in its stream until the close, which must reach the file.
        EXPECT_TRUE(testkit::limit_file_size(-1));
        EXPECT_TRUE(run.report.file.close()) << "report not written";
    }
    return testkit::read_if_any(report);
}

std::string run_pass(const GateOffice& office, const std::function<void(RunContext&)>& setup)
{
    return report_of_run(office, [&](RunContext& run) {
        // An empty std::function throws when called, so the default SETUP has to be skipped. It
        // runs with the store already open and the clock set, so limits it makes touch the pass
        // but not the preparation.
        if (setup)
            setup(run);
        net_to_remote_mail(run);
    });
}

}  // namespace net_to_remote_office
