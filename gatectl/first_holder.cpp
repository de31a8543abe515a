// first_holder - an automaton of the folded names (a trie whose nodes know
// the longest suffix of their text that is also a trie text) read once
// over each text. Where a name ends, it and every shorter name ending
// there are given the text's index unless they have one: a name that has
// one already gave it to the names behind it too, so the walk stops there
// and every node is given its index once.
#include "first_holder.h"

#include <deque>

#include "text_rules.h"

namespace {

// folded - C as the matching rule compares it
unsigned char folded(char c) { return static_cast<unsigned char>(upper_az(c)); }

}  // namespace

void FirstHolder::add(const std::string& name)
{
    if (name.empty()) {
        empty_added_ = true;
        return;
    }
    int node = 0;
    for (char c : name) {
        unsigned char f = folded(c);
        int next = child(node, f);
        if (next < 0) {
            next = static_cast<int>(nodes_.size());
            nodes_.emplace_back();
            nodes_[static_cast<size_t>(node)].children.emplace_back(f, next);
            edges_[static_cast<uint64_t>(node) * 256u + f] = next;
        }
        node = next;
    }
    nodes_[static_cast<size_t>(node)].name_end = true;
}

int FirstHolder::child(int node, unsigned char c) const
{
    auto it = edges_.find(static_cast<uint64_t>(node) * 256u + c);
    return it == edges_.end() ? -1 : it->second;
}

// step - the node after reading C at NODE: the longest suffix of the text
// read so far that is a trie text
int FirstHolder::step(int node, unsigned char c) const
{
    for (;;) {
        int next = child(node, c);
        if (next >= 0)
            return next;
        if (node == 0)
            return 0;
        node = nodes_[static_cast<size_t>(node)].fail;
    }
}

// link - every node's suffix links, breadth first so that a node's are
// made from its parent's
void FirstHolder::link()
{
    std::deque<int> todo;
    for (const auto& c : nodes_[0].children) {
        nodes_[static_cast<size_t>(c.second)].fail = 0;
        todo.push_back(c.second);
    }
    while (!todo.empty()) {
        int node = todo.front();
        todo.pop_front();
        for (const auto& c : nodes_[static_cast<size_t>(node)].children) {
            int kid = c.second;
            int fail = step(nodes_[static_cast<size_t>(node)].fail, c.first);
            Node& k = nodes_[static_cast<size_t>(kid)];
            k.fail = fail;
            k.out = nodes_[static_cast<size_t>(fail)].name_end ? fail : nodes_[static_cast<size_t>(fail)].out;
            todo.push_back(kid);
        }
    }
}

// note - text TEXT holds the name ending at NODE, if any, and the shorter
// names that end where it does
void FirstHolder::note(int node, long text)
{
    int at = nodes_[static_cast<size_t>(node)].name_end ? node : nodes_[static_cast<size_t>(node)].out;
    while (at > 0 && nodes_[static_cast<size_t>(at)].first < 0) {
        nodes_[static_cast<size_t>(at)].first = text;
        at = nodes_[static_cast<size_t>(at)].out;
    }
}

void FirstHolder::scan(const std::vector<std::string>& texts)
{
    link();
    for (Node& n : nodes_)
        n.first = -1;
    empty_first_ = empty_added_ && !texts.empty() ? 0 : -1;
    for (size_t i = 0; i < texts.size(); ++i) {
        int node = 0;
        for (char c : texts[i]) {
            node = step(node, folded(c));
            note(node, static_cast<long>(i));
        }
    }
}

int FirstHolder::find(const std::string& name) const
{
    int node = 0;
    for (char c : name) {
        node = child(node, folded(c));
        if (node < 0)
            return -1;
    }
    return nodes_[static_cast<size_t>(node)].name_end ? node : -1;
}

long FirstHolder::first(const std::string& name) const
{
    if (name.empty())
        return empty_first_;
    int node = find(name);
    return node < 0 ? -1 : nodes_[static_cast<size_t>(node)].first;
}
