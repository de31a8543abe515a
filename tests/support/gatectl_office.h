// gatectl_office - the offices of the gatectl tests, made with the built
// programs (the real `net` and `hostmail`) under a frozen clock, and the
// runs of those programs in them.
#pragma once

#include <string>
#include <vector>

#include "testkit.h"

namespace gatectl_office {

// tool - PROGRAM with ARGS in office O, its clock at 2026-12-21 14:07:09,
// with the office's environment and EXTRA_ENV
testkit::Run tool(const testkit::Office& o, const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extra_env = {}, const std::string& input = "");

// gatectl - the same for gatectl
testkit::Run gatectl(const testkit::Office& o, const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env = {});

// must - run PROGRAM and insist that it worked
void must(const testkit::Office& o, const std::string& program, const std::vector<std::string>& args,
          const std::string& input = "");

// sound_office - accounts for every network user, an alias file with an
// operator line and a NOFWD line, a user list and an empty store
void sound_office(const testkit::Office& o);

// leave - a remote user's message in the store
void leave(const testkit::Office& o, const std::string& from, const std::string& to, const std::string& subject);

// network_mail - a network user's mail, queued with net from a file
void network_mail(const testkit::Office& o, const std::string& text, const std::string& comment);

// busy_office - a sound office with mail waiting both ways: aliased, dead
// letter, refused and private remote messages; network mail for a listed
// and an unlisted remote user and a mail without a control line
void busy_office(const testkit::Office& o);

// store_of - the store made anew: two remote messages already forwarded,
// the second numbered LAST_NUMBER, with their texts at the start of a
// message file of MSG_BYTES bytes (10 at least)
void store_of(const testkit::Office& o, int last_number, size_t msg_bytes);

using testkit::lines_of;

// lines_starting - the lines of OUT that begin with PREFIX, in their order
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix);

// has_line_with - whether a line of OUT holds TEXT
bool has_line_with(const std::string& out, const std::string& text);

}  // namespace gatectl_office
