// A doubly-linked list through its members themselves (`IntrusiveList`):
// joining at the back, leaving from any place and reading the front take
// no search and no allocation. A member's type derives from
// `IntrusiveListNode<T>`, so a member is in at most one list at a time and
// knows which. The list neither owns nor frees its members, and neither
// side unlinks on its own: a member freed while its list lives leaves it
// first.
#pragma once

namespace sirav {

template <typename T>
class IntrusiveList;

template <typename T>
class IntrusiveListNode {
public:
    IntrusiveListNode() = default;
    // A copy is in no list: the place belongs to the member that joined.
    IntrusiveListNode(const IntrusiveListNode&) = delete;
    IntrusiveListNode& operator=(const IntrusiveListNode&) = delete;

    // The list the member is in, or null.
    IntrusiveList<T>* list() const noexcept { return m_list; }
    // The member after this one in its list, or null.
    T* next() const noexcept { return m_next; }

private:
    friend class IntrusiveList<T>;
    IntrusiveList<T>* m_list = nullptr;
    T* m_prev = nullptr;
    T* m_next = nullptr;
};

template <typename T>
class IntrusiveList {
public:
    IntrusiveList() = default;
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    bool empty() const noexcept { return !m_front; }
    // The member that joined first, or null.
    T* front() const noexcept { return m_front; }
    bool holds(const T& member) const noexcept { return node(member).m_list == this; }

    // `member` must be in no list.
    void push_back(T& member) noexcept {
        Node& joining = node(member);
        joining.m_list = this;
        joining.m_prev = m_back;
        joining.m_next = nullptr;
        (m_back ? node(*m_back).m_next : m_front) = &member;
        m_back = &member;
    }

    // `member` must be in this list.
    void remove(T& member) noexcept {
        Node& leaving = node(member);
        (leaving.m_prev ? node(*leaving.m_prev).m_next : m_front) = leaving.m_next;
        (leaving.m_next ? node(*leaving.m_next).m_prev : m_back) = leaving.m_prev;
        leaving.m_list = nullptr;
        leaving.m_prev = leaving.m_next = nullptr;
    }

private:
    using Node = IntrusiveListNode<T>;
    static Node& node(T& member) noexcept { return member; }
    static const Node& node(const T& member) noexcept { return member; }

    T* m_front = nullptr;
    T* m_back = nullptr;
};

}  // namespace sirav
