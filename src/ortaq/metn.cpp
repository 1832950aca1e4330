#include "ortaq/metn.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "ortaq/utf8.h"

namespace sirav {

TextRef Text::make(std::string_view utf8) {
    return make(utf8, utf8::count(utf8));
}

Text* Text::allocate(size_t size, size_t chars) {
    // m_data[1] already holds room for the NUL.
    void* mem = std::malloc(sizeof(Text) + size);
    if (!mem) throw std::bad_alloc();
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

void Text::operator delete(void* p) noexcept {
    std::free(p);
}

}  // namespace sirav
