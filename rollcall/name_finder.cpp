// name_finder - the names in an open-addressing table keyed by a
// polynomial hash of their folded bytes, and a search that hashes every
// piece of a text as long as some name and looks it up there.
//
// The hash of a piece is taken from the text's prefix hashes in constant
// time, so each length costs one lookup a position. A hash only points at
// a slot: a name is marked found when its bytes equal the piece's under
// the folding rule, so collisions cost time, never a wrong answer. A name
// already found is not compared again, which keeps a text full of matches
// from costing a comparison at every position. A bit filter of the names'
// hashes, read before the table, lets most pieces that are no name go after
// one multiplication and one memory read.
#include "name_finder.h"

#include <cstring>

#include "text_rules.h"

namespace {

constexpr uint64_t BASE = 0x100000001B3ULL;   // odd, so no power of it is zero

// folded - byte C under the folding rule (upper_az), as the number 0 to 255
// that the hashes add up
uint64_t folded(unsigned char c)
{
    return static_cast<unsigned char>(upper_az(static_cast<char>(c)));
}

// mixed - HASH of a piece of LENGTH bytes spread over all 64 bits, so that
// both the slot (low bits) and the tag (high bits) depend on every byte
uint64_t mixed(uint64_t hash, size_t length)
{
    uint64_t x = hash ^ (static_cast<uint64_t>(length) * 0x9E3779B97F4A7C15ULL);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}

// filter_bit - the bit of the filter for HASH of a piece of LENGTH bytes,
// among 2^(64 - SHIFT); one multiplication, so that the pieces that are no
// name (nearly all) cost little
uint64_t filter_bit(uint64_t hash, size_t length, unsigned shift)
{
    return ((hash + length) * 0x9E3779B97F4A7C15ULL) >> shift;
}

// tag_of - the eight bits of a slot's hash that a lookup checks before
// anything else; never 0, which marks an empty slot
unsigned char tag_of(uint64_t mixed_hash)
{
    unsigned char tag = static_cast<unsigned char>(mixed_hash >> 56);
    return tag == 0 ? 1 : tag;
}

// same_name - whether the LENGTH bytes at TEXT are NAME, whole, as folded texts
bool same_name(const unsigned char* text, size_t length, const char* name)
{
    const unsigned char* n = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; i < length; ++i) {
        if (n[i] == 0 || folded(text[i]) != folded(n[i]))
            return false;
    }
    return n[length] == 0;
}

// hash_of - the hash of the LENGTH folded bytes at TEXT
uint64_t hash_of(const unsigned char* text, size_t length)
{
    uint64_t h = 0;
    for (size_t i = 0; i < length; ++i)
        h = h * BASE + folded(text[i]);
    return h;
}

}  // namespace

void NameFinder::build(const char* names, size_t size)
{
    names_ = names;
    size_t count = 0;
    size_t longest = 0;
    for (size_t at = 0; at < size; at += std::strlen(names + at) + 1) {
        size_t length = std::strlen(names + at);
        count += length > 0;
        longest = length > longest ? length : longest;
    }
    // At most two slots in three filled, so that a lookup of a piece that
    // is no name meets an empty slot soon.
    size_t slots = 16;
    while (slots < count + count / 2 + 1)
        slots *= 2;
    mask_ = slots - 1;
    slot_name_.assign(slots, 0);
    slot_tag_.assign(slots, 0);
    seen_.assign(slots, 0);

    // The filter has a bit for every name's hash, set, among at least
    // eight bits a name, so that about one piece in thirteen that is no
    // name gets past it.
    unsigned bits = 6;
    while ((size_t{1} << bits) < count * 8)
        ++bits;
    filter_shift_ = 64 - bits;
    filter_.assign((size_t{1} << bits) / 64, 0);

    std::vector<bool> has_length(longest + 1, false);
    for (size_t at = 0; at < size; at += std::strlen(names + at) + 1) {
        const unsigned char* name = reinterpret_cast<const unsigned char*>(names + at);
        size_t length = std::strlen(names + at);
        if (length == 0)
            continue;
        uint64_t hash = hash_of(name, length);
        size_t slot = slot_of(name, length, hash);
        if (slot_tag_[slot] != 0)
            continue;   // the same name again, perhaps in another case
        slot_name_[slot] = static_cast<uint32_t>(at + 1);
        slot_tag_[slot] = tag_of(mixed(hash, length));
        uint64_t bit = filter_bit(hash, length, filter_shift_);
        filter_[bit / 64] |= uint64_t{1} << (bit % 64);
        has_length[length] = true;
    }

    lengths_.clear();
    powers_.clear();
    uint64_t power = 1;
    for (size_t length = 1; length <= longest; ++length) {
        power *= BASE;
        if (has_length[length]) {
            lengths_.push_back(static_cast<uint32_t>(length));
            powers_.push_back(power);
        }
    }
}

// slot_of - the slot holding the name that the LENGTH bytes at TEXT (whose
// hash is HASH) are, or the empty slot where that name would go
size_t NameFinder::slot_of(const unsigned char* text, size_t length, uint64_t hash) const
{
    uint64_t m = mixed(hash, length);
    unsigned char tag = tag_of(m);
    for (size_t slot = m & mask_;; slot = (slot + 1) & mask_) {
        unsigned char t = slot_tag_[slot];
        if (t == 0 || (t == tag && same_name(text, length, names_ + slot_name_[slot] - 1)))
            return slot;
    }
}

// mark - note as found the name that the LENGTH bytes at TEXT are, if
// they are one; names found before are passed over without comparing
void NameFinder::mark(const unsigned char* text, size_t length, uint64_t hash)
{
    uint64_t m = mixed(hash, length);
    unsigned char tag = tag_of(m);
    for (size_t slot = m & mask_;; slot = (slot + 1) & mask_) {
        unsigned char t = slot_tag_[slot];
        if (t == 0)
            return;
        if (t == tag && !seen_[slot] && same_name(text, length, names_ + slot_name_[slot] - 1)) {
            seen_[slot] = 1;
            return;
        }
    }
}

void NameFinder::scan(const char* text)
{
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    size_t size = std::strlen(text);
    if (lengths_.empty() || size < lengths_.front())
        return;
    // prefix_[i] is the hash of the first i folded bytes, so the piece of
    // LENGTH bytes at I hashes to prefix_[i + length] - prefix_[i] * BASE^length.
    prefix_.resize(size + 1);
    prefix_[0] = 0;
    for (size_t i = 0; i < size; ++i)
        prefix_[i + 1] = prefix_[i] * BASE + folded(t[i]);
    for (size_t k = 0; k < lengths_.size() && lengths_[k] <= size; ++k) {
        size_t length = lengths_[k];
        uint64_t power = powers_[k];
        for (size_t i = 0; i + length <= size; ++i) {
            uint64_t hash = prefix_[i + length] - prefix_[i] * power;
            uint64_t bit = filter_bit(hash, length, filter_shift_);
            if (filter_[bit / 64] & (uint64_t{1} << (bit % 64)))
                mark(t + i, length, hash);
        }
    }
}

bool NameFinder::holds(const char* name) const
{
    const unsigned char* n = reinterpret_cast<const unsigned char*>(name);
    size_t length = std::strlen(name);
    if (length == 0 || slot_name_.empty())
        return false;
    size_t slot = slot_of(n, length, hash_of(n, length));
    return slot_tag_[slot] != 0 && seen_[slot];
}
