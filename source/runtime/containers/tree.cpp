// An AA tree (Andersson, "Balanced Search Trees Made Simple", 1993). Its depth is logarithmic, so recursion is safe.
#include "kelvo/containers.h"
#include "runtime/memory.h"

#include <cstring>

struct kx_tree {
    char *key;
    void *value;
    kx_tree *left, *right;
    int level;
};

namespace {

int level_of(const kx_tree *node)
{
    return node ? node->level : 0;
}

/// Turns a horizontal link to the left into one to the right.
kx_tree *skew(kx_tree *node)
{
    kx_tree *left = node->left;
    if (level_of(left) != node->level)
        return node;
    node->left = std::exchange(left->right, node);
    return left;
}

/// Lifts the middle node of two horizontal links in a row.
kx_tree *split(kx_tree *node)
{
    kx_tree *right = node->right;
    if (!right || level_of(right->right) != node->level)
        return node;
    node->right = std::exchange(right->left, node);
    ++right->level;
    return right;
}

kx_tree *attach(kx_tree *root, kx_tree *leaf)
{
    if (!root)
        return leaf;
    kx_tree *&side = std::strcmp(leaf->key, root->key) < 0 ? root->left : root->right;
    side = attach(side, leaf);
    return split(skew(root));
}

} // namespace

void *kx_tree_lookup(kx_context *, kx_tree *root, const char *key)
{
    while (root) {
        const int order = std::strcmp(key, root->key);
        if (order == 0)
            return root->value;
        root = order < 0 ? root->left : root->right;
    }
    return nullptr;
}

kx_tree *kx_tree_insert(kx_context *ctx, kx_tree *root, const char *key, void *value)
{
    auto leaf = kx::make_owned<kx_tree>(ctx);
    *leaf = {.key = kx_strdup(ctx, key), .value = value, .level = 1};
    return attach(root, leaf.release());
}

void kx_drop_tree(kx_context *ctx, kx_tree *root, kx_drop_value_fn *drop_value)
{
    if (!root)
        return;
    kx_drop_tree(ctx, root->left, drop_value);
    kx_drop_tree(ctx, root->right, drop_value);
    if (drop_value)
        drop_value(ctx, root->value);
    kx_free(ctx, root->key);
    kx::destroy(ctx, root);
}
