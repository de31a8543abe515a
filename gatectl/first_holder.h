// first_holder - for each of many names, the first of a run of texts that
// holds it under the matching rule of instring (letters a-z equal to A-Z,
// every other byte equal only to itself, a name found at any position of
// a text). The same answers as trying instring on each text in turn, in
// time proportional to the names' and the texts' total length: the names
// go into one automaton of their folded bytes, and each text is read
// through it once. Holds no file and prints nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class FirstHolder {
public:
    // add - NAME among the names to look for (an empty name is held by
    // every text, as instring finds it)
    void add(const std::string& name);
    // scan - read TEXTS in their order: afterwards first() tells, for each
    // name added before, the index of the first text that holds it. Names
    // added after it are not looked for until scan is called again.
    void scan(const std::vector<std::string>& texts);
    // first - index of the first scanned text that holds NAME, -1 when none
    // does or NAME was not added before the scan
    long first(const std::string& name) const;

private:
    struct Node {
        int fail = 0;        // the node of the longest proper suffix
        int out = -1;        // the nearest name-end node along the suffixes
        bool name_end = false;
        long first = -1;     // first text holding the name ending here
        std::vector<std::pair<unsigned char, int>> children;
    };
    int child(int node, unsigned char c) const;
    int step(int node, unsigned char c) const;
    void link();
    void note(int node, long text);
    int find(const std::string& name) const;

    std::vector<Node> nodes_ = std::vector<Node>(1);
    std::unordered_map<uint64_t, int> edges_;   // node * 256 + byte -> child
    bool empty_added_ = false;                  // the empty name was added
    long empty_first_ = -1;                     // and is held from this text on
};
