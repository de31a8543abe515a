// ages - how long each item that can't move has waited, as gatectl queue
// and check tell it: from the retry file beside the header file (read
// only, never written), against the lifetime and the local clock, as a
// run counts it. Items that never failed have no age yet.
#include <cstdio>

#include "decisions.h"
#include "gatectl.h"
#include "journal.h"
#include "journal_letters.h"
#include "lifetime.h"
#include "server_path.h"
#include "text_rules.h"

namespace gatectl {

bool read_retry_file(const Settings& set, RetryFile& retries, std::string& why)
{
    std::string path;
    resolve_name(set.hdrname.c_str(), path);
    return retries.read(path, clock_now(), why);
}

std::string age_note(const Settings& set, long long waited)
{
    std::string note = "; waiting " + age_text(waited) + " since a run first failed to move it, ";
    if (set.lifetime == 0)
        return note + "never given up (POSTGATE_LIFETIME=0)";
    if (past_lifetime(set, waited))
        return note + "given up by the next run";
    // Given up once it waited longer than the lifetime: a second more.
    return note + "given up by the first run after " + age_text(set.lifetime * SECONDS_PER_DAY - waited + 1) + " more";
}

void AgeCounts::add(long long waited)
{
    if (waited < 3600)
        ++hour;
    else if (waited < SECONDS_PER_DAY)
        ++one_day;
    else if (waited < 3 * SECONDS_PER_DAY)
        ++three_days;
    else
        ++older;
}

void AgeCounts::print(const Settings& set) const
{
    const std::string lifetime =
        set.lifetime == 0 ? "lifetime: never given up" : "lifetime " + std::to_string(set.lifetime) + " days";
    std::printf("by age: %d under an hour, %d under a day, %d under 3 days, %d older (%s)\n", hour, one_day,
                three_days, older, lifetime.c_str());
}

std::string retry_item(const RetryEntry& entry)
{
    const std::string key = entry.key.substr(1);
    if (entry.key[0] == journal_key::MESSAGE)
        return "message # " + (entry.identity.empty() ? std::string("?") : entry.identity[0]);
    const std::string from =
        entry.identity.size() > 1 ? " from " + quoted(from_hex(entry.identity[1])) : std::string();
    if (entry.key[0] == journal_key::BOUNCE)
        return "the bounce of network mail " + key + from;
    return "network mail " + key + from;
}

std::vector<std::string> age_warnings(const Settings& set, const RetryFile& retries)
{
    std::vector<std::string> lines;
    for (const RetryEntry& e : retries.entries()) {
        const long long waited = retries.waited(e.key, e.identity);
        if (waited <= SECONDS_PER_DAY)
            continue;
        std::string line = retry_item(e) + " has waited " + age_text(waited) + " since a run first failed to move it; ";
        if (set.lifetime == 0)
            line += "no run gives it up (POSTGATE_LIFETIME=0); the runs' reports say why it fails";
        else
            line += "the run after " + std::to_string(set.lifetime) + " days gives it up";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace gatectl
