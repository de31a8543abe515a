// temp_file - fresh temporary files in the current directory, created
// exclusively so that nothing existing is opened or followed.
#include "temp_file.h"

#include <cerrno>
#include <cstdio>
#include <random>

bool create_temp_file(DosFile& file, char name[13], bool text)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::random_device seed;
    static std::mt19937 gen(seed());
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char candidate[13];
        std::snprintf(candidate, sizeof candidate, "PG%c%c%c%c%c%c.TMP", letters[pick(gen)], letters[pick(gen)],
                      letters[pick(gen)], letters[pick(gen)], letters[pick(gen)], letters[pick(gen)]);
        if (file.create_new(candidate, text)) {
            std::snprintf(name, 13, "%s", candidate);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    name[0] = '\0';
    return false;
}
