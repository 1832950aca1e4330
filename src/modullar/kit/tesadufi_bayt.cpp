#include "modullar/kit/tesadufi_bayt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace sirav {

namespace {

// Decided on first use: getrandom, or the descriptor of /dev/urandom
// (negative when it could not be opened).
struct RandomSource {
    bool use_getrandom = true;
    int urandom_fd = -1;
};

RandomSource open_fallback() {
    RandomSource source;
    source.use_getrandom = false;
    // /dev/random turns readable once the kernel's pool has been seeded;
    // until then /dev/urandom could hand out predictable bytes.
    int random_fd = open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (random_fd >= 0) {
        pollfd wait{random_fd, POLLIN, 0};
        while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
        }
        close(random_fd);
    }
    source.urandom_fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    return source;
}

const RandomSource& random_source() {
    static RandomSource source;
    static std::once_flag decided;
    std::call_once(decided, [] {
        char probe;
        if (getrandom(&probe, 0, 0) < 0 && (errno == ENOSYS || errno == EPERM))
            source = open_fallback();
    });
    return source;
}

}  // namespace

bool random_fill(char* buffer, size_t size) {
    const RandomSource& source = random_source();
    if (!source.use_getrandom && source.urandom_fd < 0) return size == 0;
    size_t done = 0;
    while (done < size) {
        size_t want = size - done;
        ssize_t n = source.use_getrandom ? getrandom(buffer + done, want, 0)
                                         : read(source.urandom_fd, buffer + done, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || static_cast<size_t>(n) > want) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> random_bytes(size_t size) {
    std::string bytes(size, '\0');
    if (size > 0 && !random_fill(bytes.data(), size)) return std::nullopt;
    return bytes;
}

}  // namespace sirav
