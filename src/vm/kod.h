// `CompiledCode`: what the compiler produces and the machine runs (a top
// level, a function body or a generator body), with its 16-byte
// `Instruction`s, the `Op` enum (generated from the opcode table,
// opkodlar.inc), the operator codes, the dispatch codes and the codes of
// the methods with a fast arm, the regions that steer unwinding, and the
// debug texts the bytecode dump prints.
//
// A code object is built once and never changed afterwards, except for its
// three cache tables (names, call sites, members), which the machine fills
// through a const code. Codes are owned by the bridge's per-thread store and
// live until the thread ends, so the machine and the caches refer to them by
// plain pointer. Nothing here runs script code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deyer/deyer.h"
#include "deyer/metod_adlari.h"
#include "emeliyyat/metn_qurma.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "muhit/muhit.h"
#include "ortaq/metn.h"
#include "ortaq/rc.h"
#include "ortaq/yer.h"
#include "sintaksis/agac.h"

namespace sirav {

// "None" in an operand that may be absent.
inline constexpr uint32_t kNone = UINT32_MAX;
// The declaration mark of a fused store's target slot.
inline constexpr uint32_t kDeclareMark = 0x80000000u;

// The opcodes, in the order of their rows in opkodlar.inc.
enum class Op : uint8_t {
#define SIRAV_OP(name, ...) name,
#include "vm/opkodlar.inc"
};
// One for each row.
inline constexpr int kOpCount = 0
#define SIRAV_OP(...) +1
#include "vm/opkodlar.inc"
    ;

// An instruction's operator (field x) is an `Operator` code
// (ortaq/operatorlar.h): the binary forms carry one of the twelve with a
// bytecode code (0–5 compute, 6–11 compare), `İkiliDigər` any other binary
// operator.

// One instruction: the opcode, two small operands, the machine's dispatch
// code and three 32-bit operands. Which field holds which operand of an
// opcode is fixed by its row in opkodlar.inc (the dump reads it); `Tam`
// keeps its integer in `b` and `c`.
struct Instruction {
    Op op;
    uint8_t x = 0;  // operator, flag, code or fast kind
    uint8_t y = 0;  // a second flag (jump-if, exclusive end, …)
    // What the machine dispatches on: the opcode, or for the binary and
    // compare forms the form specialised to its operator. Set once the code
    // is complete (`dispatch_code`).
    uint8_t z = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;

