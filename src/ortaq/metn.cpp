#include "ortaq/metn.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ortaq/utf8.h"

namespace sirav {

namespace {

// Freed blocks of small texts on this thread, one list per block size, up
// to a bound each: every interpolation and concatenation makes a text and
// most die young, so a block is reused instead of going through the
// allocator. Plain data with a constant initialiser; a guard registered
// when the first block is kept frees the lists when the thread ends, and
// blocks freed after that go straight back to the allocator. Blocks come
// from `malloc` at their class's full size, so any thread may keep or free
// them. The address sanitizer sees every text freed.
constexpr size_t kClassBytes[] = {64, 128, 256};
constexpr int kClasses = sizeof kClassBytes / sizeof kClassBytes[0];
constexpr uint32_t kMaxBlocksPerClass = 4096;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

struct TextPool {
    struct Block {
        Block* next;
    };
    Block* heads[kClasses];
    uint32_t counts[kClasses];
    bool guarded;
    bool gone;
};
thread_local constinit TextPool t_text_pool{};

struct TextPoolGuard {
    ~TextPoolGuard() {
        TextPool& pool = t_text_pool;
        for (int c = 0; c < kClasses; ++c) {
            while (pool.heads[c]) {
                TextPool::Block* next = pool.heads[c]->next;
                std::free(pool.heads[c]);
                pool.heads[c] = next;
            }
            pool.counts[c] = 0;
        }
        pool.gone = true;
    }
};

// The class of a block of `bytes`, or -1 when the allocator serves it.
int size_class(size_t bytes) noexcept {
    if (!kPooled) return -1;
    for (int c = 0; c < kClasses; ++c)
        if (bytes <= kClassBytes[c]) return c;
    return -1;
}

void keep_block(void* p, int c) noexcept {
    TextPool& pool = t_text_pool;
    if (!pool.guarded) [[unlikely]] {
        if (pool.gone) {
            std::free(p);
            return;
        }
        thread_local TextPoolGuard guard;
        (void)guard;
        pool.guarded = true;
    }
    auto* block = static_cast<TextPool::Block*>(p);
    block->next = pool.heads[c];
    pool.heads[c] = block;
    ++pool.counts[c];
}

}  // namespace

TextRef Text::make(std::string_view utf8) {
    return make(utf8, utf8::count(utf8));
}

Text* Text::allocate(size_t size, size_t chars) {
    // m_data[1] already holds room for the NUL.
    size_t bytes = sizeof(Text) + size;
    int c = size_class(bytes);
    void* mem;
    TextPool& pool = t_text_pool;
    if (c >= 0 && pool.heads[c]) {
        mem = pool.heads[c];
        pool.heads[c] = pool.heads[c]->next;
        --pool.counts[c];
    } else {
        mem = std::malloc(c >= 0 ? kClassBytes[c] : bytes);
        if (!mem) throw std::bad_alloc();
    }
    auto* t = new (mem) Text(size, chars);
    t->m_data[size] = '\0';
    return t;
}

TextRef Text::make(std::string_view utf8, size_t char_count) {
    Text* t = allocate(utf8.size(), char_count);
    if (!utf8.empty()) std::memcpy(t->m_data, utf8.data(), utf8.size());
    return TextRef(t);
}

size_t Text::byte_offset(size_t index) const noexcept {
    if (is_ascii()) return index < m_size ? index : m_size;
    return utf8::byte_offset(view(), index);
}

void Text::operator delete(Text* p, std::destroying_delete_t) noexcept {
    int c = size_class(sizeof(Text) + p->m_size);
    p->~Text();
    if (c >= 0 && t_text_pool.counts[c] < kMaxBlocksPerClass)
        keep_block(p, c);
    else
        std::free(p);
}

}  // namespace sirav
