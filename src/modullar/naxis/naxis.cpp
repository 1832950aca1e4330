// Compiling patterns and walking their matches on PCRE2.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <memory>

#include "api/icra.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/naxis/naxis.h"

namespace sirav {

namespace {

// PCRE2_UTF and PCRE2_UCP make the engine step by characters and apply Unicode properties to
// classes such as \w and \d. PCRE2_DOLLAR_ENDONLY keeps $ from matching before a final line feed
// when the m flag is off.
constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY |
                                     // \C could split a character and leave broken
                                     // UTF-8 in a result text.
                                     PCRE2_NEVER_BACKSLASH_C;
// Caps the engine's backtracking for one match. A match that exceeds it ends with a negative code,
// which PatternMatcher::next turns into a runtime error, so a runaway pattern fails instead of
// running on.
constexpr uint32_t kMatchLimit = 1'000'000;
// KiB of heap one match may use for its backtracking frames.
constexpr uint32_t kHeapLimitKib = 128 * 1024;
// Subjects from this many bytes on are matched by machine code.
constexpr size_t kJitSubjectBytes = 16 * 1024;
// The JIT stack starts at 32 KiB and may grow to 8 MiB. A match that needs more ends with
// PCRE2_ERROR_JIT_STACKLIMIT and is repeated by the interpreter in PatternMatcher::next.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 8 * 1024 * 1024;

// Patterns up to this many bytes are kept in the cache.
constexpr size_t kCacheablePatternBytes = 256;
constexpr size_t kCacheSize = 16;

// A negative length means the library has no text for the code or the text does not fit the
// buffer; the bare number is reported then.
std::string engine_message(int code) {
    std::array<PCRE2_UCHAR, 256> buffer{};
    int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
    if (length < 0) return "naməlum xəta " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer.data()), size_t(length));
}

// Built once on first use and only read afterwards, so all compilations share it. Fixing the
// newline to LF keeps the dot, ^ and $ independent of the default the library was built with.
pcre2_compile_context* compile_context() {
    static pcre2_compile_context* context = [] {
        pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(c, PCRE2_NEWLINE_LF);
        return c;
    }();
    return context;
}

// The match limits and the JIT stack of this thread.
struct MatchSetup {
    MatchSetup() {
        context = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context, kMatchLimit);
        pcre2_set_heap_limit(context, kHeapLimitKib);
        jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
        // Without a stack of its own the context keeps the engine's default JIT stack, so a failed
        // allocation here does not stop matching.
        if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    }
    ~MatchSetup() {
        pcre2_jit_stack_free(jit_stack);
        pcre2_match_context_free(context);
    }
    pcre2_match_context* context;
    pcre2_jit_stack* jit_stack;
};

// One setup per thread, because two matches running at the same time must not share a JIT stack.
pcre2_match_context* match_context() {
    thread_local MatchSetup setup;
    return setup.context;
}

// Every "\Z" whose backslash is not itself escaped, outside \Q…\E, becomes
// "\z": the end of the text, not the end before a final line feed.
std::string rewrite_end_anchors(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    bool quoted = false;
    size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c != '\\' || i + 1 == pattern.size()) {
            out += c;
            ++i;
            continue;
        }
        char next = pattern[i + 1];
        if (quoted) {
            if (next == 'E') quoted = false;
        } else if (next == 'Q') {
            quoted = true;
        } else if (next == 'Z') {
            next = 'z';
        }
        out += c;
        out += next;
        // Stepping over both characters keeps escape pairs together. Outside a quotation, two
        // backslashes followed by Z are read as an escaped backslash and a plain letter Z, which
        // stays as it is.
        i += 2;
    }
    return out;
}

// Builds the final source text, which is also the cache key. Flags are taken in the fixed order i,
// m, s, x, so "si" and "is" give the same text; repeated letters count once and other letters are
// ignored. The pattern a\Z with the flags "si" becomes (?is)a\z.
std::string flagged_pattern(std::string_view pattern, std::string_view flags) {
    std::string prefix;
    for (char letter : {'i', 'm', 's', 'x'})
        if (flags.find(letter) != std::string_view::npos) prefix += letter;
    std::string body = rewrite_end_anchors(pattern);
    if (prefix.empty()) return body;
    return "(?" + prefix + ")" + body;
}

Result<Rc<CompiledPattern>> compile_final(const std::string& source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                     kCompileOptions, &error, &offset, compile_context());
    if (!code)
        return runtime_error_new("FormatXətası", "naxış səhvdir: " + engine_message(error),
                                 "SRV-R005");
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    // The new object takes over the compiled code and frees it in its destructor. The group count
    // is kept beside it as the upper bound for PatternMatcher::group.
    return make_rc<CompiledPattern>(code, groups);
}

