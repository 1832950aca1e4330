/*
 * Builds the logging module from a table that pairs each function name with the level word it
 * prints. All the functions share one native body, which finds its word in the state attached to
 * the function being called. A call puts the whole line together first and then hands it over in a
 * single write.
 */
#include "modullar/sistem/jurnal.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modullar/kit/modul_qurma.h"
#include "modullar/vaxt/vaxt.h"

namespace sirav {

namespace {

// The level word a builtin writes.
struct LevelWord : NativeState {
    explicit LevelWord(std::string_view w) : word(w) {}
    // Does not own its characters; the words in kLevels are string literals, so they outlive the
    // module.
    std::string_view word;
};

Flow jurnal_line(Interpreter& interp, const NativeFunction& self, std::span<Value> args,
                 std::span<NamedArg>) {
    std::string line = "[" + format_local_time("HH:mm:ss", std::nullopt) + "] ";
    line += self.state_as<LevelWord>().word;
    line += ": ";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        // A failed conversion returns here, before anything has been written.
        line += TRY(value_to_text(interp, args[i]));
    }
    write_error_line(interp, line);
    return Value();
}

struct LevelRow {
    std::string_view name;
    std::string_view word;
};

// Two names may share a word: "sazlama" and "debaq" both print SAZLAMA.
constexpr LevelRow kLevels[] = {
    {"sazlama", "SAZLAMA"},         {"debaq", "SAZLAMA"}, {"info", "İNFO"},
    {"xəbərdarlıq", "XƏBƏRDARLIQ"}, {"xəta", "XƏTA"},     {"kritik", "KRİTİK"},
};

}  // namespace

Value build_jurnal_module(Interpreter&) {
    std::vector<ModuleEntry> members;
    // At least one argument is required and there is no upper limit.
    for (const LevelRow& row : kLevels)
        members.push_back({row.name, make_builtin_function(row.name, 1, std::nullopt, &jurnal_line,
                                                           make_rc<LevelWord>(row.word))});
    return module_value(module_value_new("jurnal", std::move(members)));
}

}  // namespace sirav
