// name_automaton - a trie of the folded names with failure links, laid out
// breadth first, and a search that marks every trie node whose text occurs.
//
// The trie is built level by level from the names sorted as folded texts:
// the nodes of depth d are the distinct prefixes of d bytes, which come in
// sorted order and so in the order of their parents, and two neighbours in
// that order share a node exactly when their common prefix reaches d.
//
// Every node stands for a text that is the prefix of some name, so a name
// occurred exactly when its own node was marked. A search reaching a state
// marks that state and the states on its failure chain, stopping at the
// first one marked before: a marked node always has its whole chain marked,
// so each node is marked once and a search costs its length plus the nodes
// it newly marks.
#include "name_automaton.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t ROOT = 0;
constexpr int32_t NONE = -1;

unsigned char fold(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// folded_compare - A and B compared as folded texts: below, equal or above 0
int folded_compare(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char ca = fold(static_cast<unsigned char>(*a));
        unsigned char cb = fold(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// common_prefix - how many bytes A and B have in common as folded texts
uint32_t common_prefix(const char* a, const char* b)
{
    uint32_t n = 0;
    while (a[n] && fold(static_cast<unsigned char>(a[n])) == fold(static_cast<unsigned char>(b[n])))
        ++n;
    return n;
}

// A name still being placed in the trie, level by level.
struct Pending {
    uint32_t offset;   // where the name starts
    uint32_t shared;   // bytes in common with the pending name before it
    int32_t node;      // the node of its prefix placed so far
};

}  // namespace

void NameAutomaton::build(const char* names, size_t size)
{
    std::vector<uint32_t> order;
    size_t total = 0;
    for (size_t at = 0; at < size; at += std::strlen(names + at) + 1) {
        if (names[at]) {
            order.push_back(static_cast<uint32_t>(at));
            total += std::strlen(names + at);
        }
    }
    std::sort(order.begin(), order.end(),
              [names](uint32_t a, uint32_t b) { return folded_compare(names + a, names + b) < 0; });

    std::vector<Pending> pending(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        uint32_t shared = k ? common_prefix(names + order[k - 1], names + order[k]) : 0;
        pending[k] = Pending{order[k], shared, ROOT};
    }
    order = std::vector<uint32_t>();

    first_child_.assign(1, NONE);
    label_.assign(1, 0);
    first_child_.reserve(total + 2);
    label_.reserve(total + 1);
    for (uint32_t depth = 1; !pending.empty(); ++depth) {
        size_t kept = 0;
        uint32_t shared = 0;          // in common with the last name kept at this depth
        int32_t last = NONE;          // that name's node at this depth
        for (size_t k = 0; k < pending.size(); ++k) {
            Pending p = pending[k];
            shared = (k == 0 || last == NONE) ? p.shared : std::min(shared, p.shared);
            unsigned char c = static_cast<unsigned char>(names[p.offset + depth - 1]);
            if (c == 0)
                continue;   // the name ended at the depth before
            if (last == NONE || shared < depth) {
                last = static_cast<int32_t>(label_.size());
                label_.push_back(fold(c));
                first_child_.push_back(NONE);
                if (first_child_[p.node] == NONE)
                    first_child_[p.node] = last;
            }
            p.node = last;
            p.shared = shared;
            pending[kept++] = p;
            shared = UINT32_MAX;
        }
        pending.resize(kept);
    }
    pending = std::vector<Pending>();

    // A node without children gets the start of the next node's, so that
    // every node's children run from its entry to the next one's.
    int32_t nodes = static_cast<int32_t>(label_.size());
    first_child_.push_back(nodes);
    for (int32_t n = nodes - 1; n >= 0; --n) {
        if (first_child_[n] == NONE)
            first_child_[n] = first_child_[n + 1];
    }
    // The root, where every search starts and most failures end, answers
    // from a table.
    for (int32_t& n : root_child_)
        n = NONE;
    for (int32_t n = first_child_[ROOT]; n < first_child_[ROOT + 1]; ++n)
        root_child_[label_[n]] = n;
    link_failures();
    seen_.assign(label_.size(), 0);
}

void NameAutomaton::link_failures()
{
    // Breadth first: a node's link is set before those of its children,
    // which are found through it.
    fail_.assign(label_.size(), ROOT);
    int32_t nodes = static_cast<int32_t>(label_.size());
    for (int32_t parent = 1; parent < nodes; ++parent) {
        for (int32_t n = first_child_[parent]; n < first_child_[parent + 1]; ++n)
            fail_[n] = step(fail_[parent], label_[n]);
    }
}

int32_t NameAutomaton::child(int32_t node, unsigned char c) const
{
    if (node == ROOT)
        return root_child_[c];
    const unsigned char* first = label_.data() + first_child_[node];
    const unsigned char* end = label_.data() + first_child_[node + 1];
    const unsigned char* at = std::lower_bound(first, end, c);
    return (at != end && *at == c) ? static_cast<int32_t>(at - label_.data()) : NONE;
}

int32_t NameAutomaton::step(int32_t state, unsigned char c) const
{
    for (;;) {
        int32_t next = child(state, c);
        if (next != NONE)
            return next;
        if (state == ROOT)
            return ROOT;
        state = fail_[state];
    }
}

void NameAutomaton::mark(int32_t state)
{
    while (state != ROOT && !seen_[state]) {
        seen_[state] = 1;
        state = fail_[state];
    }
}

void NameAutomaton::scan(const char* text)
{
    int32_t state = ROOT;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        state = step(state, fold(*p));
        mark(state);
    }
}

bool NameAutomaton::holds(const char* name) const
{
    int32_t node = ROOT;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        node = child(node, fold(*p));
        if (node == NONE)
            return false;
    }
    return node != ROOT && seen_[node];
}
