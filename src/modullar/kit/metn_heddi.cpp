/*
 * Checks the length of a finished text before a text value is made from it, whether owned or
 * viewed.
 */
#include "modullar/kit/metn_heddi.h"

namespace sirav {

Flow text_result(std::string text) {
    if (!text_fits(text.size())) return text_too_large();
    return text_value_from_string(std::move(text));
}

Flow text_result_from(std::string_view text) {
    if (!text_fits(text.size())) return text_too_large();
    return text_value_from_str(text);
}

}  // namespace sirav
