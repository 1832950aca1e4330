/*
 * Turns a table of builtins and a list of constants into one module value, going through the table
 * first and then moving the constants in.
 */
#include "modullar/kit/modul_qurma.h"

namespace sirav {

Value make_builtin_function(std::string_view name, uint32_t min_args,
                            std::optional<uint32_t> max_args, NativeFn fn, Rc<NativeState> state) {
    return native_function_new(name, min_args, max_args, fn, std::move(state));
}

Value module_from_table(std::string_view name, std::span<const NativeEntry> functions,
                        std::vector<ModuleEntry> constants) {
    std::vector<ModuleEntry> members;
    members.reserve(functions.size() + constants.size());
    // Names are not compared here, so a repeated name enters `members` twice.
    for (const NativeEntry& entry : functions)
        members.push_back({entry.name, native_function_from_entry(entry)});
    for (ModuleEntry& constant : constants)
        members.push_back(std::move(constant));
    return module_value(module_value_new(name, std::move(members)));
}

}  // namespace sirav
