// mail_reader - see mail_reader.h: the module found beside the running
// program and loaded once, its fields taken into a ReadMail.
#include "mail_reader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

// module_path - the module's path: ../lib/postgate beside the running
// program's folder; "" when the program's path can't be read
std::string module_path()
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    std::string exe(self, static_cast<size_t>(n));
    std::string folder = exe.substr(0, exe.rfind('/'));
    return folder.substr(0, folder.rfind('/')) + "/lib/postgate/postgate-mime.so";
}

// take_field - one field from the module into the ReadMail at CONTEXT
void take_field(void* context, int field, const char* bytes, size_t size)
{
    ReadMail& mail = *static_cast<ReadMail*>(context);
    const std::string value(bytes, size);
    switch (static_cast<MimeField>(field)) {
    case MimeField::envelope_sender: mail.envelope_sender = value; break;
    case MimeField::delivered_to: mail.delivered_to = value; break;
    case MimeField::from_name: mail.from_name = value; break;
    case MimeField::from_address: mail.from_address = value; break;
    case MimeField::subject: mail.subject = value; break;
    case MimeField::message_id: mail.message_id = value; break;
    case MimeField::automatic: mail.automatic = value; break;
    case MimeField::text: mail.text = value; break;
    case MimeField::charset: mail.charset = value; break;
    case MimeField::flags:
        mail.envelope_known = value.size() > 0 && value[0] == '1';
        mail.has_text = value.size() > 1 && value[1] == '1';
        break;
    }
}

}  // namespace

MimeReader::~MimeReader()
{
    if (handle_)
        (void)dlclose(handle_);
}

bool MimeReader::read(const std::string& bytes, ReadMail& mail, std::string& why)
{
    if (!handle_ && load_error_.empty()) {
        const std::string path = module_path();
        handle_ = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        entry_ = handle_ ? dlsym(handle_, "postgate_read_mail") : nullptr;
        if (!entry_)
            load_error_ = "the module " + path + " can't be loaded";
    }
    mail = ReadMail();
    if (!entry_) {
        why = load_error_;
        return false;
    }
    // dlsym gives an object pointer; the module's entry point is this function.
    auto read_mail = reinterpret_cast<decltype(&postgate_read_mail)>(entry_);
    if (read_mail(bytes.data(), bytes.size(), take_field, &mail) != 0)
        return true;
    why = "it can't be read as a mail";
    return false;
}
