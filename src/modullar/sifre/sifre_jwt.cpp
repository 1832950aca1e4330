// JSON Web Tokens signed with HMAC (HS256, HS384, HS512): `tokenYarat`
// and `tokenOxu`. The algorithm of a token comes from its header and must
// be one of the three, so an unsigned token ("none") is never accepted;
// the signature is checked before the payload is even read.
#include <chrono>

#include "modullar/json/json.h"
#include "modullar/kit/kit.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sifre/sifre.h"
#include "modullar/sifre/sifre_daxili.h"

namespace sirav {

namespace {

// Creating and reading both check against this list. Each entry is two letters followed by the
// digest size, the shape that digest_of cuts apart, so a new entry has to keep it.
constexpr std::string_view kAlgorithms[] = {"HS256", "HS384", "HS512"};
// The order fixes the slot numbers used in sifre_token_yarat: 0 claims, 1 key, 2 lifetime, 3
// algorithm.
constexpr std::string_view kCreateParameters[] = {"verilənlər", "açar", "müddət", "alqoritm"};
// Slots in sifre_token_oxu: 0 token, 1 key, 2 leeway in seconds.
constexpr std::string_view kReadParameters[] = {"token", "açar", "sürüşmə"};

Flow jwt_error(std::string_view message) {
    return runtime_error_from_str("JWTXətası", message, "SRV-R005");
}

// The match is exact, so "hs256" is refused.
bool known_algorithm(std::string_view name) {
    for (std::string_view known : kAlgorithms)
        if (known == name) return true;
    return false;
}

// "HS256" signs with "sha256", and so on.
std::string digest_of(std::string_view algorithm) {
    // substr throws on a name shorter than two characters; callers pass only names that
    // known_algorithm has accepted.
    return "sha" + std::string(algorithm.substr(2));
}

std::string base64url(std::string_view bytes) {
    return base64_encode_alphabet(bytes, kBase64Url, false);
}

// JWT parts travel without the trailing "=", so the text goes through base64_pad_text before the
// decoder sees it.
std::optional<std::string> base64url_decode_padded(std::string_view text) {
    return base64_decode(base64_pad_text(text), true);
}

// Seconds since 1970 with the clock's fraction; 0 before 1970.
double unix_time_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // The fraction is kept for the time checks in sifre_token_oxu; saturating_seconds drops it
    // when a whole-second claim is written.
    double seconds = std::chrono::duration<double>(since).count();
    return seconds > 0 ? seconds : 0.0;
}

// Casting a double outside the int64_t range is undefined behaviour, so both ends are cut off
// first. The upper literal rounds to 2^63 as a double, the first value that no longer fits, hence
// ">=". Inside the range the cast truncates: 1700000000.9 becomes 1700000000.
int64_t saturating_seconds(double seconds) {
    if (seconds >= 9223372036854775807.0) return INT64_MAX;
    if (seconds <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(seconds);
}

// A boolean, integer, big integer or float as seconds; none otherwise.
std::optional<double> seconds_of(const Value& value) {
    if (value.is_bool() || value.is_int() || value.is(Value::BigInt) || value.is_float())
        return value_to_float(value);
    return std::nullopt;
}

std::optional<double> jwt_claim_seconds(const Value& payload, std::string_view claim) {
    std::optional<Value> value = dict_get_text_key(payload, claim);
    if (!value) return std::nullopt;
    return seconds_of(*value);
}

// The JSON value of a part that must be Base64 of UTF-8 JSON; none when
// it is not.
std::optional<Value> decode_json_part(std::string_view part) {
    // Base64, UTF-8 and JSON failures all collapse into none; the caller picks the message, which
    // differs for header and payload.
    std::optional<std::string> bytes = base64url_decode_padded(part);
    if (!bytes || !utf8::valid(*bytes)) return std::nullopt;
    Result<Value> value = json_parse_text(*bytes);
    if (!value.is_ok()) return std::nullopt;
    return std::move(value).release_value();
}

}  // namespace

// The token grows in one string: encoded header, dot, encoded payload. That text is what gets
// signed, and only then are the second dot and the signature appended, so nothing may be added to
// signing_input before the HMAC is taken.
Flow sifre_token_yarat(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("tokenYarat", args, named, kCreateParameters));
    const Value* given_algorithm = slot_given(slots, 3);
    std::string algorithm = given_algorithm ? library_value_text(*given_algorithm) : "HS256";
    if (!known_algorithm(algorithm))
        return runtime_error_from_str("DəyərXətası", "alqoritm HS256, HS384 və ya HS512 olmalıdır",
                                      "SRV-T001");
    Value claims = TRY(value_to_json_compatible(optional_arg(slots, 0)));
    // A claims set is a JSON object, and as_dict below needs a dictionary.
    if (!claims.is(Value::Dict))
        return runtime_error_from_str("TipXətası", "JWT verilənləri lüğət olmalıdır", "SRV-T001");
    const Value* lifetime = slot_given(slots, 2);
    // An explicit null counts as no lifetime: neither "iat" nor "exp" is added then.
    if (lifetime && !lifetime->is_null()) {
        // Issued at 1700000000, a lifetime of 3600 gives "exp" 1700003600. A negative one is
        // accepted too: -60 gives 1699999940, a token that has already expired.
        int64_t seconds = TRY(arg_to_int(*lifetime, "tokenYarat"));
        int64_t issued = saturating_seconds(unix_time_now());
        // Wraps past the 64-bit range, as two's-complement addition does.
        int64_t expires =
            static_cast<int64_t>(static_cast<uint64_t>(issued) + static_cast<uint64_t>(seconds));
        claims.as_dict().set(text_value_from_str("iat"), Value::from_int(issued));
        claims.as_dict().set(text_value_from_str("exp"), Value::from_int(expires));
    }
    // The algorithm is one of the three known names, so it needs no JSON escaping here.
    std::string signing_input =
        base64url(format_message("{\"alg\":\"{}\",\"typ\":\"JWT\"}", {algorithm}));
    signing_input.push_back('.');
    std::string payload;
    // The bare "," and ":" separators keep white space out of the payload, which shortens the
    // token.
    if (Flow written = value_to_json_text(interp, claims, ",", ":", payload); !written.is_ok())
        return written;
    // The payload, its Base64 form and the signature's (at most 88 bytes).
    TRY(text_room(signing_input, (payload.size() + 2) / 3 * 4 + 89));
    // A 10-byte payload counts as (10 + 2) / 3 * 4 = 16 characters in the check above, the padded
    // length, so the estimate covers this append. The 89 there is the signature's 88 plus the
    // second dot.
    signing_input += base64url(payload);
    std::string key = TRY(arg_text_or_bytes(optional_arg(slots, 1), "JWTYarat"));
    std::optional<std::string> signature = hmac_dispatch(digest_of(algorithm), key, signing_input);
    if (!signature) return jwt_error("JWT imzalanmadı");
    signing_input.push_back('.');
    signing_input += base64url(*signature);
    return text_result(std::move(signing_input));
}

