#include "ortaq/metn.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "ortaq/bayt_kopyasi.h"
#include "ortaq/havuz.h"
#include "ortaq/izlenen.h"
#include "ortaq/sehife_xeritesi.h"
#include "ortaq/tecili_yigim.h"
#include "ortaq/utf8.h"

namespace sirav {

uint64_t Text::compute_hash() const noexcept {
    m_hash = fx_hash_text(view());
    return m_hash;
}

namespace {

// Blocks of small texts come in a few sizes and are recycled: every
// interpolation and concatenation makes a text and most die young, so a
// freed block goes to its thread's free list of its size and the next text
// of that size takes it. Fresh blocks are carved in turn from chunks of the
// thread's own: the first from the allocator, and once the thread has used
// a few MiB, mappings backed by huge pages (a first touch of a fresh 4 KiB
// page costs several microseconds; of a huge page, a fraction of that per
// 4 KiB). A block may be freed on another thread than the one that made it,
// so blocks never go back to the system: chunks live as long as the process.
// When a thread ends, its lists and the rest of its chunk go to a shared
// depot that the other threads draw on. Where pools keep no blocks
// (ortaq/havuz.h) every text comes from the allocator, which sees it freed.
constexpr size_t kClassBytes[] = {48, 64, 128, 256};
constexpr int kClasses = sizeof kClassBytes / sizeof kClassBytes[0];
constexpr size_t kSmallChunkBytes = size_t(64) << 10;
constexpr size_t kHugeChunksAfter = size_t(4) << 20;  // bytes of small chunks first
constexpr bool kPooled = kPoolsKeepBlocks;

struct Block {
    Block* next;
    Block* next_list;  // in the depot: the head of the next list of this size
};

// Room left of a chunk given to the depot.
struct Spare {
    Spare* next;
    char* end;
};

// Plain data with a constant initialiser, so it is usable while the
// thread's other objects are destroyed.
struct TextPool {
    Block* heads[kClasses];
    char* next;  // the unused rest of the thread's chunk
    char* end;
    size_t chunk_bytes;  // taken by this thread so far
    bool guarded;
    bool gone;  // the guard has run: blocks go to the depot
};
thread_local constinit TextPool t_text_pool{};

struct Depot {
    std::mutex lock;
    Block* lists[kClasses];
    Spare* spares;
};
constinit Depot g_depot{};
constinit std::atomic<bool> g_depot_stocked{false};
static_assert(std::is_trivially_destructible_v<Depot>);

// The class of a block of `bytes`, or -1 when the allocator serves it.
int size_class(size_t bytes) noexcept {
    if (!kPooled) return -1;
    for (int c = 0; c < kClasses; ++c)
        if (bytes <= kClassBytes[c]) return c;
    return -1;
}

void push(Block*& head, void* p) noexcept {
    auto* block = static_cast<Block*>(p);
    block->next = head;
    head = block;
}

// Cuts what is left of the thread's chunk into blocks for its lists.
void shed_rest(TextPool& pool) noexcept {
    for (int c = kClasses - 1; c >= 0; --c)
        while (size_t(pool.end - pool.next) >= kClassBytes[c]) {
            push(pool.heads[c], pool.next);
            pool.next += kClassBytes[c];
        }
    pool.next = pool.end = nullptr;
}

// Gives one list to the depot; the caller holds its lock.
void deposit_list(int c, Block* head) noexcept {
    head->next_list = g_depot.lists[c];
    g_depot.lists[c] = head;
}

void update_stocked() noexcept {
    bool stocked = g_depot.spares != nullptr;
    for (int c = 0; c < kClasses; ++c)
        stocked = stocked || g_depot.lists[c];
    g_depot_stocked.store(stocked, std::memory_order_relaxed);
}

struct TextPoolGuard {
    ~TextPoolGuard() {
        TextPool& pool = t_text_pool;
        std::lock_guard hold(g_depot.lock);
        if (size_t(pool.end - pool.next) >= sizeof(Spare)) {
            auto* spare = reinterpret_cast<Spare*>(pool.next);
            spare->next = g_depot.spares;
            spare->end = pool.end;
            g_depot.spares = spare;
        }
        pool.next = pool.end = nullptr;
        for (int c = 0; c < kClasses; ++c) {
            if (pool.heads[c]) deposit_list(c, pool.heads[c]);
            pool.heads[c] = nullptr;
        }
        update_stocked();
        pool.guarded = false;
        pool.gone = true;
    }
};

// Registers the guard on the thread's first use of the pool; false once it
// has run.
bool guard_pool(TextPool& pool) {
    if (pool.guarded) return true;
    if (pool.gone) return false;
    thread_local TextPoolGuard guard;
    (void)guard;
    pool.guarded = true;
    return true;
}

// Takes from the depot a list for every size this thread has none of, and
// a spare range when its chunk is used up.
void draw_on_depot(TextPool& pool) {
    std::lock_guard hold(g_depot.lock);
    for (int c = 0; c < kClasses; ++c) {
        Block* head = g_depot.lists[c];
        if (pool.heads[c] || !head) continue;
        g_depot.lists[c] = head->next_list;
        pool.heads[c] = head;
    }
    if (g_depot.spares && size_t(pool.end - pool.next) < kClassBytes[kClasses - 1]) {
        shed_rest(pool);
        Spare* spare = g_depot.spares;
        g_depot.spares = spare->next;
        pool.end = spare->end;
        pool.next = reinterpret_cast<char*>(spare);
    }
    update_stocked();
}

void* new_chunk(TextPool& pool) {
    shed_rest(pool);
    size_t bytes = kSmallChunkBytes;
    void* chunk;
    if (pool.chunk_bytes < kHugeChunksAfter) {
        chunk = std::malloc(bytes);
        if (!chunk) throw std::bad_alloc();
    } else {
        bytes = kHugePageBytes;
        chunk = map_fresh_pages(bytes);
    }
    pool.chunk_bytes += bytes;
    pool.next = static_cast<char*>(chunk);
    pool.end = pool.next + bytes;
    return chunk;
}

// A block of class `c` when the thread's list of that size is empty.
[[gnu::noinline]] void* fresh_block(TextPool& pool, int c) {
    const size_t bytes = kClassBytes[c];
    if (!guard_pool(pool)) {
        // The thread is ending: the depot's blocks, or the allocator's
        // (blocks of the pool are never freed, so either may join it).
        {
            std::lock_guard hold(g_depot.lock);
            if (Block* head = g_depot.lists[c]) {
                if (Block* rest = head->next) {
                    rest->next_list = head->next_list;
                    g_depot.lists[c] = rest;
                } else {
                    g_depot.lists[c] = head->next_list;
                }
                update_stocked();
                return head;
            }
        }
        void* mem = std::malloc(bytes);
        if (!mem) throw std::bad_alloc();
        return mem;
    }
    if (g_depot_stocked.load(std::memory_order_relaxed)) {
        draw_on_depot(pool);
        if (Block* head = pool.heads[c]) {
            pool.heads[c] = head->next;
            return head;
        }
    }
    if (size_t(pool.end - pool.next) < bytes) new_chunk(pool);
    void* mem = pool.next;
    pool.next += bytes;
    return mem;
}

void keep_block(void* p, int c) noexcept {
    TextPool& pool = t_text_pool;
    if (!pool.guarded) [[unlikely]] {
        bool kept = false;
        try {
            kept = guard_pool(pool);
        } catch (...) {
        }
        if (!kept) {
            std::lock_guard hold(g_depot.lock);
            static_cast<Block*>(p)->next = nullptr;
            deposit_list(c, static_cast<Block*>(p));
            g_depot_stocked.store(true, std::memory_order_relaxed);
            return;
        }
    }
    push(pool.heads[c], p);
}

}  // namespace

TextRef Text::make(std::string_view utf8) {
    return make(utf8, utf8::count(utf8));
}

size_t Text::count_code_points(std::string_view utf8) noexcept {
    return utf8::count(utf8);
}

Text* Text::allocate(size_t size, size_t chars) {
    // m_data[1] already holds room for the NUL.
    size_t bytes = sizeof(Text) + size;
    int c = size_class(bytes);
    void* mem;
    if (c >= 0) {
        TextPool& pool = t_text_pool;
        if (Block* head = pool.heads[c]) [[likely]] {
            pool.heads[c] = head->next;
            mem = head;
        } else {
            mem = fresh_block(pool, c);
        }
    } else {
        mem = allocate_or_collect([bytes] { return std::malloc(bytes); });
        if (!mem) throw std::bad_alloc();
        note_payload_made(bytes);
    }
    auto* t = new (mem) Text(size, chars);
    t->m_data[size] = '\0';
    return t;
}

TextRef Text::make(std::string_view utf8, size_t char_count) {
    Text* t = allocate(utf8.size(), char_count);
    copy_bytes(t->m_data, utf8.data(), utf8.size());
    return TextRef(t);
}

// A block with room keeps its room in the first bytes, before the header;
// the header stays aligned as the allocator aligns.
Text* Text::allocate_with_room(size_t size, size_t chars, size_t room) {
    static_assert(kRoomPrefix >= sizeof(size_t));
    char* base = static_cast<char*>(
        allocate_or_collect([room] { return std::malloc(kRoomPrefix + sizeof(Text) + room); }));
    if (!base) throw std::bad_alloc();
    note_payload_made(kRoomPrefix + sizeof(Text) + room);
    std::memcpy(base, &room, sizeof room);
    auto* t = new (base + kRoomPrefix) Text(size, chars);
    t->m_roomy = true;
    t->m_data[size] = '\0';
    return t;
}

void Text::append_unique(TextRef& text, std::string_view more, size_t more_chars) {
    Text* t = text.get();
    const size_t size = t->m_size + more.size();
    if (!t->append_in_room(more, more_chars)) {
        // Room for as much again: n appends copy each byte a bounded
        // number of times.
        size_t room = std::max<size_t>(2 * size, 64);
        Text* grown = allocate_with_room(size, 0, room);
        copy_bytes(grown->m_data, t->m_data, t->m_size);
        copy_bytes(grown->m_data + t->m_size, more.data(), more.size());
        grown->m_chars = t->m_chars + more_chars;
        text = TextRef(grown);  // `more` may lie in the old block: it goes only now
    }
}

size_t Text::byte_offset(size_t index) const noexcept {
    if (is_ascii()) return index < m_size ? index : m_size;
    return utf8::byte_offset(view(), index);
}

void Text::operator delete(Text* p, std::destroying_delete_t) noexcept {
    if (p->m_roomy) {
        char* base = reinterpret_cast<char*>(p) - kRoomPrefix;
        note_payload_gone(kRoomPrefix + sizeof(Text) + p->room());
        p->~Text();
        std::free(base);
        return;
    }
    const size_t bytes = sizeof(Text) + p->m_size;
    int c = size_class(bytes);
    p->~Text();
    if (c >= 0) {
        keep_block(p, c);
    } else {
        note_payload_gone(bytes);
        std::free(p);
    }
}

}  // namespace sirav
