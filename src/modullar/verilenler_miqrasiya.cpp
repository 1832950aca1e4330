// Migrations of `bağlantı.miqrasiyaEt`.
#include "modullar/verilenler.h"

namespace sirav {

Flow run_migrations(DbConnection&, const Value&) {
    return not_built_yet("`bağlantı.miqrasiyaEt`", std::nullopt);
}

}  // namespace sirav
