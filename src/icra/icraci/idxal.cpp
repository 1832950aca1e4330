// Module import: bound modules, dotted paths, library modules and script
// files.
#include "icra/icraci/idxal.h"

#include <algorithm>
#include <filesystem>

#include "deyer/deyerler.h"
#include "icra/icraci/icraci.h"
#include "icra/icraci/muherrik_ortaq.h"
#include "menbe/idxal_yolu.h"
#include "menbe/menbe.h"
#include "sintaksis/parser.h"

namespace sirav {

namespace fs = std::filesystem;

namespace {

Flow import_error(std::string message, std::optional<Yer> span,
                  std::string_view code = "SRV-M001") {
    return runtime_error_with_span("ArqumentXətası", std::move(message), span, code);
}

Flow unavailable_module(std::string_view name, std::optional<Yer> span) {
    return import_error(format_message("`{}` modulu bu interpretatorda hələ mövcud deyil", {name}),
                        span);
}

// Names reserved for modules this interpreter does not provide: importing
// one says so rather than "not found".
constexpr std::string_view kUnprovidedModules[] = {
    "pul",    "pdf",    "ffi",   "keş",   "yaml",       "html",    "poçt",         "konfiq",
    "qrafik", "vidjet", "növbə", "şəkil", "validasiya", "pəncərə", "lokalizasiya", "planlayıcı",
};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Null when the name has no slot or its value is not a module, so an ordinary variable of that
// name does not hide a library module. The pointer reaches into the global slots and must be used
// or copied before they change.
const Value* global_module(Interpreter& interp, std::string_view name) {
    const Environment& globals = *interp.globals;
    std::optional<uint32_t> slot = env_find_slot(globals, name);
    if (!slot || !globals.slots[*slot].value.is(Value::Module)) return nullptr;
    return &globals.slots[*slot].value;
}

// A module bound in the global scope under the whole name, or reached from
// one through a dotted path of module members.
const Value* bound_module(Interpreter& interp, std::string_view reference) {
    if (const Value* module = global_module(interp, reference)) return module;
    // A file name has a dot in it too, so the script suffixes are excluded here: "kod.srv" is a
    // file, not the member srv of a module kod.
    if (reference.find('.') == std::string_view::npos || ends_with(reference, ".srv") ||
        ends_with(reference, ".sirav"))
        return nullptr;
    size_t dot = reference.find('.');
    const Value* current = global_module(interp, reference.substr(0, dot));
    // For "a.b.c", dot starts at 1; the first pass takes "b" and moves dot to 3, the second takes
    // "c" and finds no further dot, which ends the loop. A missing member, or one that is no
    // module, leaves current null and ends it early.
    while (current && dot != std::string_view::npos) {
        size_t start = dot + 1;
        dot = reference.find('.', start);
        std::string_view part = reference.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        current = ready_module(interp, *current).members.find(*intern_text(part));
        if (current && !current->is(Value::Module)) current = nullptr;
    }
    return current;
}

// The folder a relative import is read from: the importing file's, else
// the script's; the working directory when neither is known.
fs::path import_base(const Interpreter& interp, std::optional<Yer> span) {
    if (span) {
        if (const SourceFile* source = source_registry_get(span->mənbə))
            if (std::optional<fs::path> base = import_base_directory(source->path())) return *base;
    }
    if (interp.script_path) return fs::path(*interp.script_path);
    return fs::path();
}

std::string file_name_of(const fs::path& path) {
    return lossy_text(path.filename().string());
}

Flow cycle_error(const Interpreter& interp, const std::string& key, std::optional<Yer> span) {
    // The key must be among the modules being loaded. The chain starts at its first entry and
    // closes with it again: with a, b, c loading and b asked for, it reads b → c → b. Modules
    // before it, here a, are not part of the cycle.
    auto first = std::find(interp.modules_loading.begin(), interp.modules_loading.end(), key);
    std::string chain;
    for (auto it = first; it != interp.modules_loading.end(); ++it)
        chain += file_name_of(*it) + " → ";
    chain += file_name_of(key);
    return import_error(format_message("modullar bir-birini dövri idxal edir: {}", {chain}), span,
                        "SRV-M003");
}

// Runs the module's statements in a scope of their own under the globals:
// hoisting, then the main pass, always on the tree walker.
Flow run_module_body(Interpreter& interp, const Program& program, Environment& scope) {
    // The flag is saved because an import may run inside the importer's own hoisting; it is put
    // back whether the body succeeds or fails.
    bool saved = interp.hoisting;
    Flow outcome = hoist_program(interp, program, scope);
    // An import made while the importer hoists must not run the module's own
    // main pass as hoisting: decorators there would be skipped.
    interp.hoisting = false;
    if (outcome.is_ok()) outcome = exec_main_pass(interp, program, scope);
    interp.hoisting = saved;
    return outcome;
}

// Two caches work together: import_keys maps an importing source and the name it wrote to a file
// key, and module_cache maps the file key to the module. A repeated import from the same source
// can thus skip path resolution.
Flow import_file_module(Interpreter& interp, std::string_view name, std::optional<Yer> span) {
    std::string text_key;
    if (span) {
        // The newline separates the number from the name: source 1 with "2x" and source 12 with
        // "x" would otherwise give the same key.
        text_key = std::to_string(span->mənbə) + '\n' + std::string(name);
        // Both lookups must succeed. A name whose module failed to load stays in import_keys
        // without a cached module, and goes through the full path again.
        if (auto known = interp.import_keys.find(text_key); known != interp.import_keys.end())
            if (auto cached = interp.module_cache.find(known->second);
                cached != interp.module_cache.end())
                return cached->second;
    }
    std::optional<fs::path> file = resolve_import_path(import_base(interp, span), name);
    if (!file) return import_error(format_message("\"{}\" modul faylı tapılmadı", {name}), span);
    std::string key = import_file_key(*file);
    if (!text_key.empty()) interp.import_keys.insert_or_assign(std::move(text_key), key);
    if (auto cached = interp.module_cache.find(key); cached != interp.module_cache.end())
        return cached->second;
    // A module enters the cache only after its body has run, so one that is still running is found
    // only here; without this test a cyclic import would load files without end.
    if (std::find(interp.modules_loading.begin(), interp.modules_loading.end(), key) !=
        interp.modules_loading.end())
        return cycle_error(interp, key, span);

    std::optional<std::string> bytes = read_import_file(*file);
    if (!bytes) return import_error(format_message("\"{}\" oxunmadı", {name}), span);
    std::string file_name = file_name_of(*file);
    // The source gets the full path as well as the short name, because import_base resolves a
    // module's own imports from its source's path.
    SourceRef source = source_file_new(file_name, *bytes, file->string());
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    if (size_t errors = diagnostics.select_errors().size())
        return import_error(
            format_message("\"{}\" modulunda {} xəta var", {file_name, std::to_string(errors)}),
            span, "SRV-M009");

    EnvRef scope = env_new_child(interp.globals);
    scope->mark_held_for_run();
    interp.module_scopes.push_back(scope);
    // The key is pushed just before the body runs and popped right after, before the outcome is
    // looked at, so a failed module does not stay on the stack and later count as a cycle.
    interp.modules_loading.push_back(key);
    Flow outcome = run_module_body(interp, program, *scope);
    interp.modules_loading.pop_back();
    if (!outcome.is_ok()) return outcome;

    Value module = module_from_scope(lossy_text(file->stem().string()), *scope);
    interp.module_cache.insert_or_assign(std::move(key), module);
    return module;
}

}  // namespace

Value module_from_scope(std::string_view name, const Environment& scope) {
    std::vector<std::pair<TextRef, Value>> bindings = env_snapshot(scope);
    std::vector<ModuleEntry> entries;
    entries.reserve(bindings.size());
    for (auto& [binding, value] : bindings)
        entries.push_back(ModuleEntry{binding->view(), std::move(value)});
    return module_value(module_value_new(name, std::move(entries)));
}

std::optional<Flow> import_library_module(Interpreter& interp, std::string_view name,
                                          std::optional<Yer> span) {
    const ModuleRow* row = nullptr;
    for (const ModuleRow& candidate : interp.modules)
        if (candidate.when == ModuleRow::OnImport && candidate.name == name) {
            row = &candidate;
            break;
        }
    // The table is asked first and the reserved names second, so a reserved name that gets an
    // import row stops being refused. No value returned means the name is no library module and
    // the caller goes on looking, unlike an error, which ends the import.
    if (!row) {
        if (std::find(std::begin(kUnprovidedModules), std::end(kUnprovidedModules), name) !=
            std::end(kUnprovidedModules))
            return unavailable_module(name, span);
        return std::nullopt;
    }
    if (Rc<ModuleRecord> cached = module_cache_get(interp, name)) return module_value(cached);
    if (!row->build) return unavailable_module(name, span);
    Value module = row->build(interp);
    module_cache_put(interp, name, module.share<ModuleRecord>());
    return module;
}

Flow import_module(Interpreter& interp, std::string_view name, std::optional<Yer> span) {
    if (const Value* module = bound_module(interp, name)) return *module;
    if (std::optional<Flow> library = import_library_module(interp, name, span))
        return std::move(*library);
    // Only names that look like a file reach the disk: a script suffix, or a first character of
    // "." or "/". Any other name, such as "kod", ends as not found.
    bool is_path = ends_with(name, ".srv") || ends_with(name, ".sirav") ||
                   (!name.empty() && (name.front() == '.' || name.front() == '/'));
    if (!is_path) return import_error(format_message("`{}` modulu tapılmadı", {name}), span);
    // Reading, parsing and compiling a module nest as deep as its source:
    // as a builtin, never on a generator body's small slot.
    if (stack_short_for_native()) [[unlikely]]
        return flow_on_fresh_stack(
            interp, span, [&] { return import_file_module(interp, name, span); },
            FreshStack::Native);
    return import_file_module(interp, name, span);
}

}  // namespace sirav
