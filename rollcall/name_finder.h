// name_finder - tells which of many names occur in a run of texts, under
// the matching rule of instring: letters a-z equal to A-Z, every other
// byte (those above 127 too) equal only to itself, a name found at any
// position of a text, its end included. Each text is searched on its own,
// so a match never spans two texts.
//
// Every piece of a text that is as long as some name is looked up in a
// table of the names by a rolling hash, and a name counts as found only
// when its bytes equal the piece's: building costs time in proportion to
// the names' total length, and a text is searched in time proportional to
// its length times the number of distinct name lengths, however many
// names there are. The table and its filter hold about eleven bytes a distinct name and
// refers to the caller's names instead of copying them. Holds no file and
// prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NameFinder {
public:
    // build - the finder for the names in NAMES: SIZE bytes (below 4 GiB)
    // holding texts each ended by a NUL (empty ones are left out). NAMES
    // must stay unchanged for as long as the finder is used. Forgets every
    // earlier scan.
    void build(const char* names, size_t size);
    // scan - search TEXT (up to its NUL) for every name, and remember each
    // that occurs in it
    void scan(const char* text);
    // holds - whether NAME, one of the names built with, occurred in a text
    // scanned so far
    bool holds(const char* name) const;

private:
    size_t slot_of(const unsigned char* text, size_t length, uint64_t hash) const;
    void mark(const unsigned char* text, size_t length, uint64_t hash);

    // An open-addressing table of the distinct folded names, probed
    // linearly; a slot holds eight bits of its name's hash (0 for an empty
    // slot), checked first so that most lookups read only that small
    // array, the offset of the name in names_ plus one, and whether the
    // name occurred.
    const char* names_ = nullptr;
    std::vector<uint32_t> slot_name_;
    std::vector<unsigned char> slot_tag_;
    std::vector<unsigned char> seen_;
    size_t mask_ = 0;                  // slots - 1, the slots a power of two
    std::vector<uint64_t> filter_;     // a bit set for the hash of every name
    unsigned filter_shift_ = 58;       // 64 - log2 of the filter's bits
    std::vector<uint32_t> lengths_;    // the distinct name lengths, ascending
    std::vector<uint64_t> powers_;     // the hash base to the power of each
    std::vector<uint64_t> prefix_;     // a text's prefix hashes, kept for reuse
};