// Recently compiled patterns of this thread, by their final source text.
struct PatternCache {
    std::array<std::pair<std::string, Rc<CompiledPattern>>, kCacheSize> slots;
    // The slot that the next new pattern overwrites. It moves round the array, so the oldest entry
    // goes first, however often it was used.
    size_t next = 0;
};

}  // namespace

// Tries machine code once per pattern: either flag makes later calls return at once. After a
// failure the pattern still matches through the interpreter.
void regex_prepare_jit(CompiledPattern& pattern) {
    if (pattern.jit_ready || pattern.jit_failed) return;
    if (pcre2_jit_compile(pattern.code, PCRE2_JIT_COMPLETE) == 0)
        pattern.jit_ready = true;
    else
        pattern.jit_failed = true;
}

pcre2_match_context* regex_match_context() {
    return match_context();
}

// Frees the machine code along with the pattern, if there is any.
CompiledPattern::~CompiledPattern() {
    pcre2_code_free(code);
}

// Returns a shared compiled pattern, from the cache when possible. The size limit applies to the
// final source, so a flag prefix counts too: with "(?i)" in front, a pattern of 252 bytes is the
// longest that is cached.
Result<Rc<CompiledPattern>> compile_pattern(std::string_view pattern, std::string_view flags) {
    std::string source = flagged_pattern(pattern, flags);
    if (source.size() > kCacheablePatternBytes) return compile_final(source);
    thread_local PatternCache cache;
    for (auto& [text, compiled] : cache.slots)
        if (compiled && text == source) return compiled;
    // A pattern that fails to compile returns here, before the cache is changed.
    Rc<CompiledPattern> compiled = TRY(compile_final(source));
    cache.slots[cache.next] = {std::move(source), compiled};
    cache.next = (cache.next + 1) % kCacheSize;
    return compiled;
}

Result<Rc<CompiledPattern>> compile_pattern_uncached(std::string_view pattern,
                                                     std::string_view flags) {
    return compile_final(flagged_pattern(pattern, flags));
}

Flow regex_runtime_error(int pcre2_error) {
    return runtime_error_new("FormatXətası", "naxış xətası: " + engine_message(pcre2_error),
                             "SRV-R005");
}

// The match data is sized from the pattern, so it has an offset pair for the whole match and for
// each group. Short subjects do not trigger machine code, but pcre2_match uses it for them as well
// once a long subject has prepared the pattern.
PatternMatcher::PatternMatcher(const CompiledPattern& pattern, std::string_view subject)
    : m_pattern(pattern),
      m_subject(subject),
      m_data(pcre2_match_data_create_from_pattern(pattern.code, nullptr)) {
    if (subject.size() >= kJitSubjectBytes)
        regex_prepare_jit(const_cast<CompiledPattern&>(pattern));
}

PatternMatcher::~PatternMatcher() {
    pcre2_match_data_free(m_data);
}

// Moves to the next match: true when there is one, false at the end, an error when the engine
// gives up. Both the end and an error set m_done, so later calls return false without searching.
Result<bool> PatternMatcher::next() {
    if (m_done) return false;
    // The engine checks the subject's UTF-8 on the first search only; repeating that for each
    // match would make a walk over a long text with many matches quadratic.
    uint32_t options = m_checked ? PCRE2_NO_UTF_CHECK : 0;
    if (m_after_empty) options |= PCRE2_NOTEMPTY_ATSTART;
    auto subject = reinterpret_cast<PCRE2_SPTR>(m_subject.data());
    int rc = pcre2_match(m_pattern.code, subject, m_subject.size(), m_offset, options, m_data,
                         match_context());
    // Machine code has its own, smaller stack: the interpreter takes over.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = pcre2_match(m_pattern.code, subject, m_subject.size(), m_offset,
                         options | PCRE2_NO_JIT, m_data, match_context());
    m_checked = true;
    if (rc == PCRE2_ERROR_NOMATCH) {
        m_done = true;
        return false;
    }
    // Zero would mean too few offset pairs, which cannot happen with match data made from the
    // pattern, so only negative codes need handling.
    if (rc < 0) {
        m_done = true;
        return regex_runtime_error(rc);
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_data);
    m_start = ovector[0];
    m_end = ovector[1];
    // A \K inside a lookahead can report a start beyond the end. Such a match is treated as empty,
    // so that end minus start cannot wrap round.
    if (m_end < m_start) m_start = m_end;
    // After an empty match the next search begins at the same offset but refuses an empty match
    // there. For x* on "axb" the walk gives 0-0, 1-2, 2-2 and 3-3.
    m_after_empty = m_start == m_end;
    m_offset = m_end;
    return true;
}

