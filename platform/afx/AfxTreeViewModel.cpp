// The tree view's node model: the process's trees by window, the links
// between an item, its parent and its siblings, and the rows they show.
#include "platform/afx/AfxTreeViewInternal.h"

#include <map>
#include <mutex>

namespace afx::treeview {

namespace {

// Holds each window's Tree in a process-wide map and keeps the sibling links and the flattened
// list of shown rows. g_treesLock covers only map lookups, insertions and removals; it is released
// before a caller uses the Tree it got. The rows are rebuilt from the TVIS_EXPANDED bits on every
// ShownRows call, so nothing is cached that a change of state could leave stale.
std::mutex g_treesLock;
std::map<HWND, std::unique_ptr<Tree>>& Trees()
{
    // The map is never freed, so a lookup late in process exit does not meet a destroyed map.
    static auto* trees = new std::map<HWND, std::unique_ptr<Tree>>();
    return *trees;
}

// The shown rows below node, at the given depth and deeper.
void ShownRows(const Node* node, int depth, std::vector<std::pair<Node*, int>>* rows)
{
    // Depth first in sibling order: a closed child adds its own row but none of its descendants.
    for (Node* child = node->first; child != nullptr; child = child->next) {
        rows->emplace_back(child, depth);
        if ((child->state & TVIS_EXPANDED) != 0)
            ShownRows(child, depth + 1, rows);
    }
}

}  // namespace

void CreateTree(HWND hwnd)
{
    std::lock_guard lock(g_treesLock);
    Trees()[hwnd] = std::make_unique<Tree>();
}

std::unique_ptr<Tree> TakeTree(HWND hwnd)
{
    std::unique_ptr<Tree> gone;
    std::lock_guard lock(g_treesLock);
    auto it = Trees().find(hwnd);
    if (it != Trees().end()) {
        gone = std::move(it->second);
        Trees().erase(it);
    }
    return gone;
}

Tree* TreeOf(HWND hwnd)
{
    std::lock_guard lock(g_treesLock);
    auto it = Trees().find(hwnd);
    return it != Trees().end() ? it->second.get() : nullptr;
}

HTREEITEM HandleOf(const Node* node)
{
    // Ids double as handles. The root has no parent, so it and null both map to a null handle.
    return node != nullptr && node->parent != nullptr ? reinterpret_cast<HTREEITEM>(node->id) : nullptr;
}

Node* NodeOf(Tree& tree, HTREEITEM item)
{
    auto it = tree.nodes.find(reinterpret_cast<uintptr_t>(item));
    return it != tree.nodes.end() ? it->second.get() : nullptr;
}

Node* ParentOf(Tree& tree, HTREEITEM item)
{
    if (item == nullptr || item == TVI_ROOT)
        return &tree.root;
    return NodeOf(tree, item);
}

bool IsUnder(const Node* node, const Node* ancestor)
{
    // A node counts as under itself.
    for (; node != nullptr; node = node->parent) {
        if (node == ancestor)
            return true;
    }
    return false;
}

void LinkAfter(Node* parent, Node* after, Node* node)
{
    node->parent = parent;
    node->prev = after;
    // With no after, the node goes first and takes over the old first node as its next.
    node->next = after != nullptr ? after->next : parent->first;
    if (node->next != nullptr) {
        node->next->prev = node;
    } else {
        parent->last = node;
    }
    if (after != nullptr) {
        after->next = node;
    } else {
        parent->first = node;
    }
}

void Unlink(Node* node)
{
    Node* parent = node->parent;
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        parent->first = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        parent->last = node->prev;
    }
    node->prev = node->next = nullptr;
}

void DeleteSubtree(Tree& tree, Node* node)
{
    for (Node* child = node->first; child != nullptr;) {
        // following is read before the child is freed, since erasing from nodes destroys the
        // child.
        Node* following = child->next;
        DeleteSubtree(tree, child);
        child = following;
    }
    node->first = node->last = nullptr;
    // A caret inside the freed branch is dropped so it never points at freed memory.
    if (tree.caret == node)
        tree.caret = nullptr;
    // The root is not in nodes, so it is only emptied.
    if (node != &tree.root)
        tree.nodes.erase(node->id);
}

bool HasButton(const Node* node)
{
    if (node->first != nullptr)
        return true;
    if (node->childIndicator != 1)
        return false;
    return (node->state & TVIS_EXPANDEDONCE) == 0 || (node->state & TVIS_EXPANDED) != 0;
}

std::vector<std::pair<Node*, int>> ShownRows(const Tree& tree)
{
    std::vector<std::pair<Node*, int>> rows;
    ShownRows(&tree.root, 0, &rows);
    return rows;
}

int RowIndex(const std::vector<std::pair<Node*, int>>& rows, const Node* node)
{
    // A linear search; -1 means the node has no shown row.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].first == node)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace afx::treeview
