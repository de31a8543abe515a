// name_automaton - a trie of the folded names with failure links, built
// breadth first, and a search that marks every trie node whose text occurs.
//
// Every node stands for a text that is the prefix of some name, so a name
// occurred exactly when its own node was marked. A search reaching a state
// marks that state and the states on its failure chain, stopping at the
// first one marked before: a marked node always has its whole chain marked,
// so each node is marked once and a search costs its length plus the nodes
// it newly marks.
#include "name_automaton.h"

namespace {

constexpr int32_t ROOT = 0;
constexpr int32_t NONE = -1;

unsigned char fold(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

NameAutomaton::NameAutomaton()
{
    for (int32_t& c : root_child_)
        c = NONE;
    new_node(NONE, 0);
}

int32_t NameAutomaton::new_node(int32_t parent, unsigned char c)
{
    int32_t node = static_cast<int32_t>(label_.size());
    first_child_.push_back(NONE);
    next_sibling_.push_back(NONE);
    fail_.push_back(ROOT);
    label_.push_back(c);
    seen_.push_back(0);
    if (parent == ROOT) {
        root_child_[c] = node;
    } else if (parent != NONE) {
        next_sibling_[node] = first_child_[parent];
        first_child_[parent] = node;
    }
    return node;
}

int32_t NameAutomaton::child(int32_t node, unsigned char c) const
{
    if (node == ROOT)
        return root_child_[c];
    for (int32_t n = first_child_[node]; n != NONE; n = next_sibling_[n]) {
        if (label_[n] == c)
            return n;
    }
    return NONE;
}

void NameAutomaton::add(const char* name)
{
    int32_t node = ROOT;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        unsigned char c = fold(*p);
        int32_t next = child(node, c);
        node = next != NONE ? next : new_node(node, c);
    }
}

void NameAutomaton::build()
{
    // Breadth first, so that a node's failure link is set before those of
    // its children, which are found through it.
    std::vector<int32_t> queue;
    queue.reserve(label_.size());
    for (int32_t n : root_child_) {
        if (n != NONE)
            queue.push_back(n);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
        int32_t parent = queue[head];
        for (int32_t n = first_child_[parent]; n != NONE; n = next_sibling_[n]) {
            fail_[n] = step(fail_[parent], label_[n]);
            queue.push_back(n);
        }
    }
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