// The byte range of a group in the current match, so it is meaningful only after next() has
// returned true. Index 0 is the whole match. A number beyond the pattern's groups and a group that
// took no part both give nothing: in (a)|(b) on "b", group 1 is unset.
std::optional<std::pair<size_t, size_t>> PatternMatcher::group(uint32_t index) const {
    if (index > m_pattern.group_count) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_data);
    PCRE2_SIZE start = ovector[2 * index];
    PCRE2_SIZE end = ovector[2 * index + 1];
    if (start == PCRE2_UNSET || end == PCRE2_UNSET) return std::nullopt;
    if (end < start) start = end;
    return std::pair<size_t, size_t>(start, end);
}

// Stops at the first match. An engine error is passed on as an error, not as false.
Result<bool> regex_search(const CompiledPattern& pattern, std::string_view text) {
    PatternMatcher matcher(pattern, text);
    return matcher.next();
}

namespace {

// The absent value stands only for a group that took no part; a group that matched nothing gives
// an empty text.
Value group_text(const PatternMatcher& matcher, uint32_t index, Value absent) {
    auto span = matcher.group(index);
    if (!span) return absent;
    return text_value_from_str(matcher.subject().substr(span->first, span->second - span->first));
}

}  // namespace

// The shape of an entry depends on the group count: the whole match without groups, the group's
// text with one, a tuple with several. ([a-z])([0-9])? on "a1 b" gives ("a", "1") and ("b", "").
// An error during the walk discards the entries gathered so far.
Flow regex_find_all(Interpreter& interp, const CompiledPattern& pattern, std::string_view text) {
    PatternMatcher matcher(pattern, text);
    std::vector<Value> entries;
    uint32_t groups = pattern.group_count;
    Value empty_text = text_value_from_str("");
    while (TRY(matcher.next())) {
        stop_if_signalled(interp);
        if (groups == 0) {
            entries.push_back(group_text(matcher, 0, empty_text));
        } else if (groups == 1) {
            entries.push_back(group_text(matcher, 1, empty_text));
        } else {
            std::vector<Value> items;
            items.reserve(groups);
            for (uint32_t g = 1; g <= groups; ++g)
                items.push_back(group_text(matcher, g, empty_text));
            entries.push_back(tuple_value_new(std::move(items)));
        }
    }
    return list_value_new(std::move(entries));
}

// Returns the text between matches, with the groups of each match placed after the piece before
// it: (,) on "a,b" gives "a", ",", "b". Unset groups become null here, unlike in regex_find_all.
Flow regex_split(Interpreter& interp, const CompiledPattern& pattern, std::string_view text) {
    PatternMatcher matcher(pattern, text);
    std::vector<Value> pieces;
    size_t cut = 0;
    bool any_cut = false;
    while (TRY(matcher.next())) {
        stop_if_signalled(interp);
        size_t start = matcher.match_start();
        size_t end = matcher.match_end();
        // An empty match at the very start would only give an empty first piece.
        if (start == end && start == 0 && !any_cut) continue;
        pieces.push_back(text_value_from_str(text.substr(cut, start - cut)));
        for (uint32_t g = 1; g <= pattern.group_count; ++g)
            pieces.push_back(group_text(matcher, g, Value::null()));
        cut = end;
        any_cut = true;
    }
    // The rest is added even when it is empty, so the list has at least one piece; a text without
    // a match comes back whole.
    pieces.push_back(text_value_from_str(text.substr(cut)));
    return list_value_new(std::move(pieces));
}

