// What the web server's loop may hold, sized to what the process really
// has: the connections the file descriptors allow, and the limit of the
// ledger under the address-space cap.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

#include "modullar/veb/veb_server.h"

namespace sirav {

namespace {

// The descriptors the process holds now (those listed in /proc/self/fd,
// less the one that lists them); without /proc, a few.
size_t open_descriptor_count() noexcept {
    DIR* listing = ::opendir("/proc/self/fd");
    if (!listing) return kHttpDescriptorsUnknown;
    size_t count = 0;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(listing);
    return count > 0 ? count - 1 : 0;
}

}  // namespace

size_t http_connection_room(size_t wanted) noexcept {
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return wanted;
    if (descriptors.rlim_cur < descriptors.rlim_max) {
        rlimit raised{descriptors.rlim_max, descriptors.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) descriptors = raised;
    }
    if (descriptors.rlim_cur == RLIM_INFINITY) return wanted;
    size_t open = open_descriptor_count();
    size_t left =
        descriptors.rlim_cur > open ? static_cast<size_t>(descriptors.rlim_cur) - open : 0;
    size_t reserve = std::max(kHttpDescriptorReserveLeast, left / kHttpDescriptorReserveShare);
    return std::min(wanted, left > reserve ? left - reserve : 0);
}

size_t http_ledger_limit() noexcept {
    rlimit cap{};
    if (::getrlimit(RLIMIT_AS, &cap) != 0 || cap.rlim_cur == RLIM_INFINITY)
        return kHttpLedgerDefault;
    return std::min<size_t>(kHttpLedgerDefault, cap.rlim_cur / kHttpLedgerAddressShare);
}

}  // namespace sirav
