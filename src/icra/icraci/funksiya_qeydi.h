// Making and reading `UserFunction` records, and the small helpers the
// class declarations share: attribute flags, abstract-method checks, type
// and parameter names, name suggestions, and the callable that stands for
// an instance method taken from its class.
//
// The record keeps its syntax-tree parts and its scope as `ErasedRc`
// handles; the accessors here are the one place that knows which type each
// handle holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deyer/ad_cedveli.h"
#include "deyer/deyer.h"
#include "deyer/sinif_qeydleri.h"
#include "icra/icraci/cagiris_komekci.h"
#include "muhit/muhit.h"
#include "ortaq/metn.h"
#include "sintaksis/agac.h"

namespace sirav {

// The attribute flags of a declaration.
struct FunctionFlags {
    bool memoize = false;    // `yaddaşla`
    bool lazy = false;       // `tənbəl`
    bool is_static = false;  // `statik`
};

// A flag is set when its word occurs in either list.
FunctionFlags method_attribute_flags(std::span<const TextRef> annotations,
                                     std::span<const TextRef> decorator_names);
// The same for a declaration: its attribute names and its decorators' names.
FunctionFlags declaration_flags(const Funksiya& declaration);

// A new record with a statement body; a memo table when `flags.memoize`.
Rc<UserFunction> make_user_function(TextRef name, Block body, Params params,
                                    EnvRef closure, bool is_async, bool is_generator,
                                    Rc<ClassDef> owner_class, FunctionFlags flags);
// A lambda whose body is one expression.
Rc<UserFunction> make_expression_function(TextRef name, ExprRef body, Params params,
                                          EnvRef closure, bool is_async, bool is_generator);
// A field-for-field copy (body, parameters, closure, class and memo shared).
Rc<UserFunction> copy_user_function(const UserFunction& function);
// The copy with `özü` bound to the receiver.
Rc<UserFunction> bind_method(const UserFunction& function, Value receiver);

// --- Reading a record ------------------------------------------------------------

inline const StatementList* function_block(const UserFunction& f) noexcept {
    return f.body_kind == UserFunction::Blok ? f.body.get<StatementList>() : nullptr;
}
inline const Expression* function_expression(const UserFunction& f) noexcept {
    return f.body_kind == UserFunction::İfadə ? f.body.get<Expression>() : nullptr;
}
inline const ParameterList* function_params(const UserFunction& f) noexcept {
    return f.params.get<ParameterList>();
}
inline Environment* function_closure(const UserFunction& f) noexcept {
    return f.closure.get<Environment>();
}
inline MemoTable* function_memo(const UserFunction& f) noexcept {
    return f.memo.get<MemoTable>();
}

// --- Class-system helpers ------------------------------------------------------------

// The method `name` of the class or of its bases, in order; null when absent.
Rc<UserFunction> class_find_method(const ClassDef& class_def, const Text& name);
Rc<UserFunction> class_find_method(const ClassDef& class_def, std::string_view name);
// The inherited abstract names that the class (through its bases) does not
// implement, in the order given.
std::vector<TextRef> collect_abstract_method_names(std::span<const TextRef> inherited,
                                                   const ClassDef& class_def);
// The dotted names of the plain named types among the annotations.
std::vector<std::string> annotation_type_names(const std::vector<TypeAnnotation>& annotations);
// Up to `limit` names, in list order, whose bytes begin with `prefix`.
std::vector<TextRef> names_with_prefix(std::span<const TextRef> names, std::string_view prefix,
                                       size_t limit);
// The parameter lists of every constructor among the members, in order.
std::vector<const ParameterList*> constructor_parameters(const std::vector<StmtRef>& members);
std::vector<TextRef> parameter_names(const std::vector<Parametr>& parameters);
// The entry of a name-keyed member table, or null.
template <typename V>
V* fx_map_find_by_name(NameTable<V>& table, const Text& name) {
    return table.find(name);
}
template <typename V>
const V* fx_map_find_by_name(const NameTable<V>& table, const Text& name) {
    return table.find(name);
}
uint64_t class_system_hash(std::string_view name) noexcept;

// The builtin value for an instance method taken from its class: the first
// argument becomes `özü`. Without arguments it fails with
// `ArqumentXətası` "`{}` metodu `özü` arqumenti olmadan çağırıldı"
// (SRV-R022).
Value unbound_method_value(Rc<UserFunction> method);

}  // namespace sirav