    int32_t imm() const noexcept { return static_cast<int32_t>(b); }
    int64_t integer() const noexcept {
        return static_cast<int64_t>((static_cast<uint64_t>(c) << 32) | b);
    }
    Operator binop() const noexcept { return static_cast<Operator>(x); }
};
static_assert(sizeof(Instruction) == 16);

Instruction make_integer_instruction(int64_t value) noexcept;

// The operators a form is specialised to: the twelve with a bytecode code,
// those among them that compute (0–5), the comparisons (6–11) or the four
// arithmetic ones (0–3).
inline constexpr uint8_t kComputingOperators = static_cast<uint8_t>(Operator::Lt);
inline constexpr uint8_t kComparisonOperators = kMachineOperatorCount - kComputingOperators;
inline constexpr uint8_t kArithmeticOperators = static_cast<uint8_t>(Operator::Div) + 1;

// The binary forms and the compare forms, which the machine runs
// specialised to each operator: dispatch codes follow the opcodes, one per
// operator for each binary form that leaves its result on the stack, one
// per operator that computes (not compares) for each form that stores it,
// then one per comparison for each compare form. A storing form with a
// comparison runs in the opcode's own arm.
inline constexpr std::array<Op, 8> kBinaryForms = {Op::İkili,    Op::İkiliYT, Op::İkiliYY,
                                                   Op::İkiliT,   Op::İkiliQ,  Op::İkiliTQ,
                                                   Op::İkiliYTQ, Op::İkiliYYQ};
inline constexpr uint8_t kPushingForms = 4;  // the first four
inline constexpr uint8_t kSpecialBinaryCodes =
    kPushingForms * kMachineOperatorCount +
    (kBinaryForms.size() - kPushingForms) * kComputingOperators;
inline constexpr std::array<Op, 4> kCompareForms = {Op::MüqAtla, Op::ŞərtT, Op::ŞərtYT, Op::ŞərtYY};
inline constexpr uint8_t kSpecialCompareCodes = kCompareForms.size() * kComparisonOperators;
// Whether the form has an arm specialised to the operator.
constexpr bool binary_form_specialised(uint8_t binary_form, Operator op) noexcept {
    return binary_form < kPushingForms || static_cast<uint8_t>(op) < kComputingOperators;
}
constexpr uint8_t dispatch_code_of(uint8_t binary_form, Operator op) noexcept {
    if (binary_form < kPushingForms)
        return static_cast<uint8_t>(kOpCount + binary_form * kMachineOperatorCount +
                                    static_cast<uint8_t>(op));
    return static_cast<uint8_t>(kOpCount + kPushingForms * kMachineOperatorCount +
                                (binary_form - kPushingForms) * kComputingOperators +
                                static_cast<uint8_t>(op));
}
constexpr uint8_t compare_dispatch_code_of(uint8_t compare_form, Operator op) noexcept {
    return static_cast<uint8_t>(kOpCount + kSpecialBinaryCodes +
                                compare_form * kComparisonOperators + static_cast<uint8_t>(op) -
                                kComputingOperators);
}
// The forms with the right operand in a slot are specialised to the four
// arithmetic operators only (their other operators share the opcode's arm),
// after the compare forms.
inline constexpr std::array<Op, 2> kArithmeticForms = {Op::İkiliY, Op::İkiliYQ};
inline constexpr uint8_t kSpecialArithmeticCodes = kArithmeticForms.size() * kArithmeticOperators;
constexpr uint8_t arithmetic_dispatch_code_of(uint8_t form, Operator op) noexcept {
    return static_cast<uint8_t>(kOpCount + kSpecialBinaryCodes + kSpecialCompareCodes +
                                form * kArithmeticOperators + static_cast<uint8_t>(op));
}
inline bool is_arithmetic(Operator op) noexcept {
    return static_cast<uint8_t>(op) < kArithmeticOperators;
}
// Last, the general road for the storing binary forms of a code with
// constant slots, whose targets the inline arms do not check.
inline constexpr uint8_t kSlowBinaryCode =
    kOpCount + kSpecialBinaryCodes + kSpecialCompareCodes + kSpecialArithmeticCodes;
inline constexpr int kDispatchCodes = kSlowBinaryCode + 1;
static_assert(kDispatchCodes <= 256);
// Pairs the machine runs as one where they follow each other: a value and
// the return of a call (`YuvaAl; Qaytar`, `İkili; Qaytar`), a member of the
// object in a slot read or written (`YuvaAl; ÜzvAl`, `YuvaAl; ÜzvQoy`), a
// slot copied into another (`YuvaAl; YuvaQoy`) and a constant as the left
// operand of a slot (`Sabit; İkiliY`). The first instruction of the pair
// carries the code; the second keeps its own for jumps that land on it,
// and runs alone where the pair declines.
inline constexpr uint8_t kReturnSlotCode = kDispatchCodes;
inline constexpr uint8_t kReturnBinaryCode = kDispatchCodes + 1;
inline constexpr uint8_t kSlotMemberCode = kDispatchCodes + 2;  // both member pairs
inline constexpr uint8_t kSlotCopyCode = kDispatchCodes + 3;
inline constexpr uint8_t kConstantBinaryCode = kDispatchCodes + 4;
// The `Ötür` of a generator body's own `ver` whose value is compiled
// (`HandedStatement::value_start`): a jump to the value's code.
inline constexpr uint8_t kHandOutJumpCode = kDispatchCodes + 5;
inline constexpr int kAllDispatchCodes = kDispatchCodes + 6;
static_assert(kAllDispatchCodes <= 256);
uint8_t dispatch_code(const Instruction& instruction) noexcept;
// Sets every instruction's dispatch code, the pairs' included.
void set_dispatch_codes(std::vector<Instruction>& instructions) noexcept;
struct CompiledCode;
// Then that of the `Ötür`s of the `ver`s whose values are compiled.
void set_hand_out_codes(CompiledCode& code) noexcept;

// The built-in methods `MetodÇağır` runs inline on their common receivers,
// keyed by name: the instruction's code (field x) is the position in this
// list plus one, 0 for every other method.
inline constexpr std::array<MethodName, 3> kFastMethods = {MethodName::əlavə, MethodName::uzunluq,
                                                           MethodName::ehtiva};
constexpr uint8_t fast_method_code(MethodName name) noexcept {
    for (size_t i = 0; i < kFastMethods.size(); ++i)
        if (kFastMethods[i] == name) return static_cast<uint8_t>(i + 1);
    return 0;
}

// The field a jump instruction keeps its target in; null for other opcodes.
uint32_t* jump_target_field(Instruction& instruction) noexcept;

enum class CodeKind : uint8_t { Blok, İfadə, Kök };

struct RegionKind {
    enum Kind : uint8_t { Dövr, Cəhd, Tutma, XətaBoş };
    Kind kind = XətaBoş;
    TextRef label;             // Dövr: the loop's label, or null
    uint32_t target = 0;       // Dövr: break target; Cəhd: handler pc; XətaBoş: target
    uint32_t second = 0;       // Dövr: continue target; Cəhd, Tutma: finally pc
    uint32_t try_id = 0;       // Cəhd, Tutma
    bool has_finally = false;  // Cəhd
    // Cəhd: the slots its body declares, in the compiler's numbering
    // (`spec_slots`), from `body_slots` up to `body_slots_end`. They are
    // dead once an error leaves the body, and emptied then, as leaving a
    // block releases its scope.
    uint32_t body_slots = 0;
    uint32_t body_slots_end = 0;
};

struct Bölgə {
    uint32_t başla = 0;
    uint32_t son = 0;
    RegionKind növ;
    uint32_t mühit = 0;
    uint32_t iter = 0;
};

struct ErrorRecord {
    TextRef kind;  // interned
    std::string message;
    std::string code;
};

struct NestedFunctionSpec {
    TextRef name;  // interned; "<anonim>" for a lambda
    Params params;
    Block block;   // a block body
    ExprRef expr;  // an expression body (lambdas only)
    bool is_async = false;
    bool is_generator = false;
    FunctionFlags flags;
};

// Where a name was last found: the scope's identity and the binding's
// position, both checked before use (a scope found further out than the
// one the code runs in, only while no nearer scope binds the name).
struct NameCacheEntry {
    const Environment* scope = nullptr;
    uint32_t position = 0;
};

// The instructions of one compiled statement, [start, end), and its span:
// memory that runs out in them is that statement's error, as in the
// evaluator.
struct StatementRange {
    uint32_t start = 0;
    uint32_t end = 0;
    Yer span;
};

struct CompiledCode;

// A statement `Ötür` hands to the tree walker. `hands_out`: a `ver` of a
// generator body's own code (not one inside a statement handed off whole).
// The machine runs that one itself: it computes the value and leaves its
// loop with the body's frames kept, so the body waits without a stack
// (masin_cagiris.cpp). The value is compiled code after the instructions
// the dump shows, from `value_start` (`CompiledCode::values_start`), when
// the compiler takes the expression; else the tree walker evaluates it as
// its own `ver` does. The dump shows neither the mark nor that code.
struct HandedStatement {
    StmtRef statement;
    bool hands_out = false;
    uint32_t at = 0;               // the `Ötür`
    uint32_t value_start = kNone;  // the value's code, when compiled
};

// The function last called at a call site and how it ran: the code it ran
// directly in a frame of its own (null when the call went through the
// general routine), and whether that frame needed nothing bound before the
// arguments. A site knows a function or class by its serial and holds
// neither: what a frame declared goes with the frame, whatever site called
// it last. 0 names nothing.
struct CallSiteCache {
    uint64_t function = 0;
    const CompiledCode* code = nullptr;
    bool plain = false;
    // No class of the class last built here declares a field: its objects
    // start empty.
    bool bare_class = false;
    // The class last built at the site, when `function` is its constructor
    // and `code` that constructor's code; the class keeps the constructor.
    uint64_t class_def = 0;
    UserFunction* constructor = nullptr;
};

// The class and method or field last found at a member site, the class by
// its serial; the class keeps the method.
struct MemberCache {
    uint64_t class_def = 0;
    uint32_t field = 0;
    UserFunction* method = nullptr;
};

// What a method site last found for a receiver of a built-in type: a
// receiver of type `tag` has the site's built-in method, no extension
// shadowing it, while the interpreter's `extension_stamp` equals `stamp`.
struct BuiltinMethodCache {
    uint64_t stamp = 0;  // no interpreter's
    uint8_t tag = 0;
};

struct CompiledCode : RcBase {
    TextRef name;
    CodeKind kind = CodeKind::Kök;
    ErasedRc source_body;  // the body compiled; none for the top level
    Params params;         // the parameter link; null for the top level
    std::vector<Instruction> instructions;
    std::vector<Yer> positions;  // one per instruction
    std::vector<Value> constants;
    std::vector<TextTemplate> templates;  // the literal texts of `Birləşdir`
    std::vector<TextRef> names;           // interned
    std::vector<TypeAnnotation> types;
    std::vector<ErrorRecord> errors;
    std::vector<HandedStatement> statements;
    std::vector<ExprRef> expressions;
    std::vector<NestedFunctionSpec> nested;
    std::vector<Tutma> catch_clauses;
    std::vector<Bölgə> regions;
    std::vector<StatementRange> statement_ranges;  // in the order the statements start
    // Where the code of the values of a generator body's own `ver`s begins
    // (`HandedStatement::value_start`): after the body, each value followed
    // by the `Ötür` that hands it out and a jump back to the instruction
    // after the body's `Ötür`. The dump shows the instructions before it.
    // An outcome raised in a value's code unwinds from that body's `Ötür`
    // (`region_pc`).
    uint32_t values_start = kNone;
    // Slots are numbered as the machine lays them out: the parameters a
    // direct call fills first (its arguments become them in place), then the
    // rest; `özü` and `__sinif__` are left out when no instruction uses them.
    // The dump shows the compiler's numbering: `spec_slots` maps back.
    std::vector<TextRef> slot_names;     // the empty text for hidden slots
    std::vector<uint32_t> slot_aliases;  // kNone when a slot shadows no slot
    std::vector<uint32_t> spec_slots;
    std::vector<TextRef> spec_slot_names;
    mutable std::vector<NameCacheEntry> name_caches;
    mutable std::vector<CallSiteCache> call_sites;
    mutable std::vector<MemberCache> member_caches;
    mutable std::vector<BuiltinMethodCache> builtin_method_caches;  // by member site
    std::optional<std::vector<uint32_t>> fast_slots;
    uint32_t self_slot = kNone;   // `özü`, when a slot holds it
    uint32_t class_slot = kNone;  // `__sinif__` likewise
    bool self_in_env = false;     // the names live in the function's scope
    bool class_in_env = false;
    uint32_t slot_count = 0;
    uint32_t try_count = 0;
    uint32_t positional_count = 0;
    uint32_t body_start = 0;
    const Instruction* body = nullptr;  // the instruction at body start
    // The most operands the code keeps on its stack at once, and the room a
    // frame of it takes: its slots, those operands and a few values a slow
    // road may hold beyond them.
    uint32_t max_stack = 0;
    uint32_t frame_size = 0;
    bool function_env = false;
    bool uses_deferred = false;
    // A call the loop makes to this code opens a frame of deferred
    // expressions: a block body that may defer. Every other call leaves
    // the deferred expressions of its caller alone, as it adds none.
    bool defers = false;
    bool variadic = false;
    bool has_constants = false;
};

// The span of the innermost statement whose instructions hold `pc`; none
// outside every statement.
std::optional<Yer> statement_span_at(const CompiledCode& code, uint32_t pc) noexcept;
// The instruction whose regions cover `pc`: `pc` itself, or in the code of a
// `ver`'s value, the body's `Ötür` of that `ver`.
uint32_t region_pc(const CompiledCode& code, uint32_t pc) noexcept;

std::string debug_instruction(const CompiledCode& code, const Instruction& instruction);
// Calls `visit` with each slot operand of the instruction (a store target
// without its declaration mark), which it may change.
void for_each_slot_operand(Instruction& instruction, const std::function<void(uint32_t&)>& visit);
std::string debug_region(const Bölgə& region);
std::string debug_region_kind(const RegionKind& kind);
std::string_view code_kind_name(CodeKind kind) noexcept;
std::string_view op_name(Op op) noexcept;
// Whether a sealed callee may run the opcode (`call_is_sealed`).
bool op_runs_sealed(Op op) noexcept;

// How many values the instruction takes from the operand stack and how many
// it leaves, as the compiler counts the depth: on the road that goes on to
// the next instruction (the columns of its row in opkodlar.inc).
struct StackEffect {
    int32_t pops;
    int32_t pushes;
};
StackEffect stack_effect(const Instruction& instruction) noexcept;

}  // namespace sirav
