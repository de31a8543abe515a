// name_automaton - tells which of many names occur in a run of texts,
// under the matching rule of instring: letters a-z equal to A-Z, every
// other byte (those above 127 too) equal only to itself, a name found at
// any position of a text, its end included. Each text is searched on its
// own, so a match never spans two texts.
//
// A multi-pattern automaton (Aho-Corasick) over the names: building costs
// time in proportion to the names' total length (and a sort of them), and
// each text is searched in time proportional to its length, however many
// names there are. Holds no file and prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class NameAutomaton {
public:
    // build - the automaton for the names in NAMES: SIZE bytes holding
    // texts each ended by a NUL (empty ones are left out); NAMES is not
    // kept. Forgets every earlier scan.
    void build(const char* names, size_t size);
    // scan - search TEXT (up to its NUL) for every name, and remember each
    // that occurs in it
    void scan(const char* text);
    // holds - whether NAME, one of the names built with, occurred in a text
    // scanned so far
    bool holds(const char* name) const;

private:
    int32_t child(int32_t node, unsigned char c) const;
    int32_t step(int32_t state, unsigned char c) const;
    void mark(int32_t state);
    void link_failures();

    // The trie of the folded names, its nodes in breadth-first order and
    // the children of each node side by side, sorted by their byte: the
    // children of node n are the nodes first_child_[n] to first_child_[n+1]-1.
    // Node 0 is the root.
    std::vector<int32_t> first_child_;    // one entry more than nodes
    std::vector<unsigned char> label_;    // the folded byte leading to the node
    std::vector<int32_t> fail_;           // longest proper suffix that is a node
    std::vector<unsigned char> seen_;     // the node's text occurred in a scan
    int32_t root_child_[256] = {};        // the root's child by byte, or -1
};
