#include "ortaq/metn.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ortaq/utf8.h"

namespace sirav {

TextRef Text::make(std::string_view utf8) {
    return make(utf8, utf8::count(utf8));
}

TextRef Text::make(std::string_view utf8, size_t char_count) {
    // m_data[1] already holds room for the NUL.
    void* mem = std::malloc(sizeof(Text) + utf8.size());
    if (!mem) throw std::bad_alloc();
    auto* t = new (mem) Text(utf8.size(), char_count);
    if (!utf8.empty()) std::memcpy(t->m_data, utf8.data(), utf8.size());
    t->m_data[utf8.size()] = '\0';
    return TextRef(t);
}

size_t Text::byte_offset(size_t index) const noexcept {
    if (is_ascii()) return index < m_size ? index : m_size;
    return utf8::byte_offset(view(), index);
}

void Text::operator delete(void* p) noexcept {
    std::free(p);
}

}  // namespace sirav
