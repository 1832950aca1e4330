// The bytes of a response body, held once however many answers write
// them. A body written to many peers at once (a large page every client
// asks for, a text a handler returns each time) is one record whose count
// each answer holds, not a copy per connection.
//
// The count is intrusive and non-atomic (`Rc`): everything that holds a
// body runs on the run thread. The bytes never change while the record
// lives; a body is changed by giving it a new record. Nothing here knows
// the interpreter: the record holds bytes of its own, or a keeper of the
// module's holds them unchanged (veb_cavab.cpp keeps a text of the script).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ortaq/rc.h"

namespace sirav {

class HttpBody {
public:
    // A record of bytes: `view` stays valid and unchanged while it lives.
    // Records are destroyed through this base.
    struct Bytes : RcBase {
        virtual ~Bytes() = default;
        std::string_view view;
    };

    HttpBody() = default;
    // Bytes of its own (no record for none).
    HttpBody(std::string bytes);
    explicit HttpBody(Rc<Bytes> shared) noexcept : m_bytes(std::move(shared)) {}

    std::string_view view() const noexcept { return m_bytes ? m_bytes->view : std::string_view(); }
    size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size() == 0; }
    // The record the bytes are in; null when there are none. Bodies with
    // the same record hold the same bytes once.
    const Bytes* record() const noexcept { return m_bytes.get(); }

private:
    Rc<Bytes> m_bytes;
};

}  // namespace sirav
