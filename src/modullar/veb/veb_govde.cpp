/*
 * Keeps response bodies as counted records that hold either a string or an open file descriptor.
 * Adopting a descriptor looks up the file's state in a table: a match shares the open record and
 * closes the new descriptor, otherwise a new record is entered. The table holds plain pointers
 * that do not keep records alive, so each file record removes its own entry when destroyed. The
 * table has no lock, so all of this must stay on one thread.
 */
#include "modullar/veb/veb_govde.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>
#include <utility>

namespace sirav {

namespace {

struct OwnBytes final : HttpBody::Bytes {
    // The view is set after the string has reached its final place, since a short string's
    // characters may lie inside the object itself.
    explicit OwnBytes(std::string bytes) : text(std::move(bytes)) { view = text; }
    std::string text;
};

// What tells one state of a file from another: a file written, truncated
// or replaced since differs in one of these.
struct FileKey {
    dev_t device;
    ino_t inode;
    off_t length;
    int64_t changed_seconds;
    int64_t changed_nanoseconds;

    static FileKey of(const struct stat& status) noexcept {
        return FileKey{status.st_dev, status.st_ino, status.st_size,
                       static_cast<int64_t>(status.st_ctim.tv_sec),
                       static_cast<int64_t>(status.st_ctim.tv_nsec)};
    }
    bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
    // The seconds of the change time are left out of the hash; keys that differ only there collide
    // and are told apart by operator==.
    size_t operator()(const FileKey& key) const noexcept {
        size_t hash = std::hash<uint64_t>()(static_cast<uint64_t>(key.inode));
        for (uint64_t part : {static_cast<uint64_t>(key.device), static_cast<uint64_t>(key.length),
                              static_cast<uint64_t>(key.changed_nanoseconds)})
            hash = hash * 1099511628211u ^ std::hash<uint64_t>()(part);
        return hash;
    }
};

struct OpenFile;

// The files open for bodies, by their state: a record leaves when its last
// body goes. Bodies live on the run thread only. The table is never
// destroyed, so that a body that outlives the others at exit still finds it.
std::unordered_map<FileKey, OpenFile*, FileKeyHash>& open_files() {
    static auto* table = new std::unordered_map<FileKey, OpenFile*, FileKeyHash>();
    return *table;
}

struct OpenFile final : HttpBody::Bytes {
    OpenFile(int fd, const FileKey& state) : key(state) {
        file = fd;
        file_length = static_cast<size_t>(state.length);
    }
    ~OpenFile() override {
        auto entry = open_files().find(key);
        // The entry is erased only if it points to this record, so a record that never got into
        // the table cannot remove another's.
        if (entry != open_files().end() && entry->second == this) open_files().erase(entry);
        ::close(file);
    }
    FileKey key;
};

}  // namespace

HttpBody::HttpBody(std::string bytes) {
    if (!bytes.empty()) m_bytes = Rc<Bytes>(new OwnBytes(std::move(bytes)));
}

int HttpBody::adopt_file(int fd, HttpBody& body, const struct stat* known) {
    struct stat status {};
    if (known) {
        status = *known;
    } else if (::fstat(fd, &status) != 0) {
        // Saved first because close may overwrite errno.
        int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return kNotARegularFile;
    }
    auto& table = open_files();
    FileKey key = FileKey::of(status);
    auto shared = table.find(key);
    if (shared != table.end()) {
        ::close(fd);
        // The count lives in the record, so an Rc made from the table's plain pointer joins the
        // existing holders.
        body = HttpBody(Rc<Bytes>(shared->second));
        return 0;
    }
    Rc<Bytes> record;
    try {
        record = Rc<Bytes>(new OpenFile(fd, key));
    } catch (...) {
        ::close(fd);
        throw;
    }
    // From here the record owns fd: if emplace throws, its destructor closes the descriptor, which
    // is why this step is outside the try block.
    table.emplace(key, static_cast<OpenFile*>(record.get()));
    body = HttpBody(std::move(record));
    return 0;
}

int HttpBody::open_file(const char* path, HttpBody& body) {
    // O_CLOEXEC keeps the descriptor out of programs the process executes, and O_NOCTTY keeps a
    // terminal at this path from becoming the controlling one.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    return adopt_file(fd, body);
}

int HttpBody::load() {
    if (!in_file()) return 0;
    std::string bytes(m_bytes->file_length, '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        // pread takes its own offset, so the file position of a descriptor shared with other
        // bodies does not move.
        ssize_t got = ::pread(m_bytes->file, bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    // If the file had 100 bytes when adopted and has 60 now, the loop ends at a read of 0 and the
    // body shrinks to 60.
    bytes.resize(done);
    *this = HttpBody(std::move(bytes));
    return 0;
}

}  // namespace sirav
