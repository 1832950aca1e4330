// The query builder of `bağlantı.cədvəl`.
#include "modullar/verilenler.h"

namespace sirav {

Flow query_builder_new(const Rc<DbConnection>&, const Value&) {
    return not_built_yet("`bağlantı.cədvəl`", std::nullopt);
}

}  // namespace sirav
