// temp_file - fresh temporary files in the current directory, created
// exclusively so that nothing existing is opened or followed.
#include "temp_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// The characters between "PG" and ".TMP".
const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t NAME_LENGTH = 12;   // "PG", six letters, ".TMP"
constexpr size_t LETTERS_AT = 2;
constexpr size_t LETTERS = 6;

}  // namespace

bool is_temp_name(const char* name)
{
    if (std::strlen(name) != NAME_LENGTH || std::strncmp(name, "PG", LETTERS_AT) != 0 ||
        std::strcmp(name + LETTERS_AT + LETTERS, ".TMP") != 0)
        return false;
    return std::strspn(name + LETTERS_AT, letters) == LETTERS;
}

bool create_temp_file(DosFile& file, char name[13], bool text)
{
    static std::random_device seed;
    static std::mt19937 gen(seed());
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char candidate[13];
        (void)std::snprintf(candidate, sizeof candidate, "PG%c%c%c%c%c%c.TMP", letters[pick(gen)], letters[pick(gen)],
                      letters[pick(gen)], letters[pick(gen)], letters[pick(gen)], letters[pick(gen)]);
        // The name stays in NAME even on failure, so a message can show it.
        (void)std::snprintf(name, 13, "%s", candidate);
        if (file.create_new(candidate, text))
            return true;
        if (errno != EEXIST)
            break;
    }
    return false;
}
