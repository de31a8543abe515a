// fuzz_support - the scratch folder, checks and model pieces of the fuzz
// targets. The folder lives under $TMPDIR (else /tmp) and is removed, with
// its files, by a static object's destructor, which runs when libFuzzer
// ends a run with exit(); a run stopped by a finding leaves it for
// inspection.
#include "fuzz_support.h"

#include "settings.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

// An empty path_ means no folder has been made: path() then makes one, and the destructor has
// nothing to remove.
class ScratchDir {
public:
    ~ScratchDir()
    {
        if (path_.empty())
            return;
        // Only plain entries directly in the folder are unlinked, with no descent into subfolders;
        // rmdir removes an empty folder only, so a subfolder would keep the whole folder in place.
        if (DIR* d = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..")
                    ::unlink((path_ + "/" + name).c_str());
            }
            ::closedir(d);
        }
        ::rmdir(path_.c_str());
    }

    const std::string& path()
    {
        if (path_.empty())
            make();
        return path_;
    }

private:
    void make()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pgfuzz.XXXXXX";
        // mkdtemp writes the chosen name over the X's in pattern itself. path_ is set only after
        // it succeeds, so the destructor that exit(2) runs finds path_ empty and touches nothing.
        if (!::mkdtemp(&pattern[0])) {
            std::perror("fuzz: can't make the scratch folder");
            std::exit(2);
        }
        path_ = pattern;
    }

    std::string path_;
};

ScratchDir scratch;

}  // namespace

std::string scratch_path(const char* name)
{
    return scratch.path() + "/" + name;
}

void write_file(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    // With size 0 fwrite is skipped and the file is left empty. The result of fclose counts too,
    // since buffered bytes may reach the disk only there.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

std::string read_file(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
    // before fclose ends the stream.
    bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) {
        std::perror(path.c_str());
        std::abort();
    }
    return bytes;
}

void set_setting(std::string& setting, const std::string& path)
{
    if (path.size() > SETTING_TEXT_MOST) {
        (void)std::fprintf(stderr, "fuzz: %s is longer than a setting holds (%zu bytes)\n", path.c_str(),
                           SETTING_TEXT_MOST);
        std::exit(2);
    }
    setting = path;
}

std::string visible(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        // The backslash is escaped as well, so a line feed (\x0A) can't be mistaken for the four
        // characters "\x0A", which print as "\x5Cx0A".
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            (void)std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string as_bytes(const unsigned char* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool terminated(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

std::string dos_reader_view(const std::string& raw)
{
    std::string out;
    for (char c : raw) {
        if (c == '\x1A')
            break;
        if (c != '\r')
            out += c;
    }
    return out;
}

std::string next_piece(const std::string& text, size_t& pos, size_t limit)
{
    // With "ab\ncd" and a limit of 127, the first call takes 3 bytes and the second 2, leaving pos
    // at 5. pos must not exceed text.size(), or substr throws; at the end nothing is taken, so
    // callers loop while pos is below the size.
    size_t end = text.find('\n', pos);
    size_t n = end == std::string::npos ? text.size() - pos : end + 1 - pos;
    if (n > limit)
        n = limit;
    std::string piece = text.substr(pos, n);
    pos += n;
    return piece.substr(0, piece.find('\0'));
}

std::string folded(std::string s)
{
    // toupper is undefined for negative values other than EOF, hence the cast for bytes from 0x80
    // up.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void fail(const char* what, const std::string& got, const std::string& want)
{
    (void)std::fprintf(stderr, "\nPROPERTY BROKEN: %s\n  got  \"%s\"\n  want \"%s\"\n", what, visible(got).c_str(),
                 visible(want).c_str());
    std::abort();
}

}  // namespace fuzz
