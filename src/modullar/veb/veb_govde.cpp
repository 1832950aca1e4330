#include "modullar/veb/veb_govde.h"

#include <utility>

namespace sirav {

namespace {

struct OwnBytes final : HttpBody::Bytes {
    explicit OwnBytes(std::string bytes) : text(std::move(bytes)) { view = text; }
    std::string text;
};

}  // namespace

HttpBody::HttpBody(std::string bytes) {
    if (!bytes.empty()) m_bytes = Rc<Bytes>(new OwnBytes(std::move(bytes)));
}

}  // namespace sirav
