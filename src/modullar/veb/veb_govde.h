// The bytes of a response body, held once however many answers write
// them. A body written to many peers at once (a large page every client
// asks for, a text a handler returns each time) is one set of bytes that
// each answer refers to, not a copy per connection; a file's bytes stay in
// the file and go to the socket from its descriptor, which the answers
// writing the same unchanged file share.
//
// The count is intrusive and non-atomic (`Rc`): everything that holds a
// body runs on the run thread. The bytes never change while the record
// lives; a body is changed by giving it a new record. Nothing here knows
// the interpreter: the record holds bytes of its own, or a keeper of the
// module's holds them unchanged (veb_cavab.cpp keeps a text of the script),
// or the record holds an open file.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ortaq/rc.h"

namespace sirav {

class HttpBody {
public:
    // A record of bytes: in memory, `view` stays valid and unchanged while
    // it lives; in a file, `file` is a descriptor open for reading and
    // `file_length` the length the body has (the file's when it was
    // opened), and `view` is empty. Records are destroyed through this
    // base.
    struct Bytes : RcBase {
        virtual ~Bytes() = default;
        std::string_view view;
        int file = -1;
        size_t file_length = 0;
    };

    HttpBody() = default;
    // Bytes of its own (no record for none).
    HttpBody(std::string bytes);
    explicit HttpBody(Rc<Bytes> shared) noexcept : m_bytes(std::move(shared)) {}

    // The bytes of the regular file open at `fd`, left in the file; the
    // body owns the descriptor from here on, whatever comes. What it checks
    // is what was opened: a body already open on the same unchanged file
    // (device, inode, length and change time alike) shares its descriptor
    // and `fd` is closed. 0, `kNotARegularFile` when `fd` is not a regular
    // file, or the error number of a failed status query (`status`, when
    // given, is `fd`'s own, already taken).
    static constexpr int kNotARegularFile = -1;
    static int adopt_file(int fd, HttpBody& body, const struct stat* status = nullptr);
    // The file at `path` opened without blocking (a FIFO or a device found
    // there cannot hold the thread), then as `adopt_file`; or the error
    // number of the failed open.
    static int open_file(const char* path, HttpBody& body);

    // Whether the bytes are in a file (sent from `file()`, read by `load`).
    bool in_file() const noexcept { return m_bytes && m_bytes->file >= 0; }
    int file() const noexcept { return m_bytes ? m_bytes->file : -1; }
    size_t size() const noexcept {
        if (!m_bytes) return 0;
        return m_bytes->file >= 0 ? m_bytes->file_length : m_bytes->view.size();
    }
    bool empty() const noexcept { return size() == 0; }
    // The bytes in memory; empty for a body in a file until `load`.
    std::string_view view() const noexcept { return m_bytes ? m_bytes->view : std::string_view(); }
    // Brings a body in a file into memory: this body then holds a copy of
    // its own (others that share the file still send it from there), as
    // much of it as the file still holds. 0, or the error number of a
    // failed read (the body is then left as it was).
    int load();
    // The record the bytes are in; null when there are none.
    const Bytes* record() const noexcept { return m_bytes.get(); }

private:
    Rc<Bytes> m_bytes;
};

}  // namespace sirav
