// name_automaton - tells which of many names occur in a run of texts,
// under the matching rule of instring: letters a-z equal to A-Z, every
// other byte (those above 127 too) equal only to itself, a name found at
// any position of a text, its end included. Each text is searched on its
// own, so a match never spans two texts.
//
// A multi-pattern automaton (Aho-Corasick) over the names: building costs
// time in proportion to the names' total length, and each text is searched
// in time proportional to its length, however many names there are. Holds
// no file and prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NameAutomaton {
public:
    NameAutomaton();

    // add - take NAME (a NUL-terminated text) into the automaton; only
    // before build()
    void add(const char* name);
    // build - make the automaton ready for scan(); no add() after it
    void build();
    // scan - search TEXT (up to its NUL) for every name added, and remember
    // each that occurs in it
    void scan(const char* text);
    // holds - whether NAME, one of the names added, occurred in a text
    // scanned so far
    bool holds(const char* name) const;

private:
    int32_t child(int32_t node, unsigned char c) const;
    int32_t step(int32_t state, unsigned char c) const;
    int32_t new_node(int32_t parent, unsigned char c);
    void mark(int32_t state);

    // One entry per node of the trie of the folded names; node 0 is the
    // root, whose children are also kept in a table by byte.
    std::vector<int32_t> first_child_;
    std::vector<int32_t> next_sibling_;
    std::vector<int32_t> fail_;           // longest proper suffix that is a node
    std::vector<unsigned char> label_;    // the folded byte leading to the node
    std::vector<unsigned char> seen_;     // the node's text occurred in a scan
    int32_t root_child_[256];
};
