#include "vm/mod.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "icra/icraci/cixis.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "ortaq/kacis.h"
#include "vm/kod.h"
#include "vm/kompilyator.h"

namespace sirav {

namespace {

thread_local detail::EnvSwitch t_dump;

struct VmStats {
    bool top_level_in_vm = false;
    uint64_t functions_in_vm = 0;
    uint64_t functions_in_tree = 0;
    uint64_t calls_in_vm = 0;
    uint64_t calls_in_tree = 0;
    uint64_t generator_calls = 0;
    std::vector<std::string> tree_function_names;
};
thread_local VmStats t_stats;

// A body's identity, with the low bit telling a generator body from a plain
// one (bodies are records, so their addresses are even).
using BodyKey = uintptr_t;
BodyKey body_key(const void* body, bool generator) {
    return reinterpret_cast<uintptr_t>(body) | (generator ? 1u : 0u);
}
BodyKey body_key(const UserFunction& f, bool generator) {
    return body_key(f.body.address(), generator);
}

// Compiled bodies and refusals (null), never removed; the last lookup is
// remembered, as one body is usually called many times in a row. The
// cache keeps every body it names alive, so no address is reused, and it
// owns every code, the top level's included, so the machine and its call
// sites refer to codes by plain pointer.
struct CodeCache {
    std::unordered_map<BodyKey, const CompiledCode*> entries;
    std::vector<ErasedRc> keep;
    std::vector<Rc<CompiledCode>> codes;
    BodyKey last_key = 0;
    const CompiledCode* last_code = nullptr;
};
thread_local CodeCache t_cache;

const CompiledCode* keep_code(Rc<CompiledCode> code) {
    if (!code) return nullptr;
    t_cache.codes.push_back(std::move(code));
    return t_cache.codes.back().get();
}

void record_compile(const CompiledCode* code, const UserFunction& f) {
    if (!vm_report_enabled()) return;
    if (code) {
        ++t_stats.functions_in_vm;
    } else {
        ++t_stats.functions_in_tree;
        t_stats.tree_function_names.push_back(f.name->str());
    }
}

const CompiledCode* cached_code(const UserFunction& f, bool generator) {
    BodyKey key = body_key(f, generator);
    if (key == t_cache.last_key) return t_cache.last_code;
    auto it = t_cache.entries.find(key);
    const CompiledCode* code;
    if (it != t_cache.entries.end()) {
        code = it->second;
    } else {
        // The compiler recurses as deep as the body nests: as a builtin,
        // never on a generator body's small slot.
        code = keep_code(stack_short_for_native()
                             ? on_fresh_stack([&] { return compile_function_body(f, generator); },
                                              FreshStack::Native)
                             : compile_function_body(f, generator));
        if (code) dump_compiled_code(*code);
        record_compile(code, f);
        t_cache.entries.emplace(key, code);
        t_cache.keep.push_back(f.body);
    }
    t_cache.last_key = key;
    t_cache.last_code = code;
    return code;
}

// The cached code when it was compiled for these parameters: the same
// shared list, or an interchangeable one.
// A body's code serves a function whose parameters are the ones it was
// compiled with.
const CompiledCode* matching_code(const CompiledCode* code, const ParameterList& params) {
    if (!code) return nullptr;
    if (code->params.get() == &params || parameters_equal(*code->params, params)) return code;
    return nullptr;
}
const CompiledCode* matching_code(const CompiledCode* code, const UserFunction& f) {
    return matching_code(code, *function_params(f));
}

// Two annotations alike in every field, spans included, as their debug
// renderings would be.
bool same_type_annotation(const TypeAnnotation& a, const TypeAnnotation& b) {
    // Annotations nest as deep as the parser allows (without a fresh stack
    // past the reserve, the two count as different).
    if (stack_nearly_exhausted()) [[unlikely]]
        return try_on_fresh_stack([&] { return same_type_annotation(a, b); }).value_or(false);
    if (a.kind != b.kind || !(a.yer == b.yer) || a.ixtiyari != b.ixtiyari) return false;
    if (a.yol.size() != b.yol.size() || a.elementlər.size() != b.elementlər.size()) return false;
    for (size_t i = 0; i < a.yol.size(); ++i)
        if (a.yol[i]->view() != b.yol[i]->view()) return false;
    for (size_t i = 0; i < a.elementlər.size(); ++i)
        if (!same_type_annotation(a.elementlər[i], b.elementlər[i])) return false;
    if (static_cast<bool>(a.qaytarma) != static_cast<bool>(b.qaytarma)) return false;
    return !a.qaytarma || same_type_annotation(*a.qaytarma, *b.qaytarma);
}

}  // namespace

bool vm_dump_enabled() {
    return detail::read_env_switch(t_dump, "SIRAV_VM_KOD");
}

bool has_unaccepted_decorator(const Statement& statement) noexcept {
    auto unaccepted = [](const std::vector<Annotasiya>& decorators) {
        for (const Annotasiya& a : decorators)
            if (!a.ad || !is_builtin_attribute_name(a.ad->view())) return true;
        return false;
    };
    switch (statement.kind) {
        case StmtKind::Funksiya:
            return unaccepted(statement.as<Statement::Funksiya>().funksiya->bəzəyicilər);
        case StmtKind::Metod:
            return unaccepted(statement.as<Statement::Metod>().funksiya->bəzəyicilər);
        case StmtKind::Sinif: {
            const SinifE& c = *statement.as<Statement::Sinif>().sinif;
            if (unaccepted(c.bəzəyicilər)) return true;
            for (const StmtRef& member : c.üzvlər)
                if (has_unaccepted_decorator(*member)) return true;
            return false;
        }
        default:
            return false;
    }
}

const CompiledCode* compile_top_level(const std::vector<StmtRef>& statements) {
    if (!vm_enabled()) return nullptr;
    for (const StmtRef& s : statements)
        if (has_unaccepted_decorator(*s)) return nullptr;
    const CompiledCode* code = keep_code(compile_program(statements));
    if (code) dump_compiled_code(*code);
    if (vm_report_enabled()) t_stats.top_level_in_vm = code != nullptr;
    return code;
}

const CompiledCode* find_compiled_function(const UserFunction& f) {
    if (!vm_enabled() || !f.forward_to.is_empty() || f.is_generator) return nullptr;
    return matching_code(cached_code(f, false), f);
}

const CompiledCode* get_compiled_function(const UserFunction& f) {
    if (!vm_enabled()) return nullptr;
    if (!f.forward_to.is_empty()) return nullptr;
    if (f.is_generator) {
        if (vm_report_enabled()) ++t_stats.generator_calls;
        return nullptr;
    }
    const CompiledCode* code = find_compiled_function(f);
    if (vm_report_enabled()) ++(code ? t_stats.calls_in_vm : t_stats.calls_in_tree);
    return code;
}

const CompiledCode* get_compiled_generator(const UserFunction& f) {
    if (!vm_enabled()) return nullptr;
    return matching_code(cached_code(f, true), f);
}

bool parameters_equal(const ParameterList& a, const ParameterList& b) {
    if (a.items.size() != b.items.size()) return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const Parametr& x = a.items[i];
        const Parametr& y = b.items[i];
        if (x.ad->view() != y.ad->view()) return false;
        if (x.variadic != y.variadic || x.adlı_variadic != y.adlı_variadic ||
            x.yalnız_adlı != y.yalnız_adlı)
            return false;
        if (static_cast<bool>(x.xassə_görünüşü) != static_cast<bool>(y.xassə_görünüşü))
            return false;
        if (x.xassə_görünüşü && x.xassə_görünüşü->view() != y.xassə_görünüşü->view()) return false;
        if (static_cast<bool>(x.tip) != static_cast<bool>(y.tip)) return false;
        if (x.tip && !same_type_annotation(*x.tip, *y.tip)) return false;
        if (x.standart.get() != y.standart.get()) return false;
    }
    return true;
}

