// Walking the lists of public records that link their items through `next`.
#pragma once

#include <iterator>

namespace kx {

/// A list linked through `next` members, as a range: for (const auto &line : Chain{block.u.text.first_line}).
template <class Node>
class Chain {
public:
    explicit Chain(Node *first) : node_{first} {}

    Chain begin() const { return *this; }
    std::default_sentinel_t end() const { return {}; }

    Node &operator*() const { return *node_; }
    void operator++() { node_ = node_->next; }
    bool operator==(std::default_sentinel_t) const { return node_ == nullptr; }

private:
    Node *node_;
};

} // namespace kx
