// Start-up mapping: the code every start runs is placed by the link in one
// range (the order in baslangic_sirasi.txt beside this file, written by
// scripts/baslangic_kodu.py), and this file maps that range, with the head
// of the read-only data and the tail of the text, in one call before the
// dynamic loader runs any constructor. Linked into the executable beside
// main.cpp; without the ordered link (no LLD, the sanitizer build) it is
// empty.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifdef SIRAV_STARTUP_ORDER
// The code every start runs is placed by the link between these two markers
// (the order in src/komanda/baslangic_sirasi.txt, written by
// scripts/baslangic_kodu.py).
extern "C" {
// The C runtime's and the linker's own: the first code after the text, the
// text's end, and the start of the image (its headers, then its read-only
// data).
void _init();
extern const char etext[];
extern const char __ehdr_start[];

[[gnu::section(".text.sirav_baslangic_evvel"), gnu::used, gnu::noipa]] void
sirav_baslangic_kodu_evvel() {}
[[gnu::section(".text.sirav_baslangic_son"), gnu::used, gnu::noipa]] void
sirav_baslangic_kodu_son() {}
}

namespace {

// LLD starts the read-only data with the merged string literals and
// constants of every object (~230 KiB) and the project's own tables after
// them (~40 KiB), all ahead of the libraries' data: start-up reads across
// that head (builtin names, keyword and operator tables), four fault
// windows of 64 KiB. Mapped in the same call as the code; had the head grown
// past this, its rest only costs faults again.
constexpr uintptr_t kReadOnlyHead = 320 << 10;

// Past this the tail is not the short run of sections the linker puts after
// the text (another linker's layout): it is left alone.
constexpr uintptr_t kTextTailLimit = 64 << 10;

// Maps the start-up code with one call, before the dynamic loader runs any
// constructor. Left to page faults it costs one fault per 64 KiB window the
// run touches (about 40 for an empty script), and a fault costs ~20 us on a
// virtual machine, where mapping the same pages in one call costs a few
// microseconds. The head of the read-only data and the tail of the text
// (.init, .plt, .fini: the calls into the C library go through it) are
// mapped the same way. A kernel older than 5.14 refuses the call: nothing
// changes.
void map_startup_code(int, char**, char**) {
#ifdef MADV_POPULATE_READ
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    auto map = [page](uintptr_t first, uintptr_t end) {
        if (end <= first) return;
        const uintptr_t begin = first & ~(page - 1);
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_READ);
    };
    map(reinterpret_cast<uintptr_t>(&sirav_baslangic_kodu_evvel),
        reinterpret_cast<uintptr_t>(&sirav_baslangic_kodu_son));
    const auto head = reinterpret_cast<uintptr_t>(__ehdr_start);
    if (reinterpret_cast<uintptr_t>(&sirav_baslangic_kodu_evvel) > head + kReadOnlyHead)
        map(head, head + kReadOnlyHead);
    const auto tail = reinterpret_cast<uintptr_t>(&_init);
    const auto text_end = reinterpret_cast<uintptr_t>(etext);
    if (text_end > tail && text_end - tail <= kTextTailLimit) map(tail, text_end);
#endif
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*map_startup_code_entry)(int, char**, char**) = &map_startup_code;

}  // namespace
#endif
