#include "vm/kod.h"

#include <array>
#include <functional>

#include "ortaq/kacis.h"

namespace sirav {

namespace {

// The kinds of operands, as the dump writes them.
enum class Kind : uint8_t {
    U32,       // an index, count, cache index or target
    Slot,      // a slot
    Store,     // a target slot with the declaration mark
    Imm,       // a signed 32-bit immediate (field b)
    Integer,   // the signed 64-bit integer of `Tam` (fields b and c)
    Code,      // an unsigned 8-bit code (field x)
    Flag,      // a boolean
    Operator,  // a `BinaryOperator` (field x)
    Label,     // an optional name index (field a)
};
enum class Field : uint8_t { A, B, C, X, Y };

struct Operand {
    Kind kind;
    Field field;
    bool target = false;  // the jump target, which `patch_jump` fills
};

struct OpInfo {
    std::string_view name;
    std::array<Operand, 5> operands;
    uint8_t count;
};

constexpr Operand u(Field f) {
    return {Kind::U32, f};
}
constexpr Operand target(Field f) {
    return {Kind::U32, f, true};
}
constexpr Operand slot(Field f) {
    return {Kind::Slot, f};
}
constexpr Operand store(Field f) {
    return {Kind::Store, f};
}
constexpr Operand flag(Field f) {
    return {Kind::Flag, f};
}
constexpr Operand kOp{Kind::Operator, Field::X};
constexpr Operand kImm{Kind::Imm, Field::B};
constexpr Operand kCode{Kind::Code, Field::X};

template <typename... Operands>
constexpr OpInfo info(std::string_view name, Operands... operands) {
    return OpInfo{name, {operands...}, static_cast<uint8_t>(sizeof...(Operands))};
}

constexpr Field A = Field::A, B = Field::B, C = Field::C, X = Field::X, Y = Field::Y;

// One row per opcode, in opcode order: the name and the operands in their
// declared order.
constexpr std::array<OpInfo, kOpCount> kOps = {
    info("Sabit", u(A)),
    info("Tam", Operand{Kind::Integer, B}),
    info("Boş"),
    info("Məntiq", flag(X)),
    info("At"),
    info("Dup"),
    info("YuvaAl", slot(A)),
    info("YuvaQoy", slot(A)),
    info("YuvaElan", slot(A)),
    info("YuvaElanSabit", slot(A)),
    info("YuvaElanK", slot(A)),
    info("AdAl", u(A), u(B)),
    info("AdQoy", u(A), u(B)),
    info("AdElan", u(A)),
    info("AdElanSabit", u(A)),
    info("MühitAç"),
    info("MühitBağla"),
    info("Kopya"),
    info("Genişlət"),
    info("İkili", kOp),
    info("İkiliDigər", u(A)),
    info("İkiliYT", kOp, slot(A), kImm),
    info("İkiliYY", kOp, slot(A), slot(B)),
    info("İkiliT", kOp, kImm),
    info("İkiliQ", kOp, store(C)),
    info("İkiliTQ", kOp, kImm, store(C)),
    info("İkiliYTQ", kOp, slot(A), kImm, store(C)),
    info("İkiliYYQ", kOp, slot(A), slot(B), store(C)),
    info("MüqAtla", kOp, target(C), flag(Y)),
    info("ŞərtT", kOp, kImm, target(C), flag(Y)),
    info("ŞərtYT", kOp, slot(A), kImm, target(C), flag(Y)),
    info("ŞərtYY", kOp, slot(A), slot(B), target(C), flag(Y)),
    info("Tək", kCode),
    info("MəntiqYoxla"),
    info("Deyil"),
    info("Atla", target(A)),
    info("YanlışsaAtla", target(A)),
    info("ŞərtAtla", target(A)),
    info("DoğrusaAtla", target(A)),
    info("BoşDeyilsəAtla", target(A)),
    info("BoşsaAtla", target(A)),
    info("Qaç", target(A), u(B), u(C)),
    info("SiqnalDayan", Operand{Kind::Label, A}),
    info("SiqnalDavam", Operand{Kind::Label, A}),
    info("SiqnalQaytar"),
    info("Qaytar"),
    info("Çağır", u(A), u(B)),
    info("ArqYeni"),
    info("ArqMövqe"),
    info("ArqAdlı", u(A)),
    info("ArqYay"),
    info("ÇağırArq"),
    info("MetodAl", u(A), flag(X), target(B), u(C)),
    info("MetodÇağır", u(A), u(B), u(C), kCode),
    info("MetodÇağırArq", u(A)),
    info("ÜzvAl", u(A), flag(X), u(B)),
    info("ÜzvAlXam", u(A)),
    info("ÜzvQoy", u(A), u(B)),
    info("İndeksAl"),
    info("İndeksQoy"),
    info("Dilim", flag(X), flag(Y), flag(A)),
    info("DilimYoxla"),
    info("Siyahı", u(A)),
    info("SiyahıYeni"),
    info("SiyahıƏlavə"),
    info("SiyahıYay"),
    info("LüğətYeni"),
    info("LüğətQoy"),
    info("LüğətYay"),
    info("DəstYeni"),
    info("DəstƏlavə"),
    info("Kortej", u(A)),
    info("Formatla", u(A)),
    info("Birləşdir", u(A), u(B)),
    info("Diapazon", flag(X), flag(Y)),
    info("Çevir", u(A), flag(X)),
    info("TipYoxla", u(A)),
    info("Üzvlük"),
    info("BoşYoxla", flag(X)),
    info("Boru"),
    info("MəcburiAç"),
    info("Yayma"),
    info("Yeni", u(A)),
    info("TipDəyəri", u(A)),
    info("Gözlə"),
    info("ÜstQur"),
    info("Lambda", u(A)),
    info("Xəta", u(A)),
    info("AtXəta"),
    info("İddia", flag(X)),
    info("Artır", flag(X)),
    info("Ötür", u(A)),
    info("Ötürİfadə", u(A)),
    info("İterAç"),
    info("İterNövbəti", target(A)),
    info("İterGeri", target(A)),
    info("İterBağla"),
    info("İterİndeks"),
    info("İterLüğətCüt", target(A)),
    info("DiapazonDeyilsəAtla", target(A)),
    info("DiapazonAddım"),
    info("TəkrarSay"),
    info("Sayğac", slot(A), slot(B), target(C)),
    info("SayğacGeri", slot(A), slot(B), target(C)),
    info("Dağıt", u(A), u(B)),
    info("Paketlə", u(A), u(B)),
    info("StandartDəyər", u(A)),
    info("CəhdTəmizlə", u(A)),
    info("TutmaYoxla", u(A), u(B), target(C)),
    info("XətaObyekti", u(A)),
    info("NəhayətSon", u(A)),
    info("QurmaƏlavə", slot(A)),
    info("QurmaLüğət", slot(A)),
    info("AçarYoxla"),
    info("QurmaSon", slot(A), kCode),
    info("ParamAl", u(A), target(B)),
    info("ParamAdlı", u(A), target(B)),
    info("ParamVariadic"),
    info("ParamAdlıVariadic"),
    info("ParamSon"),
    info("XassəQoy", u(A)),
    info("İkiliY", kOp, slot(A)),
    info("İkiliYQ", kOp, slot(A), store(C)),
    info("ŞərtS", kOp, u(A), target(C), flag(Y)),
};

constexpr std::array<std::string_view, 12> kOperatorNames = {
    "Topla", "Çıx",   "Vur",          "Böl",          "TamBöl",  "Qalıq",
    "Kiçik", "Böyük", "KiçikBərabər", "BöyükBərabər", "Bərabər", "Fərqli"};
constexpr std::array<std::string_view, 12> kOperatorTexts = {"+", "-", "*",  "/",  "~/", "%",
                                                             "<", ">", "<=", ">=", "==", "!="};

uint32_t field_value(const Instruction& in, Field f) {
    switch (f) {
        case Field::A:
            return in.a;
        case Field::B:
            return in.b;
        case Field::C:
            return in.c;
        case Field::X:
            return in.x;
        case Field::Y:
            return in.y;
    }
    return 0;
}

uint32_t* field_of(Instruction& in, Field f) noexcept {
    switch (f) {
        case Field::A:
            return &in.a;
        case Field::B:
            return &in.b;
        case Field::C:
            return &in.c;
        default:
            return nullptr;
    }
}

void append_debug_text(std::string& out, std::string_view text) {
    append_quoted(out, text, '"', QuoteEscapes::ControlsAsUnicode);
}

}  // namespace

std::optional<BinaryOperator> vm_binary_operator(std::string_view text) noexcept {
    for (size_t i = 0; i < kOperatorTexts.size(); ++i)
        if (kOperatorTexts[i] == text) return static_cast<BinaryOperator>(i);
    return std::nullopt;
}

std::string_view binary_operator_text(BinaryOperator op) noexcept {
    return kOperatorTexts[static_cast<uint8_t>(op)];
}

std::string_view op_name(Op op) noexcept {
    return kOps[static_cast<uint8_t>(op)].name;
}

std::string_view code_kind_name(CodeKind kind) noexcept {
    switch (kind) {
        case CodeKind::Blok:
            return "Blok";
        case CodeKind::İfadə:
            return "İfadə";
        case CodeKind::Kök:
            return "Kök";
    }
    return "Kök";
}

Instruction make_integer_instruction(int64_t value) noexcept {
    Instruction in{Op::Tam};
    auto bits = static_cast<uint64_t>(value);
    in.b = static_cast<uint32_t>(bits);
    in.c = static_cast<uint32_t>(bits >> 32);
    return in;
}

uint32_t* jump_target_field(Instruction& in) noexcept {
    const OpInfo& row = kOps[static_cast<uint8_t>(in.op)];
    for (uint8_t i = 0; i < row.count; ++i) {
        if (row.operands[i].target) return field_of(in, row.operands[i].field);
    }
    return nullptr;
}

void for_each_slot_operand(Instruction& in, const std::function<void(uint32_t&)>& visit) {
    const OpInfo& row = kOps[static_cast<uint8_t>(in.op)];
    for (uint8_t i = 0; i < row.count; ++i) {
        const Operand& operand = row.operands[i];
        if (operand.kind != Kind::Slot && operand.kind != Kind::Store) continue;
        uint32_t* field = field_of(in, operand.field);
        uint32_t mark = operand.kind == Kind::Store ? (*field & kDeclareMark) : 0;
        uint32_t slot = *field & ~mark;
        visit(slot);
        *field = slot | mark;
    }
}

std::string debug_instruction(const CompiledCode& code, const Instruction& in) {
    const OpInfo& row = kOps[static_cast<uint8_t>(in.op)];
    std::string out(row.name);
    if (row.count == 0) return out;
    out += '(';
    for (uint8_t i = 0; i < row.count; ++i) {
        if (i) out += ", ";
        const Operand& operand = row.operands[i];
        uint32_t raw = field_value(in, operand.field);
        switch (operand.kind) {
            case Kind::U32:
            case Kind::Code:
                out += std::to_string(raw);
                break;
            case Kind::Slot:
                out += std::to_string(code.spec_slots[raw]);
                break;
            case Kind::Store:
                out += std::to_string(code.spec_slots[raw & ~kDeclareMark] | (raw & kDeclareMark));
                break;
            case Kind::Imm:
                out += std::to_string(in.imm());
                break;
            case Kind::Integer:
                out += std::to_string(in.integer());
                break;
            case Kind::Flag:
                out += raw ? "true" : "false";
                break;
            case Kind::Operator:
                out += kOperatorNames[raw];
                break;
            case Kind::Label:
                if (raw == kNone) {
                    out += "None";
                } else {
                    out += "Some(";
                    out += std::to_string(raw);
                    out += ')';
                }
                break;
        }
    }
    out += ')';
    return out;
}

std::string debug_region_kind(const RegionKind& k) {
    std::string out;
    switch (k.kind) {
        case RegionKind::Dövr:
            out = "Dövr(";
            if (k.label) {
                out += "Some(";
                append_debug_text(out, k.label->view());
                out += ')';
            } else {
                out += "None";
            }
            out += ", " + std::to_string(k.target) + ", " + std::to_string(k.second) + ")";
            return out;
        case RegionKind::Cəhd:
            return "Cəhd(" + std::to_string(k.try_id) + ", " + std::to_string(k.target) + ", " +
                   std::to_string(k.second) + ", " + (k.has_finally ? "true" : "false") + ")";
        case RegionKind::Tutma:
            return "Tutma(" + std::to_string(k.try_id) + ", " + std::to_string(k.second) + ")";
        case RegionKind::XətaBoş:
            return "XətaBoş(" + std::to_string(k.target) + ")";
    }
    return out;
}

std::string debug_region(const Bölgə& r) {
    return "Bölgə { başla: " + std::to_string(r.başla) + ", son: " + std::to_string(r.son) +
           ", növ: " + debug_region_kind(r.növ) + ", mühit: " + std::to_string(r.mühit) +
           ", iter: " + std::to_string(r.iter) + " }";
}

uint8_t dispatch_code(const Instruction& in) noexcept {
    const auto op = static_cast<uint8_t>(in.op);
    for (uint8_t form = 0; form < kBinaryForms.size(); ++form)
        if (in.op == kBinaryForms[form])
            return binary_form_specialised(form, in.binop()) ? dispatch_code_of(form, in.binop())
                                                             : op;
    for (uint8_t form = 0; form < kCompareForms.size(); ++form)
        if (in.op == kCompareForms[form] && is_comparison(in.binop()))
            return compare_dispatch_code_of(form, in.binop());
    for (uint8_t form = 0; form < kArithmeticForms.size(); ++form)
        if (in.op == kArithmeticForms[form] && is_arithmetic(in.binop()))
            return arithmetic_dispatch_code_of(form, in.binop());
    return op;
}

void set_dispatch_codes(std::vector<Instruction>& instructions) noexcept {
    for (size_t i = 0; i < instructions.size(); ++i) {
        Instruction& in = instructions[i];
        in.z = dispatch_code(in);
        if (i + 1 == instructions.size()) continue;
        const Op next = instructions[i + 1].op;
        if (in.op == Op::YuvaAl) {
            if (next == Op::Qaytar) in.z = kReturnSlotCode;
            if (next == Op::ÜzvAl || next == Op::ÜzvQoy) in.z = kSlotMemberCode;
            if (next == Op::YuvaQoy) in.z = kSlotCopyCode;
        }
        if (in.op == Op::İkili && next == Op::Qaytar) in.z = kReturnBinaryCode;
        if (in.op == Op::Sabit && next == Op::İkiliY) in.z = kConstantBinaryCode;
    }
}

std::optional<Yer> statement_span_at(const CompiledCode& code, uint32_t pc) noexcept {
    // Ranges nest: the last one that starts at or before `pc` and holds
    // it is the innermost.
    std::optional<Yer> found;
    for (const StatementRange& range : code.statement_ranges) {
        if (range.start > pc) break;
        if (pc < range.end) found = range.span;
    }
    return found;
}

StackEffect stack_effect(const Instruction& in) noexcept {
    const auto n = static_cast<int32_t>(in.a);
    switch (in.op) {
        case Op::Sabit:
        case Op::Tam:
        case Op::Boş:
        case Op::Məntiq:
        case Op::YuvaAl:
        case Op::AdAl:
        case Op::İkiliYT:
        case Op::İkiliYY:
        case Op::Lambda:
        case Op::StandartDəyər:
        case Op::TipDəyəri:
        case Op::Ötürİfadə:
        case Op::İterNövbəti:
        case Op::İterİndeks:
        case Op::LüğətYeni:
        case Op::QurmaSon:
        case Op::XətaObyekti:
        case Op::SiyahıYeni:
        case Op::DəstYeni:
        case Op::ArqYeni:  // the list lives beside the stack; nothing moves
            return {0, in.op == Op::ArqYeni ? 0 : 1};
        case Op::Dup:
            return {1, 2};
        case Op::At:
        case Op::YuvaQoy:
        case Op::YuvaElan:
        case Op::YuvaElanSabit:
        case Op::YuvaElanK:
        case Op::AdQoy:
        case Op::AdElan:
        case Op::AdElanSabit:
        case Op::YanlışsaAtla:
        case Op::ŞərtAtla:
        case Op::DoğrusaAtla:
        case Op::BoşDeyilsəAtla:
        case Op::BoşsaAtla:
        case Op::SiqnalQaytar:
        case Op::Qaytar:
        case Op::AtXəta:
        case Op::ArqMövqe:
        case Op::ArqAdlı:
        case Op::ArqYay:
        case Op::İkiliTQ:
        case Op::İkiliYQ:
        case Op::ŞərtT:
        case Op::ŞərtS:
        case Op::İterAç:
        case Op::QurmaƏlavə:
        case Op::SiyahıƏlavə:
        case Op::SiyahıYay:
        case Op::LüğətYay:
        case Op::DəstƏlavə:
        case Op::XassəQoy:
            return {1, 0};
        case Op::İkili:
        case Op::İkiliDigər:
        case Op::Üzvlük:
        case Op::Boru:
        case Op::ÜstQur:
            return {2, 1};
        case Op::İkiliQ:
        case Op::MüqAtla:
        case Op::QurmaLüğət:
        case Op::ÜzvQoy:
        case Op::LüğətQoy:
            return {2, 0};
        case Op::İndeksAl:
            return {2, 1};
        case Op::İndeksQoy:
            return {3, 0};
        case Op::Dilim:
            return {1 + in.x + in.y, 1};
        case Op::Diapazon:
            return {2 + in.x, 1};
        case Op::DiapazonAddım:
            return {2, 1};
        case Op::Dağıt:
            return {1, n};
        case Op::Paketlə:
            return {static_cast<int32_t>(in.b), n};
        case Op::Çağır:
            return {n + 1, 1};
        case Op::ÇağırArq:
            return {1, 1};
        case Op::Siyahı:
        case Op::Kortej:
        case Op::Birləşdir:
            return {n, 1};
        case Op::İddia:
            return {in.x ? 1 : 0, 0};
        case Op::ParamAl:
        case Op::ParamAdlı:
        case Op::ParamVariadic:
        case Op::ParamAdlıVariadic:
            return {0, 1};
        case Op::MetodAl:
            return {1, 3};
        case Op::MetodÇağır:
            return {static_cast<int32_t>(in.b) + 3, 1};
        case Op::MetodÇağırArq:
            return {3, 1};
        default:
            // Value to value, or nothing moved.
            return {0, 0};
    }
}

}  // namespace sirav