void detail::count_vm_call_now() {
    if (vm_report_enabled()) ++t_stats.calls_in_vm;
}

void dump_compiled_code(const CompiledCode& code) {
    if (!vm_dump_enabled()) return;
    std::string out = "── ";
    out += code.name->view();
    out += " (";
    out += code_kind_name(code.kind);
    out += ", " + std::to_string(code.spec_slot_names.size()) + " yuva, adlar [";
    for (size_t i = 0; i < code.spec_slot_names.size(); ++i) {
        if (i) out += ", ";
        append_quoted(out, code.spec_slot_names[i]->view(), '"', QuoteEscapes::ControlsAsUnicode);
    }
    out += "])\n";
    // Not the code of the values of a generator body's `ver`s, which the
    // statements handed off stand for.
    const size_t shown = std::min<size_t>(code.instructions.size(), code.values_start);
    for (size_t i = 0; i < shown; ++i) {
        std::string index = std::to_string(i);
        if (index.size() < 5) out.append(5 - index.size(), ' ');
        out += index;
        out += ' ';
        out += debug_instruction(code, code.instructions[i]);
        out += '\n';
    }
    for (const Bölgə& region : code.regions) {
        out += "  bölgə ";
        out += debug_region(region);
        out += '\n';
    }
    if (!write_fd(STDERR_FILENO, out)) std::_Exit(101);
}

void print_vm_report() {
    std::string line = "[vm] yuxarı səviyyə: ";
    line += t_stats.top_level_in_vm ? "VM" : "ağac";
    line += " | funksiyalar: VM " + std::to_string(t_stats.functions_in_vm) + ", ağac " +
            std::to_string(t_stats.functions_in_tree);
    line += " | çağırışlar: VM " + std::to_string(t_stats.calls_in_vm) + ", ağac " +
            std::to_string(t_stats.calls_in_tree) + ", generator " +
            std::to_string(t_stats.generator_calls);
    if (!t_stats.tree_function_names.empty()) {
        line += " | ağacda: ";
        for (size_t i = 0; i < t_stats.tree_function_names.size(); ++i) {
            if (i) line += ", ";
            line += t_stats.tree_function_names[i];
        }
    }
    line += '\n';
    std::fflush(stdout);
    if (!write_fd(STDERR_FILENO, line)) std::_Exit(101);
}

constinit const Machine kBytecodeMachine{
    .compile_top_level = &compile_top_level,
    .run_top_level = &vm_run_top_level,
    .compile_function = &get_compiled_function,
    .call_function = &vm_bind_call,
    .compile_generator = &get_compiled_generator,
    .run_generator_body = &vm_run_generator_body,
    .drop_generator_body = &vm_drop_generator_body,
    .visit_generator_body = &vm_visit_generator_body,
    .open_repeated_call = &vm_open_repeated,
    .call_repeated = &vm_call_repeated,
    .close_repeated_call = &vm_close_repeated,
    .print_report = &print_vm_report,
};

}  // namespace sirav
