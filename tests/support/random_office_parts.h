// random_office_parts - the steps that make a random office, shared by
// the offices of both networks (random_office.cpp for the LAN,
// random_mail_office.cpp for the office's mail system): the state of an
// office being made, drawn from one random sequence, and the steps that
// don't depend on the network (remote users, aliases, the user list, the
// store, its limits and damage, a killed run, the run's options).
#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "random_office.h"

namespace random_office::parts {

// Maker - the state of one office being made
struct Maker {
    std::mt19937 rng;
    std::string dir;
    // the environment of runs in an office folder: env_for(dir) is the
    // fixture's and the gateway's, env_for of a copy the copy's
    std::function<std::vector<std::string>(const std::string&)> env_for;
    std::vector<std::string> env;
    Kind kind = Kind::ordinary;
    std::vector<std::string> accounts;     // network users the aliases name
    std::vector<std::string> untakeable;   // network names the network can't take
    std::string sysop;                     // the network name of the operator's line, "" when none
    std::vector<std::string> remote;       // remote users' names
    std::vector<std::string> recipients;   // names the store's messages go to
    std::vector<std::string> listed;       // remote users on the user list
    std::string user_list = "pcplus.usr";  // the user list's file name
    int subjects = 0;                      // subjects given so far, each one unique

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(int percent) { return pick(1, 100) <= percent; }
    const std::string& one_of(const std::vector<std::string>& v)
    {
        return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

// must - PROGRAM with ARGS in the office; it has to succeed
void must(const Maker& m, const std::string& program, const std::vector<std::string>& args,
          const std::string& input = "");
// make_folder, remove_file - PATH made or removed; it has to be
void make_folder(const std::string& path);
void remove_file(const std::string& path);
// some - between LO and HI different names of POOL, in a random order
std::vector<std::string> some(Maker& m, const std::vector<std::string>& pool, int lo, int hi);
// remote_names - COUNT different remote users' names
std::vector<std::string> remote_names(Maker& m, int count);
// line_end - CR LF mostly, now and then a bare LF
std::string line_end(Maker& m);
// subject - a unique subject; message_text - a few lines of words
std::string subject(Maker& m);
std::string message_text(Maker& m);
// unlisted_name - a remote user's name that the user list lacks
std::string unlisted_name(Maker& m);
// control_line - a control line for remote user NAME, as network users type them
std::string control_line(Maker& m, const std::string& name, const std::string& subj);

// The store's side, in the order an office is made.
void make_recipients(Maker& m);
void make_alias_file(Maker& m);
void make_user_list(Maker& m);
int sendable(Maker& m);
void leave_messages(Maker& m, int count);
void set_status_bits(Maker& m, size_t sendable);
std::string make_full_store(Maker& m, int sendable);
std::string damage_store(Maker& m);
// kill_a_run - a run with receipts and the network pass, in the office's
// environment, killed at one of its writes after its first journal record
std::string kill_a_run(Maker& m);
std::vector<std::string> run_options(Maker& m);

}  // namespace random_office::parts
