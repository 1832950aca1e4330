// The operator layer of the expression parser: prefix operators, precedence
// climbing over the binary and word operators, ranges with their step, and
// the case-suffixed range «1-dən 10-a qədər».
#include <array>
#include <iterator>

#include "sintaksis/parser.h"

namespace sirav {

namespace {

// Decides what parse_expression asks of the right operand. Left demands a precedence one higher,
// so an equal operator ends the operand; Right accepts the same precedence again and so nests to
// the right.
enum class Assoc : uint8_t { Left, Right };

// One row of the operator table. `text` must equal the whole token text, so a two-word operator
// such as `və ya` matches only when the lexer delivers both words as a single token.
struct BinaryOperator {
    std::string_view text;
    int precedence;
    Assoc assoc;
};

// From loosest to tightest; no operator has precedence 15.
constexpr BinaryOperator BINARY_OPERATORS[] = {
    {"|>", 1, Assoc::Left},        {"??", 2, Assoc::Right},       {"||", 3, Assoc::Left},
    {"və ya", 3, Assoc::Left},     {"&&", 4, Assoc::Left},        {"və", 4, Assoc::Left},
    {"==", 5, Assoc::Left},        {"!=", 5, Assoc::Left},        {"<", 6, Assoc::Left},
    {">", 6, Assoc::Left},         {"<=", 6, Assoc::Left},        {">=", 6, Assoc::Left},
    {"<=>", 6, Assoc::Left},       {"tipidir", 6, Assoc::Left},   {"boşdur", 6, Assoc::Left},
    {"boş deyil", 6, Assoc::Left}, {"içindədir", 6, Assoc::Left}, {"..", 7, Assoc::Left},
    {"..<", 7, Assoc::Left},       {"|", 8, Assoc::Left},         {"^", 9, Assoc::Left},
    {"&", 10, Assoc::Left},        {"<<", 11, Assoc::Left},       {">>", 11, Assoc::Left},
    {">>>", 11, Assoc::Left},      {"+", 12, Assoc::Left},        {"-", 12, Assoc::Left},
    {"*", 13, Assoc::Left},        {"/", 13, Assoc::Left},        {"%", 13, Assoc::Left},
    {"~/", 13, Assoc::Left},       {"kimi", 14, Assoc::Left},     {"kimi?", 14, Assoc::Left},
    {"**", 16, Assoc::Right},
};

// Level of the suffixed range. It has to stay equal to the precedence of the `..` and `..<` rows,
// and the literal 8 used for range ends and steps is one above it.
constexpr int RANGE_PRECEDENCE = 7;

// Looked up after every operand, so a hash probe instead of a scan. The
// table is built at compile time: a start-up that parses one expression pays
// nothing to build it. Open addressing, at most a quarter full.
constexpr size_t OPERATOR_SLOTS = 256;
// Marks a free slot. Real entries are row indexes into BINARY_OPERATORS, so no index may ever
// reach this value.
constexpr uint8_t NO_OPERATOR = 0xFF;

// FNV-1a: cheap for texts of a few bytes and usable at compile time.
constexpr size_t operator_slot(std::string_view s) noexcept {
    // Unsigned 32-bit arithmetic is required here: the multiplication is meant to wrap, which
    // would be an error for a signed type in a constant expression.
    uint32_t h = 2166136261u;
    // The bytes are hashed as unsigned char because the Azerbaijani letters encode to bytes above
    // 0x7F, which would sign-extend where char is signed and change the hash between platforms.
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h % OPERATOR_SLOTS;
}

// Maps a hash slot to a row index. Rows are inserted in table order with linear probing, and
// binary_operator_table repeats the same walk, so the hash, the step and the wrap-around must
// agree in both places.
constexpr auto OPERATOR_TABLE = [] {
    std::array<uint8_t, OPERATOR_SLOTS> slots{};
    slots.fill(NO_OPERATOR);
    for (size_t n = 0; n < std::size(BINARY_OPERATORS); ++n) {
        size_t i = operator_slot(BINARY_OPERATORS[n].text);
        while (slots[i] != NO_OPERATOR)
            i = (i + 1) % OPERATOR_SLOTS;
        slots[i] = static_cast<uint8_t>(n);
    }
    return slots;
}();
// The 34 rows need 136 of the 256 permitted by this check. It also keeps free slots in the table,
// without which the probe for an unknown text would never end, and keeps row indexes far below
// NO_OPERATOR.
static_assert(std::size(BINARY_OPERATORS) * 4 <= OPERATOR_SLOTS);

// Gives a pointer into the static table, or null when the token is no binary operator. The kind
// test comes first, so a string or name token that happens to spell an operator is not mistaken
// for one.
const BinaryOperator* binary_operator_table(const Token& t) {
    if (t.kind != TokenKind::OP && t.kind != TokenKind::ACAR) return nullptr;
    for (size_t i = operator_slot(t.text);; i = (i + 1) % OPERATOR_SLOTS) {
        uint8_t n = OPERATOR_TABLE[i];
        // Nothing is ever removed from the table, so a free slot proves the text is absent:
        // insertion would have used this slot at the latest.
        if (n == NO_OPERATOR) return nullptr;
        if (BINARY_OPERATORS[n].text == t.text) return &BINARY_OPERATORS[n];
    }
}

const std::initializer_list<std::string_view> FROM_SUFFIXES = {"dan",  "dən", "ndan",
                                                               "ndən", "den", "nden"};
const std::initializer_list<std::string_view> TO_SUFFIXES = {"a",  "ə", "ya", "yə", "na",
                                                             "nə", "e", "ye", "ne"};

// True when no character lies between the two tokens. A token at 4 with length 2 touches one that
// starts at 6. Only offsets are compared, not the sources they belong to.
bool touches(const Token& a, const Token& b) {
    return a.yer.başlanğıc + a.yer.uzunluq == b.yer.başlanğıc;
}

// Whether the current token starts "-" + suffix, written without blanks
// right after the previous token.
bool is_minus_suffix(const Parser& p, std::initializer_list<std::string_view> suffixes) {
    // The position test protects the read of the previous token at the end of the function.
    if (!p.is_punct("-") || p.pos == 0) return false;
    const Token& suffix = p.peek(1);
    // A suffix can be lexed as a plain name or as a keyword, so both kinds are accepted and the
    // text decides.
    if (suffix.kind != TokenKind::AD && suffix.kind != TokenKind::ACAR) return false;
    bool listed = false;
    for (std::string_view s : suffixes) {
        if (s == suffix.text) listed = true;
    }
    if (!listed) return false;
    const Token& minus = p.peek();
    // Both gaps must be closed. `1-dən` is a suffix, while `1 -dən` and `1- dən` remain a
    // subtraction of something named `dən`.
    return touches(p.tokens[p.pos - 1], minus) && touches(minus, suffix);
}

// Expects the cursor on the "-" that is_minus_suffix has just confirmed, with `start` already
// parsed. In `1-dən 10-a qədər` it skips `-dən`, reads 10 as the end, then consumes `-a` and
// `qədər`.
ExprRef parse_suffix_range(Parser& p, ExprRef start) {
    Yer yer = p.advance().yer;  // "-"
    p.advance();                // the from-suffix
    // Level 8 keeps another range out of the end but lets arithmetic in. For `1-dən n+1-ə qədər`
    // the end is n+1, because parse_expression stops at a to-suffix that is followed by `qədər`.
    ExprRef end = parse_expression(p, 8);
    if (!end) return ExprRef();
    if (!is_minus_suffix(p, TO_SUFFIXES)) {
        p.parser_error("SRV-P038", "Diapazonun sonu gözlənilirdi",
                       "`A-dən B-ə qədər` formasında `B-ə` yazılmalıdır",
                       {"məs.: `1-dən 10-a qədər`"});
        return ExprRef();
    }
    p.advance();
    p.advance();
    if (!p.expect_onda("qədər")) return ExprRef();
    auto range = make_expr<Expression::Diapazon>(yer);
    range->başlanğıc = std::move(start);
    range->son = std::move(end);
    ExprRef result = range;
    // The parser keeps a reference to the same node that is returned. The `..` branch of
    // parse_expression builds the same node type without setting this, so the field tells the two
    // spellings apart.
    p.last_suffix_range = result;
    return result;
}

ExprRef parse_new(Parser& p) {
    Yer yer = p.advance().yer;  // "yeni"
    std::optional<TypeAnnotation> type = parse_type(p);
    if (!type) return ExprRef();
    auto e = make_expr<Expression::Yeni>(yer);
    e->tip = std::move(*type);
    // A dot is taken as a constructor name only if a name follows it. Otherwise it stays unread
    // for parse_postfix, as do further member accesses.
    if (p.is_punct(".") && p.peek_kind_at(1) == TokenKind::AD) {
        p.advance();
        e->qurucu = p.name_text(p.advance().text);
    }
    if (p.is_punct("(")) {
        auto args = parse_call_arguments(p);
        if (!args) return ExprRef();
        e->arqumentlər = std::move(*args);
    }
    // Lets calls, members and the like follow the new object directly, without parentheses around
    // it.
    return parse_postfix(p, std::move(e));
}

// The node's position is that of the operator, not of the left operand. The operator is stored
// both as text and as a code.
ExprRef make_binary(Parser& p, Yer yer, ExprRef left, std::string_view op, ExprRef right) {
    auto e = make_expr<Expression::İkili>(yer);
    e->sol = std::move(left);
    e->op = p.name_text(op);
    e->op_code = binary_operator_code(op);
    e->sağ = std::move(right);
    return e;
}

}  // namespace

// Reads one operand: prefix operators, or a primary with its postfix parts and an optional `**`.
// An empty reference means failure.
ExprRef parse_unary(Parser& p) {
    NestingGuard guard(p);
    if (!guard.ok()) return ExprRef();
    const Token& t = p.peek();
    if (t.kind == TokenKind::OP &&
        (t.text == "-" || t.text == "+" || t.text == "!" || t.text == "~")) {
        Yer yer = t.yer;
        TextRef op = p.name_text(t.text);
        p.advance();
        // The recursion allows stacked prefixes and also takes in `**`, so `-2 ** 2` becomes -(2
        // ** 2).
        ExprRef operand = parse_unary(p);
        if (!operand) return ExprRef();
        auto e = make_expr<Expression::Tək>(yer);
        e->op_code = unary_operator_code(op->view());
        e->op = std::move(op);
        e->operand = std::move(operand);
        return e;
    }
    if (t.is_keyword("deyil")) {
        Yer yer = p.advance().yer;
        // Level 5 makes `deyil` looser than comparison but tighter than `&&`: `deyil a == b`
        // negates the comparison, whereas `!a == b` negates only a.
        ExprRef operand = parse_expression(p, 5);
        if (!operand) return ExprRef();
        auto e = make_expr<Expression::Tək>(yer);
        e->op = p.name_text("deyil");
        e->op_code = Operator::Not;
        e->operand = std::move(operand);
        return e;
    }
    if (t.is_keyword("gözlə")) {
        Yer yer = p.advance().yer;
        // The operand is unary, so `gözlə a + b` waits for a alone and then adds b.
        ExprRef operand = parse_unary(p);
        if (!operand) return ExprRef();
        auto e = make_expr<Expression::Gözlə>(yer);
        e->ifadə = std::move(operand);
        return e;
    }
    if (t.is_keyword("yeni")) return parse_new(p);

    ExprRef primary = parse_primary(p);
    if (!primary) return ExprRef();
    ExprRef left = parse_postfix(p, std::move(primary));
    if (!left) return ExprRef();
    // The right side goes back through parse_unary, which permits `2 ** -1` and groups `2 ** 3 **
    // 2` as 2 ** (3 ** 2). A `yeni` expression has returned before this point, so its `**` is
    // handled by the table row in parse_expression.
    if (p.is_punct("**")) {
        Yer yer = p.advance().yer;
        ExprRef right = parse_unary(p);
        if (!right) return ExprRef();
        return make_binary(p, yer, std::move(left), "**", std::move(right));
    }
    return left;
}

bool parse_expression_into(Parser& p, std::vector<ExprRef>& out) {
    ExprRef e = parse_expression(p, 0);
    if (!e) return false;
    out.push_back(std::move(e));
    return true;
}

// Reads an operand, then keeps extending it while the next operator has at least `min_precedence`;
// 0 accepts them all. In `1 + 2 * 3` the call for the right side of `+` runs at 13 and takes `2 *
// 3`. In `a - b - c` that call refuses the second `-`, which gives (a - b) - c.
ExprRef parse_expression(Parser& p, int min_precedence) {
    NestingGuard guard(p);
    if (!guard.ok()) return ExprRef();
    ExprRef left = parse_unary(p);
    if (!left) return ExprRef();
    // Each operator of a chain deepens the tree by one level; the levels are
    // held until the chain is done so that a long chain is bounded as well.
    NestingChain chain(p);

    for (;;) {
        // Must come before the table lookup, which would read the same "-" as a subtraction.
        if (is_minus_suffix(p, FROM_SUFFIXES)) {
            // Hands the suffix back to a looser caller. In `n + 1-dən 9-a qədər` the operand call
            // returns 1, and the outer loop then uses n + 1 as the start.
            if (RANGE_PRECEDENCE < min_precedence) return left;
            if (!chain.enter()) return ExprRef();
            left = parse_suffix_range(p, std::move(left));
            if (!left) return ExprRef();
            continue;
        }
        // Ends the range's end operand. `x-a` without a following `qədər` is an ordinary
        // subtraction, hence the look two tokens ahead.
        if (is_minus_suffix(p, TO_SUFFIXES) && p.is_keyword_at(2, "qədər")) return left;

        const Token& t = p.peek();
        const BinaryOperator* op = binary_operator_table(t);
        if (!op || op->precedence < min_precedence) return left;
        if (!chain.enter()) return ExprRef();

        Yer yer = t.yer;
        std::string_view text = op->text;
        p.advance();
        int next = op->assoc == Assoc::Left ? op->precedence + 1 : op->precedence;

        if (text == "kimi" || text == "kimi?") {
            bool safe = text == "kimi?";
            // The safe cast may arrive as one `kimi?` token or as `kimi` and a separate `?`; both
            // set the same flag.
            if (!safe && p.is_punct("?")) {
                p.advance();
                safe = true;
            }
            std::optional<TypeAnnotation> type = parse_union_type(p);
            if (!type) return ExprRef();
            auto e = make_expr<Expression::Çevirmə>(yer);
            e->ifadə = std::move(left);
            e->tip = std::move(*type);
            e->təhlükəsiz = safe;
            left = e;
        } else if (text == "tipidir") {
            std::optional<TypeAnnotation> type = parse_union_type(p);
            if (!type) return ExprRef();
            auto e = make_expr<Expression::TipYoxlama>(yer);
            e->ifadə = std::move(left);
            e->tip = std::move(*type);
            left = e;
        } else if (text == "boşdur" || text == "boş deyil") {
            // These tests have no right operand, so the loop simply goes on with the new node as
            // its left side.
            auto e = make_expr<Expression::BoşYoxlama>(yer);
            e->ifadə = std::move(left);
            e->inkar = text == "boş deyil";
            left = e;
        } else if (text == "içindədir") {
            // `next` is 7 here, just low enough for a range: `x içindədir 1..5` tests membership
            // in the whole range.
            ExprRef right = parse_expression(p, next);
            if (!right) return ExprRef();
            auto e = make_expr<Expression::Üzvlük>(yer);
            e->element = std::move(left);
            e->kolleksiya = std::move(right);
            left = e;
        } else if (text == "|>") {
            ExprRef right = parse_expression(p, next);
            if (!right) return ExprRef();
            auto e = make_expr<Expression::Boru>(yer);
            e->dəyər = std::move(left);
            e->funksiya = std::move(right);
            left = e;
        } else if (text == ".." || text == "..<") {
            ExprRef end = parse_expression(p, 8);
            if (!end) return ExprRef();
            auto e = make_expr<Expression::Diapazon>(yer);
            // The step is optional and belongs to this spelling only; parse_suffix_range reads
            // none. It is parsed at level 8 like the end, so `1..10 addım n + 1` steps by n + 1.
            if (p.is_keyword("addım")) {
                p.advance();
                e->addım = parse_expression(p, 8);
                if (!e->addım) return ExprRef();
            }
            e->başlanğıc = std::move(left);
            e->son = std::move(end);
            e->xaric = text == "..<";
            left = e;
        } else {
            ExprRef right = parse_expression(p, next);
            if (!right) return ExprRef();
            left = make_binary(p, yer, std::move(left), text, std::move(right));
        }
    }
}

}  // namespace sirav
