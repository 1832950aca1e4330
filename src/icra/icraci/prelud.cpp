// The prelude's text and its run.
#include "icra/icraci/prelud.h"

#include "icra/icraci/icraci.h"
#include "menbe/menbe.h"
#include "sintaksis/parser.h"

namespace sirav {

namespace {

constexpr std::string_view kPrelude = R"(
sadalama Nəticə
  Uğur(dəyər: istənilən)
  Uğursuz(xəta: istənilən)

  metod uğurludur() -> məntiq
    seç özü
      hal Uğur(_) -> qaytar doğru
      digər hallarda -> qaytar yanlış
    son
  son

  metod uğursuzdur() -> məntiq
    qaytar deyil özü.uğurludur()
  son

  metod dəyərVəYa(əvəzi)
    seç özü
      hal Uğur(d) -> qaytar d
      digər hallarda -> qaytar əvəzi
    son
  son

  metod çevir(f)
    seç özü
      hal Uğur(d) -> qaytar Nəticə.Uğur(f(d))
      digər hallarda -> qaytar özü
    son
  son

  metod zəncirlə(f)
    seç özü
      hal Uğur(d) -> qaytar f(d)
      digər hallarda -> qaytar özü
    son
  son

  metod aç()
    seç özü
      hal Uğur(d) -> qaytar d
      hal Uğursuz(x) -> at NəticəXətası("uğursuz nəticə açıldı: {x}")
    son
  son
son

funksiya Uğur(dəyər) -> Nəticə
  qaytar Nəticə.Uğur(dəyər)
son

funksiya Uğursuz(xəta) -> Nəticə
  qaytar Nəticə.Uğursuz(xəta)
son
)";

// The names the prelude binds in the global scope, in the order it binds
// them (functions are hoisted before types).
constexpr std::string_view kPreludeNames[] = {"Uğur", "Uğursuz", "Nəticə"};

void run_prelude(void* owner) {
    Interpreter& interp = *static_cast<Interpreter*>(owner);
    SourceRef source = source_file_new("<prelüd>", prelude_text());
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    Environment& scope = *interp.globals;
    // The binding may come while the program hoists its own declarations.
    bool hoisting = interp.hoisting;
    // The declarations are bound without their decorators; the prelude has
    // none.
    (void)hoist_program(interp, program, scope);
    interp.hoisting = false;
    for (const StmtRef& statement : program)
        if (!is_hoisted_statement(*statement)) (void)exec_statement(interp, *statement, scope);
    interp.hoisting = hoisting;
}

}  // namespace

std::string_view prelude_text() {
    return kPrelude.substr(1);
}

std::span<const std::string_view> prelude_names() {
    return kPreludeNames;
}

void load_prelude(Interpreter& interp) {
    env_defer_names(*interp.globals, kPreludeNames, &run_prelude, &interp);
}

}  // namespace sirav
