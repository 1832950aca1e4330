/*
 * Merges and picks out named arguments, decides what the postfix `?` does with a value, matches
 * errors against `tut` types and turns call arguments into memo keys. No function here keeps state
 * of its own. On the error path `exec_try` first asks `error_matches_catch` about a clause, then
 * binds the result of `error_to_value`. On the memo path `memo_key_from_args` builds one part per
 * argument, and the table finds it again through `memo_key_hash` and `operator==`. Those two must
 * agree with `memo_key_part` on which field of a part counts for each kind.
 */
#include "icra/icraci/cagiris_komekci.h"

#include <cmath>
#include <cstring>

#include "deyer/deyerler.h"
#include "deyer/hash.h"
#include "deyer/xeta_novleri.h"
#include "emeliyyat/dilim.h"
#include "emeliyyat/gosterim.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/sinif/sinifler.h"
#include "ortaq/fx_hash.h"
#include "ortaq/interner.h"

namespace sirav {

// --- Named arguments -------------------------------------------------------------

void set_named_value(std::vector<NamedArg>& named, TextRef name, Value value) {
    // A linear scan, which also skips pairs without a name. A list filled only through this
    // function holds each name once, in the order the names first came.
    for (NamedArg& arg : named)
        if (arg.name && name_equal(*arg.name, *name)) {
            arg.value = std::move(value);
            return;
        }
    named.push_back(NamedArg{std::move(name), std::move(value)});
}

std::optional<Value> take_named_argument(std::vector<NamedArg>& named, const Text& name) {
    for (auto it = named.begin(); it != named.end(); ++it)
        if (it->name && name_equal(*it->name, name)) {
            // Moved out before the erase, which destroys or overwrites this pair and invalidates
            // the iterator. The pairs left keep their order.
            Value v = std::move(it->value);
            named.erase(it);
            return v;
        }
    return std::nullopt;
}

Flow spread_named_dict(const Value& value, std::vector<NamedArg>& named, std::optional<Yer> span) {
    bool ok = value.is(Value::Dict);
    if (ok) {
        // All keys are checked before the first pair is added: a bad key met in the loop below
        // would leave the earlier entries already in `named`.
        value.as_dict().for_each([&](const Value& key, const Value&) {
            if (!key.is_text()) ok = false;
        });
    }
    if (!ok)
        return runtime_error_with_span(
            "TipXətası",
            format_message("`**` yalnız mətn açarlı lüğətə tətbiq olunur, `{}` verilib",
                           {value_type_text(value)}),
            span, "SRV-T081");
    // An entry replaces a pair given earlier under the same name: with `a` = 1 in the list,
    // spreading a dictionary with `a` = 2 leaves one pair, `a` = 2, in its old position.
    for (auto& [key, v] : value.as_dict().items())
        set_named_value(named, intern_text(key.text_ref()), std::move(v));
    return Flow::ok();
}

std::vector<NamedArg> dict_to_named_args(const DictRecord& dict) {
    std::vector<NamedArg> out;
    dict.for_each([&](const Value& key, const Value& v) {
        // Pairs are appended without looking for the name, so two keys that are not texts give two
        // pairs under the same name. The dictionary keeps its values.
        out.push_back(NamedArg{key.is_text() ? intern_text(key.text_ref()) : intern_text(""), v});
    });
    return out;
}

std::vector<std::string> display_all_to_strings(std::span<const NamedArg> named) {
    std::vector<std::string> out;
    out.reserve(named.size());
    for (const NamedArg& arg : named)
        out.push_back(arg.name ? arg.name->str() : std::string());
    return out;
}

// --- Expressions and declarations ------------------------------------------------------

Flow eval_propagation(Value operand) {
    switch (operand.tag()) {
        case Value::Null:
            return Flow::return_value(std::move(operand));
        case Value::Instance: {
            const Instance& inst = operand.as<Instance>();
            // The class is compared by its own name only. An instance that `error_to_value` built
            // for the kind `TipXətası` therefore passes through as an ordinary value.
            if (inst.class_def && inst.class_def->name->view() == "Xəta")
                return Flow::return_value(std::move(operand));
            break;
        }
        case Value::EnumValue: {
            const EnumMember& m = operand.as<EnumMember>();
            std::string_view variant = m.variant ? m.variant->view() : "";
            if (variant == "Xəta" || variant == "Uğursuz")
                return Flow::return_value(std::move(operand));
            // Further payloads are dropped. An `Uğur` without a payload has nothing to unwrap and
            // passes on as the member itself.
            if (variant == "Uğur" && !m.fields.empty()) return m.fields.entries()[0].value;
            break;
        }
        default:
            break;
    }
    return operand;
}

// The optional mark is not looked at here, while `default_value_for_type` gives `boş` for an
// optional type.
bool is_single_type_name(const std::optional<TypeAnnotation>& type, std::string_view name) {
    return type && type->kind == TypeAnnotation::Ad && type->yol.size() == 1 &&
           type->yol[0]->view() == name;
}

Value default_value_for_type(const TypeAnnotation* annotation) {
    if (!annotation || annotation->kind != TypeAnnotation::Ad || annotation->ixtiyari)
        return Value();
    if (annotation->yol.size() != 1) return Value();
    std::string_view name = annotation->yol[0]->view();
    if (name == "tam") return Value::from_int(0);
    if (name == "onluq") return Value::from_float(0.0);
    if (name == "mətn") return Value::from_text(intern_text(""));
    if (name == "məntiq") return Value::from_bool(false);
    if (name == "bayt") return bytes_value_new(std::string());
    if (name == "siyahı") return list_value_new();
    if (name == "lüğət") return dict_value_new();
    if (name == "dəst") return set_value_new();
    return Value();
}

// --- Caught errors -------------------------------------------------------------------

Value error_to_value(const RuntimeError& error) {
    // A value the script threw is bound as it is; the error's message and code are not added to
    // it.
    if (error.has_thrown()) return error.thrown;
    // Each conversion makes a new class, so two caught errors of one kind have different class
    // definitions and share only the name.
    auto class_def = make_rc<ClassDef>();
    class_def->name = intern_text(error.kind);
    class_def->kind = ClassKind::Sinif;
    Rc<Instance> inst = instance_state_new(std::move(class_def));
    inst->set_field(intern_text("mesaj"), text_value_from_str(error.message));
    inst->set_field(intern_text("kod"),
                    error.code.empty() ? Value() : text_value_from_str(error.code));
    inst->set_field(intern_text("tip"), Value::from_text(error.kind));
    return Value::from(std::move(inst));
}

namespace {

// A listed kind catches itself and every kind below it; a union catches
// what any of its members catches.
bool catch_type_matches(const TypeAnnotation& type, std::string_view kind) {
    if (type.kind == TypeAnnotation::Birləşmə) {
        for (const TypeAnnotation& member : type.elementlər)
            if (catch_type_matches(member, kind)) return true;
        return false;
    }
    if (type.kind != TypeAnnotation::Ad) return false;
    std::string wanted = type_annotation_name(type);
    // Climbs from the error's kind towards the root of the table. The name is compared before the
    // row is looked up, so a kind without a row still matches its own name. The climb ends only if
    // parent links form no cycle.
    for (std::string_view current = kind;;) {
        if (current == wanted) return true;
        const ErrorKindRow* row = error_kind_row(current);
        if (!row || row->parent.empty()) return false;
        current = row->parent;
    }
}

}  // namespace

bool error_matches_catch(const std::vector<TypeAnnotation>& types, const RuntimeError& error) {
    if (types.empty()) return true;
    for (const TypeAnnotation& type : types)
        if (catch_type_matches(type, error.kind->view())) return true;
    return false;
}

// --- Memo keys -----------------------------------------------------------------------

bool operator==(const MemoKeyPart& a, const MemoKeyPart& b) noexcept {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case MemoKeyPart::None:
            return true;
        case MemoKeyPart::Big:
            return a.shared.as_bigint() == b.shared.as_bigint();
        case MemoKeyPart::Text:
            return a.shared.text_view() == b.shared.text_view();
        default:
            // Integer, Float and Identity parts compare by word. Floats thus compare by bits, so a
            // NaN finds the entry stored under the same bits, though it is unequal to itself as a
            // number.
            return a.word == b.word;
    }
}

