// Regular expressions on PCRE2: the compile step (`compile_pattern`, which
// `naxış` and `test.uyğun` share), the matcher that walks the matches of
// one call, and the three list-building operations of `naxış`
// (`regex_find_all`, `regex_split`, `regex_replace`) with the replacement
// templates (`convert_replacement_template`).
//
// Patterns compile in UTF mode with Unicode classes; `$` means the very end
// of the text unless (?m) is given, and only a line feed ends a line. A
// match may take at most 1,000,000 steps and a bounded heap, so no pattern
// hangs the run or exhausts memory; going over is a language error, never
// a wrong answer. Only long subjects are matched by the JIT compiler: on a
// short one compiling machine code costs more than it saves.
//
// Nothing here keeps script-visible state between calls: the only things
// kept are the fixed match limits and a small cache of compiled patterns,
// which gives every call the same answer as a fresh compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/yerli.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

namespace sirav {

// A compiled pattern, immutable once made and shared by reference count;
// the value of `naxış.qur` (`Value::RegexPattern`).
struct CompiledPattern : RegexPatternRecord {
    CompiledPattern(pcre2_real_code_8* code, uint32_t groups) : code(code), group_count(groups) {}
    ~CompiledPattern() override;
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    pcre2_real_code_8* code;
    uint32_t group_count;  // capture groups, not counting the whole match
    // Set once machine code has been made for the pattern.
    bool jit_ready = false;
    bool jit_failed = false;
};

// The pattern with the flag letters i, m, s and x of `flags` in front as
// "(?…)" and every "\Z" that is not itself escaped (nor inside \Q…\E)
// turned into "\z". A pattern that does not compile: `FormatXətası`
// "naxış səhvdir: {}" (SRV-R005) with PCRE2's description.
Result<Rc<CompiledPattern>> compile_pattern(std::string_view pattern, std::string_view flags);
// The same, always freshly compiled: the value `naxış.qur` gives is a new
// pattern on every call.
Result<Rc<CompiledPattern>> compile_pattern_uncached(std::string_view pattern,
                                                     std::string_view flags);

// Machine code for a pattern that will be matched often (the route table
// compiles its patterns once); a pattern the JIT refuses stays interpreted.
void regex_prepare_jit(CompiledPattern& pattern);
// The match limits of this thread, for callers that drive PCRE2 directly.
pcre2_real_match_context_8* regex_match_context();

// `FormatXətası` "naxış xətası: {}" (SRV-R005) for a PCRE2 match failure.
Flow regex_runtime_error(int pcre2_error);

// The successive non-overlapping matches of one pattern over one text, left
// to right; after an empty match the next may not be empty at the same
// place. Holds the match data for the whole walk.
class PatternMatcher {
public:
    PatternMatcher(const CompiledPattern& pattern, std::string_view subject);
    ~PatternMatcher();
    PatternMatcher(const PatternMatcher&) = delete;
    PatternMatcher& operator=(const PatternMatcher&) = delete;

    // The next match: true, false when there is none left, or the engine's
    // failure (`regex_runtime_error`).
    Result<bool> next();

    // Byte offsets of group `index` (0: the whole match) of the last match;
    // none when the group took no part or does not exist.
    std::optional<std::pair<size_t, size_t>> group(uint32_t index) const;
    size_t match_start() const { return m_start; }
    size_t match_end() const { return m_end; }
    std::string_view subject() const { return m_subject; }
    const CompiledPattern& pattern() const { return m_pattern; }

private:
    const CompiledPattern& m_pattern;
    std::string_view m_subject;
    pcre2_real_match_data_8* m_data;
    size_t m_offset = 0;  // where the next search starts
    size_t m_start = 0;
    size_t m_end = 0;
    bool m_after_empty = false;
    bool m_checked = false;  // the subject's UTF-8 has been checked once
    bool m_done = false;
};

// Whether the pattern matches anywhere in the text.
Result<bool> regex_search(const CompiledPattern& pattern, std::string_view text);

// The three that walk every match of a long text run for seconds: a stop
// signal ends the run between two matches.

// The list of `naxış.hamısınıTap`: per match the whole match (no groups),
// group 1 (one group) or a tuple of groups 1..n (more); a group that took
// no part gives the empty text.
Flow regex_find_all(Interpreter& interp, const CompiledPattern& pattern, std::string_view text);

// The list of `naxış.böl`: the pieces between the matches, each followed by
// the texts of the match's groups (`boş` for a group that took no part).
Flow regex_split(Interpreter& interp, const CompiledPattern& pattern, std::string_view text);

// One piece of a replacement: literal text, or a group by number or name.
struct ReplacementPiece {
    enum Kind : uint8_t { Literal, GroupNumber, GroupName };
    Kind kind;
    std::string text;  // the literal, or the group's name
    uint32_t number = 0;
};
using ReplacementTemplate = std::vector<ReplacementPiece>;

// The replacement text read once: "\1" and "\12" (at most two digits),
// "\g<name>" (a name or number up to the first ">"), "\\" one backslash,
// "\n", "\r" and "\t"; any other backslash stays itself. Never fails.
ReplacementTemplate convert_replacement_template(std::string_view replacement);

// The text with every match replaced by the template; a group that names
// none of the pattern's groups, or took no part, inserts nothing. A result
// that would pass the text limit fails as it grows (`DaşmaXətası`).
Result<std::string> regex_replace(Interpreter& interp, const CompiledPattern& pattern,
                                  std::string_view text, const ReplacementTemplate& replacement);

Value build_naxis_module(Interpreter& interp);

}  // namespace sirav