// Splits a replacement into literal and group pieces, so that regex_replace need not parse it for
// each match. The pattern is not known here, so group references are not checked; those that name
// no group later insert nothing.
ReplacementTemplate convert_replacement_template(std::string_view replacement) {
    ReplacementTemplate pieces;
    // Neighbouring literal text is joined into one piece, as ordinary characters arrive one at a
    // time.
    auto literal = [&](std::string_view text) {
        if (pieces.empty() || pieces.back().kind != ReplacementPiece::Literal)
            pieces.push_back({ReplacementPiece::Literal, {}, 0});
        pieces.back().text += text;
    };
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    while (i < replacement.size()) {
        char c = replacement[i];
        if (c != '\\' || i + 1 == replacement.size()) {
            literal(replacement.substr(i, 1));
            ++i;
            continue;
        }
        char next = replacement[i + 1];
        if (is_digit(next)) {
            uint32_t number = uint32_t(next - '0');
            i += 2;
            // At most two digits are read: \12 is group 12, while \123 is group 12 followed by the
            // literal 3. \0 is the whole match.
            if (i < replacement.size() && is_digit(replacement[i]))
                number = number * 10 + uint32_t(replacement[i++] - '0');
            pieces.push_back({ReplacementPiece::GroupNumber, {}, number});
            continue;
        }
        if (next == 'g' && i + 2 < replacement.size() && replacement[i + 2] == '<') {
            size_t close = replacement.find('>', i + 3);
            // Without a closing > the sequence is no reference and falls through to the switch,
            // which keeps it as plain text.
            if (close != std::string_view::npos) {
                pieces.push_back({ReplacementPiece::GroupName,
                                  std::string(replacement.substr(i + 3, close - i - 3)), 0});
                i = close + 1;
                continue;
            }
        }
        switch (next) {
            case '\\':
                literal("\\");
                i += 2;
                continue;
            case 'n':
                literal("\n");
                i += 2;
                continue;
            case 'r':
                literal("\r");
                i += 2;
                continue;
            case 't':
                literal("\t");
                i += 2;
                continue;
            default:
                // An unknown escape keeps its backslash. Only that one character is consumed; the
                // next pass copies the one after it.
                literal("\\");
                ++i;
                continue;
        }
    }
    return pieces;
}

namespace {

// The groups a name may mean, in order: all the groups of that name (with
// (?J) there may be several), the group of a decimal number, or none.
std::vector<uint32_t> groups_of_name(const CompiledPattern& pattern, const std::string& name) {
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        // Nine digits fit in 32 bits; a longer number could overflow and is treated as no group.
        if (name.size() > 9) return {};
        return {uint32_t(std::stoul(name))};
    }
    PCRE2_SPTR first = nullptr;
    PCRE2_SPTR last = nullptr;
    int entry_size = pcre2_substring_nametable_scan(
        pattern.code, reinterpret_cast<PCRE2_SPTR>(name.c_str()), &first, &last);
    std::vector<uint32_t> numbers;
    if (entry_size <= 0) return numbers;
    // The scan gives the first and last table entries of the name, both inclusive. Each entry
    // begins with the group number in two bytes, high byte first: 1 and 4 mean group 260.
    for (PCRE2_SPTR entry = first; entry <= last; entry += entry_size)
        numbers.push_back(uint32_t(entry[0]) << 8 | entry[1]);
    return numbers;
}

}  // namespace

// Copies the text between matches and puts the expanded template in place of each match. For [0-9]
// on "a1b" with the template <\0>, it appends "a", "<", "1", ">" and finally "b".
Result<std::string> regex_replace(Interpreter& interp, const CompiledPattern& pattern,
                                  std::string_view text, const ReplacementTemplate& replacement) {
    // Runs parallel to the template: slot i holds the candidate groups of piece i and stays empty
    // for other kinds. Names are resolved once here, not at each match.
    std::vector<std::vector<uint32_t>> named(replacement.size());
    for (size_t i = 0; i < replacement.size(); ++i)
        if (replacement[i].kind == ReplacementPiece::GroupName)
            named[i] = groups_of_name(pattern, replacement[i].text);

    PatternMatcher matcher(pattern, text);
    std::string out;
    size_t cut = 0;
    // Every piece is checked against the text limit before it is added: a
    // replacement that multiplies the text stops there.
    bool fits = true;
    auto append = [&](std::string_view piece) {
        // Once a piece does not fit, fits stays false. Later, shorter pieces are then not added
        // after a gap, and the loop stops before searching again.
        fits = fits && text_fits(out.size(), piece.size());
        if (fits) out += piece;
    };
    auto append_group = [&](uint32_t index) {
        if (auto span = matcher.group(index))
            append(text.substr(span->first, span->second - span->first));
    };
    while (fits && TRY(matcher.next())) {
        stop_if_signalled(interp);
        append(text.substr(cut, matcher.match_start() - cut));
        for (size_t i = 0; i < replacement.size(); ++i) {
            const ReplacementPiece& piece = replacement[i];
            if (piece.kind == ReplacementPiece::Literal) {
                append(piece.text);
            } else if (piece.kind == ReplacementPiece::GroupNumber) {
                append_group(piece.number);
            } else {
                for (uint32_t number : named[i]) {
                    // The first candidate that took part in the match is used, even if it matched
                    // an empty text. If none did, the piece adds nothing.
                    if (matcher.group(number)) {
                        append_group(number);
                        break;
                    }
                }
            }
        }
        cut = matcher.match_end();
    }
    append(text.substr(cut));
    // Checked after the tail is appended, since the tail too can exceed the limit.
    if (!fits) return text_too_large();
    return out;
}

}  // namespace sirav