MemoKeyPart memo_key_part(const Value& value) {
    MemoKeyPart part;
    switch (value.tag()) {
        case Value::Null:
            part.kind = MemoKeyPart::None;
            break;
        case Value::Bool:
            // Booleans, integers and whole floats share one kind, so `true`, 1 and 1.0 all give
            // the word 1 and find the same memo entry.
            part.kind = MemoKeyPart::Integer;
            part.word = value.as_bool() ? 1 : 0;
            break;
        case Value::Int:
            part.kind = MemoKeyPart::Integer;
            part.word = static_cast<uint64_t>(value.as_int());
            break;
        case Value::Float: {
            double x = value.as_float();
            // The bound keeps the cast to `int64_t` in range, since its limit is about 9.22e18. So
            // 3.0 becomes Integer 3 and -0.0 becomes 0, while 2.5 and 1e19 stay Float and match no
            // integer key.
            if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9e18) {
                part.kind = MemoKeyPart::Integer;
                part.word = static_cast<uint64_t>(static_cast<int64_t>(x));
            } else {
                part.kind = MemoKeyPart::Float;
                std::memcpy(&part.word, &x, sizeof x);
            }
            break;
        }
        case Value::BigInt:
            part.kind = MemoKeyPart::Big;
            part.shared = value;
            break;
        case Value::Text:
            part.kind = MemoKeyPart::Text;
            part.shared = value;
            break;
        default:
            // The key holds the value, so its address cannot be reused by
            // another object while the entry lives.
            part.kind = MemoKeyPart::Identity;
            // Two lists with equal elements are different keys, and a list changed in place
            // between calls still finds its earlier result.
            part.word = value_identity_key(value);
            part.shared = value;
            break;
    }
    return part;
}

MemoKey memo_key_from_args(std::span<const Value> args) {
    MemoKey key;
    key.reserve(args.size());
    // The arguments are only read, so the caller can still hand them to the function when the
    // table has no entry. Their order counts: (1, 2) and (2, 1) are different keys.
    for (const Value& v : args)
        key.push_back(memo_key_part(v));
    return key;
}

uint64_t memo_key_hash(const MemoKey& key) noexcept {
    FxHasher h;
    h.write_u64(key.size());
    for (const MemoKeyPart& part : key) {
        // The kind keeps apart parts whose words happen to have the same bits, and is all that a
        // None part adds.
        h.write_byte(part.kind);
        switch (part.kind) {
            case MemoKeyPart::None:
                break;
            case MemoKeyPart::Text:
                h.write_text(part.shared.text_view());
                break;
            case MemoKeyPart::Big: {
                // Hashes the number itself, not its record: two big integers of equal value
                // compare equal, so they must hash alike even when they are separate objects.
                std::string digits = bigint_to_string(part.shared.as_bigint(), 16);
                h.write_text(digits);
                break;
            }
            default:
                h.write_u64(part.word);
                break;
        }
    }
    return h.finish();
}

}  // namespace sirav
