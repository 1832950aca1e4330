// The small rules that calls, statements and the virtual machine share:
// named-argument lists and `**` spreads, the propagation operator `?`, the
// zero value of a declared type, whether a `tut` clause catches an error
// (and the value it binds, `error_to_value`), and the keys of
// the `yaddaşla` memo tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "deyer/axin.h"
#include "deyer/deyer.h"
#include "deyer/yerli.h"
#include "elanlar/icra_funksiyalari.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

class DictRecord;

// --- Named arguments -------------------------------------------------------------

// Replaces the value of a pair with that name in place, else appends.
void set_named_value(std::vector<NamedArg>& named, TextRef name, Value value);
// The first pair with that name, removed; none when absent.
std::optional<Value> take_named_argument(std::vector<NamedArg>& named, const Text& name);
// `**`: a dictionary whose keys are all texts, applied entry by entry with
// `set_named_value`; otherwise `TipXətası` "`**` yalnız mətn açarlı lüğətə
// tətbiq olunur, `{}` verilib" (SRV-T081) and nothing is added.
Flow spread_named_dict(const Value& value, std::vector<NamedArg>& named, std::optional<Yer> span);
// Each entry as a pair; a key that is not a text gives the empty name.
std::vector<NamedArg> dict_to_named_args(const DictRecord& dict);
std::vector<std::string> display_all_to_strings(std::span<const NamedArg> named);

// --- Expressions and declarations ------------------------------------------------------

// The postfix `?`: `boş` and the error forms return from the function; an
// `Uğur` member gives its first payload; anything else passes.
Flow eval_propagation(Value operand);
// The zero value of a declared type (`tam` 0, `siyahı` a new list, …);
// `boş` without an annotation, for an optional one and for other names.
Value default_value_for_type(const TypeAnnotation* annotation);
// Whether the annotation is the one-part type name `name`, such as `onluq`
// (which makes an integer given to a parameter or a field a float).
bool is_single_type_name(const std::optional<TypeAnnotation>& type, std::string_view name);

// --- Caught errors -------------------------------------------------------------------

// An empty list catches everything; a listed kind catches itself and every
// kind below it in the kind table, and a union what any member catches.
bool error_matches_catch(const std::vector<TypeAnnotation>& types, const RuntimeError& error);

// The value a `tut` clause binds, `error_to_value`, is declared in
// elanlar/icra_funksiyalari.h.

// --- Memo keys -----------------------------------------------------------------------

struct MemoKeyPart {
    enum Kind : uint8_t { None = 0, Integer = 2, Big = 3, Float = 4, Text = 5, Identity = 6 };
    Kind kind = None;
    uint64_t word = 0;  // Integer (as bits), Float bits, Identity
    Value shared;       // Big, Text: the value compared; Identity: kept alive

    friend bool operator==(const MemoKeyPart& a, const MemoKeyPart& b) noexcept;
};
using MemoKey = std::vector<MemoKeyPart>;

MemoKeyPart memo_key_part(const Value& value);
MemoKey memo_key_from_args(std::span<const Value> args);
uint64_t memo_key_hash(const MemoKey& key) noexcept;

struct MemoKeyHasher {
    size_t operator()(const MemoKey& key) const noexcept { return memo_key_hash(key); }
};

// The memo table of one memoized function, shared by its copies. It shows
// the results it keeps and the values its keys keep by identity (a
// receiver, a list): a memoized method of a local class keeps its objects
// here, and they keep the class. A key is hashed and compared by the
// identity's address, so emptying the value it keeps leaves the table
// whole.
struct MemoTable : ValueHolder {
    std::unordered_map<MemoKey, Value, MemoKeyHasher> entries;

    void held_values(HeldValueVisitor& visit) override {
        for (auto& [key, result] : entries) {
            for (const MemoKeyPart& part : key)
                if (part.kind == MemoKeyPart::Identity) visit(const_cast<Value&>(part.shared));
            visit(result);
        }
    }
};

}  // namespace sirav
