// mime_module - the module that reads mail with GMime, loaded by
// mail_reader.cpp only when the office's mail system is the network, so
// that GMime and GLib cost the LAN network nothing. GMime does the
// parsing: headers, RFC 2047 words, multipart structure,
// quoted-printable and base64. The GLib objects it hands out are owned by
// small RAII holders. Its one entry point hands each field over as bytes,
// so no C++ object crosses into the program that loaded it.
#include "mail_reader.h"

#include <gmime/gmime.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace {

// Mail that has passed this many hops is taken for a loop (as the mail
// system's own hop limit does).
constexpr int HOP_LIMIT = 30;

// Owned - one GObject reference, given up when it goes
template <typename T>
struct Owned {
    T* p;
    explicit Owned(T* object) : p(object) {}
    ~Owned()
    {
        if (p)
            g_object_unref(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

void start_gmime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

std::string trimmed(const char* s)
{
    std::string t = s ? s : "";
    size_t b = 0;
    while (b < t.size() && std::isspace(static_cast<unsigned char>(t[b])))
        ++b;
    size_t e = t.size();
    while (e > b && std::isspace(static_cast<unsigned char>(t[e - 1])))
        --e;
    return t.substr(b, e - b);
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// bare_address - the address inside the angle brackets of VALUE, or VALUE
std::string bare_address(const std::string& value)
{
    size_t open = value.find('<');
    if (open == std::string::npos)
        return value;
    size_t close = value.find('>', open);
    return trimmed(value.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1).c_str());
}

// first_word - the first word of VALUE, lower case, ";" and "," ending it
std::string first_word(const std::string& value)
{
    std::string w;
    for (char c : trimmed(value.c_str())) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == ',')
            break;
        w += c;
    }
    return lower(w);
}

// take_headers - the headers of MESSAGE the gateway decides on into MAIL
void take_headers(GMimeMessage* message, ReadMail& mail)
{
    GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
    int count = g_mime_header_list_get_count(list);
    int hops = 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const std::string name = lower(g_mime_header_get_name(h));
        const std::string raw = trimmed(g_mime_header_get_raw_value(h));
        if (name == "received") {
            ++hops;
        } else if (name == "return-path" && !mail.envelope_known) {
            mail.envelope_known = true;
            mail.envelope_sender = bare_address(raw);
        } else if (name == "delivered-to" || name == "x-original-to") {
            mail.delivered_to += bare_address(raw) + "\n";
        } else if (name == "auto-submitted" && first_word(raw) != "no" && mail.automatic.empty()) {
            mail.automatic = "Auto-Submitted: " + first_word(raw);
        } else if (name == "precedence" && mail.automatic.empty()) {
            const std::string p = first_word(raw);
            if (p == "bulk" || p == "list" || p == "junk")
                mail.automatic = "Precedence: " + p;
        }
    }
    if (mail.automatic.empty() && hops >= HOP_LIMIT)
        mail.automatic = std::to_string(hops) + " Received headers";
    if (mail.automatic.empty() && (!mail.envelope_known || mail.envelope_sender.empty()))
        mail.automatic = mail.envelope_known ? "an empty envelope sender" : "no envelope sender";
}

// take_from - the first From address of MESSAGE into MAIL
void take_from(GMimeMessage* message, ReadMail& mail)
{
    InternetAddressList* from = g_mime_message_get_from(message);
    if (!from || internet_address_list_length(from) < 1)
        return;
    InternetAddress* a = internet_address_list_get_address(from, 0);
    mail.from_name = trimmed(internet_address_get_name(a));
    if (INTERNET_ADDRESS_IS_MAILBOX(a))
        mail.from_address = trimmed(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
}

// attachment - whether PART is marked to be an attachment
bool attachment(GMimeObject* part)
{
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(part);
    return d && g_mime_content_disposition_is_attachment(d);
}

// first_text - the first text/plain part below OBJECT that is no
// attachment, depth first; null when there is none
GMimeObject* first_text(GMimeObject* object)
{
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multi = GMIME_MULTIPART(object);
        int n = g_mime_multipart_get_count(multi);
        for (int i = 0; i < n; ++i) {
            GMimeObject* found = first_text(g_mime_multipart_get_part(multi, i));
            if (found)
                return found;
        }
        return nullptr;
    }
    if (!GMIME_IS_PART(object) || attachment(object))
        return nullptr;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type && g_mime_content_type_is_type(type, "text", "plain") ? object : nullptr;
}

// take_text - PART's content, its transfer encoding undone, into MAIL
bool take_text(GMimeObject* part, ReadMail& mail)
{
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    mail.has_text = true;
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    mail.charset = charset ? trimmed(charset) : "";
    if (!content)
        return true;
    Owned<GMimeStream> out(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, out.p) < 0)
        return false;
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.p));
    mail.text.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    return true;
}

// parse - BYTES into MAIL; false when GMime can't read them as a message
bool parse(const std::string& bytes, ReadMail& mail)
{
    start_gmime();
    mail = ReadMail();
    // The stream copies the bytes: GMime never writes to what it is given.
    Owned<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p)
        return false;
    take_headers(message.p, mail);
    take_from(message.p, mail);
    mail.subject = trimmed(g_mime_message_get_subject(message.p));
    const char* id = g_mime_message_get_message_id(message.p);
    mail.message_id = id && *id ? std::string("<") + id + ">" : "";
    GMimeObject* body = g_mime_message_get_mime_part(message.p);
    GMimeObject* text = body ? first_text(body) : nullptr;
    return !text || take_text(text, mail);
}

}  // namespace

extern "C" int postgate_read_mail(const char* bytes, size_t size, mime_field_sink put, void* context)
{
    ReadMail mail;
    if (!parse(std::string(bytes, size), mail))
        return 0;
    const std::pair<MimeField, const std::string*> texts[] = {
        {MimeField::envelope_sender, &mail.envelope_sender}, {MimeField::delivered_to, &mail.delivered_to},
        {MimeField::from_name, &mail.from_name},             {MimeField::from_address, &mail.from_address},
        {MimeField::subject, &mail.subject},                 {MimeField::message_id, &mail.message_id},
        {MimeField::automatic, &mail.automatic},             {MimeField::text, &mail.text},
        {MimeField::charset, &mail.charset},
    };
    for (const auto& t : texts)
        put(context, static_cast<int>(t.first), t.second->data(), t.second->size());
    const std::string flags = std::string(mail.envelope_known ? "1" : "0") + (mail.has_text ? "1" : "0");
    put(context, static_cast<int>(MimeField::flags), flags.data(), flags.size());
    return 1;
}
