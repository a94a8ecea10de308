#pragma once
// The ordered members of a stream collection: a doubly linked list of stream pointers. Nodes come
// from blocks of ten on the module heap; a node that leaves the list goes onto a free list and is
// reused before another block is taken, and blocks are given back only when the list is
// destroyed. The list stores pointers only: the references they carry are its owner's business.
// A position is found by walking: from the head, the tail or the last position reached, whichever
// is nearest, so that visiting the positions in order costs one step each.
#include "QuonObjects.h"

namespace quon {

class StreamList {
public:
    StreamList() noexcept = default;
    StreamList(const StreamList&) = delete;
    StreamList& operator=(const StreamList&) = delete;
    // Gives back every block; the owner has taken the entries out before.
    ~StreamList();

    long Count() const noexcept { return m_cEntries; }
    long BlockCount() const noexcept { return m_cBlocks; }

    // Appends at the tail. False, with the list unchanged, when no node can be had.
    bool Append(IQuonStream* pStream) noexcept;
    // The entry at lPosition, 1 to Count(): the one a walk from the head would reach. The next
    // position after the last one reached, a loop's case, takes one step here, and the stream
    // after it is fetched into the cache meanwhile: a loop calls on each member it gets.
    IQuonStream* At(long lPosition) const noexcept
    {
        if (lPosition == m_lCursor + 1 && m_pCursor != nullptr && m_pCursor->pNext != nullptr) {
            m_pCursor = m_pCursor->pNext;
            m_lCursor = lPosition;
            if (m_pCursor->pNext != nullptr) __builtin_prefetch(m_pCursor->pNext->pStream);
            return m_pCursor->pStream;
        }
        return NodeAt(lPosition)->pStream;
    }
    // Unlinks the entry at lPosition, 1 to Count(), and returns its pointer.
    IQuonStream* RemoveAt(long lPosition) noexcept;

    // Calls f(pStream) for every entry, head to tail.
    template <typename F>
    void ForEach(F f) const
    {
        for (const Node* pNode = m_pHead; pNode != nullptr; pNode = pNode->pNext) f(pNode->pStream);
    }

private:
    struct Node {
        Node* pNext;
        Node* pPrev;
        IQuonStream* pStream;
    };
    struct Block;

    Node* NodeAt(long lPosition) const noexcept;
    Node* TakeFreeNode() noexcept;

    // The last position reached and its node; position 0 (and a null node) when there is none.
    // Kept exact by every change of the list.
    mutable Node* m_pCursor = nullptr;
    mutable long m_lCursor = 0;

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    long m_cEntries = 0;
    Node* m_pFree = nullptr;     // singly linked through pNext
    Block* m_pBlocks = nullptr;  // every block taken, newest first
    long m_cBlocks = 0;
};

}  // namespace quon
