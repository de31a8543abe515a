// command_tail - a DOS command tail cut into words. Pure: reads and
// changes nothing.
#include "command_tail.h"

#include "text_rules.h"

namespace {

// is_separator - a byte that separates words of a command tail outside
// quotes: blank, tab, CR or LF (not the C locale's vertical tab or form feed)
bool is_separator(char c)
{
    return is_blank(c) || c == '\r' || c == '\n';
}

}  // namespace

std::vector<std::string> split_command_tail(const std::string& tail)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : tail) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && is_separator(c)) {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}