// Works from the outside in: split into parts, header and algorithm, signature, payload, time
// limits. The first failing step decides the error, and success returns the payload value alone.
Flow sifre_token_oxu(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("tokenOxu", args, named, kReadParameters));
    std::string token = library_value_text(optional_arg(slots, 0));
    size_t first = token.find('.');
    // With no dot at all, npos is carried over into `second`, so the next test covers both zero
    // dots and one.
    size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    // Exactly two dots are required: "a.b" fails the first half of the test and "a.b.c.d" the
    // second.
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return jwt_error("JWT formatı pozulub");
    // The three parts are views into `token`, which must stay alive and unchanged until the end.
    std::string_view view(token);
    std::string_view header_part = view.substr(0, first);
    std::string_view payload_part = view.substr(first + 1, second - first - 1);
    std::string_view signature_part = view.substr(second + 1);

    std::optional<Value> header = decode_json_part(header_part);
    if (!header) return jwt_error("JWT formatı pozulub");
    // A header without "alg" becomes null here, fails the text test and is reported like an
    // unknown name.
    Value algorithm = dict_get_text_key(*header, "alg").value_or(Value::null());
    if (!algorithm.is_text() || !known_algorithm(algorithm.text_view()))
        return runtime_error_new(
            "JWTXətası", format_message("JWT alqoritmi qəbul edilmir: {}", {value_repr(algorithm)}),
            "SRV-R005");
    std::string key = TRY(arg_text_or_bytes(optional_arg(slots, 1), "JWTOxu"));
    // The HMAC runs over the received characters up to the second dot, not over re-encoded JSON,
    // so key order and spacing chosen by another issuer do not matter.
    std::optional<std::string> expected =
        hmac_dispatch(digest_of(algorithm.text_view()), key, view.substr(0, second));
    std::optional<std::string> signature = base64url_decode_padded(signature_part);
    if (!signature) return jwt_error("JWT imzası pozulub");
    // `expected` is tested first because the comparison dereferences it.
    if (!expected || !secrets_equal(*signature, *expected))
        return jwt_error("JWT imzası yanlışdır");

    std::optional<Value> payload = decode_json_part(payload_part);
    if (!payload) return jwt_error("JWT verilənləri pozulub");
    // The clock is read once, so both limits are judged at the same instant.
    double now = unix_time_now();
    double leeway = 0;
    if (const Value* given = slot_given(slots, 2)) leeway = seconds_of(*given).value_or(0.0);
    // The leeway moves the limit outwards: with "exp" 1000 and leeway 5 the token still passes at
    // 1005 and fails at 1005.5.
    if (std::optional<double> expires = jwt_claim_seconds(*payload, "exp"))
        if (now > *expires + leeway) return jwt_error("JWT-nin müddəti bitib");
    // The same leeway works the other way here: "nbf" 1000 with leeway 5 lets the token in from
    // 995.
    if (std::optional<double> not_before = jwt_claim_seconds(*payload, "nbf"))
        if (*not_before > now + leeway) return jwt_error("JWT hələ qüvvədə deyil");
    return std::move(*payload);
}

}  // namespace sirav
