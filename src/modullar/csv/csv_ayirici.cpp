// The delimiter guess of `ayırıcı: "avto"`: first from the characters that
// stand beside quoted fields, then from how evenly each candidate occurs
// on the lines of the sample. Only ",", ";", TAB and "|" are ever chosen.
#include <array>
#include <optional>

#include "modullar/csv/csv.h"
#include "ortaq/unikod.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// The sample is rebuilt as code points with LF as its only line break, and both guessing passes
// rely on that form. The quoted-field pass runs first; the frequency pass is asked only when the
// first gives no answer, and a comma stands in when neither does. Both passes look at a wider set
// of characters but let only the four accepted delimiters through as a result.
constexpr size_t kSampleLines = 20;

bool is_line_break(char32_t c) noexcept {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
           c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_counted(char32_t c) noexcept {
    return c == ',' || c == ';' || c == '\t' || c == '|';
}

bool is_quote(char32_t c) noexcept {
    return c == '"' || c == '\'';
}

bool is_word(char32_t c) {
    return c == '_' || unicode_is_alphabetic(c) || unicode_is_number(c);
}

// Wider than `is_counted` on purpose of matching: a blank or a colon beside a quoted field makes a
// rule match, though it is never returned as the delimiter.
bool is_candidate(char32_t c) {
    return c != '\n' && !is_quote(c) && !is_word(c);
}

// Four shapes are tried: a quoted run between two equal delimiters, one at a line start before a
// delimiter, one after a delimiter at a line end, and one alone on its line. The object keeps only
// a reference, so the sample must outlive it.
class QuotedGuess {
public:
    explicit QuotedGuess(const std::u32string& sample) : s(sample) {}

    // The delimiter the first productive rule points at most often.
    std::optional<char32_t> guess() const {
        // The first rule that matches anywhere decides; later, looser rules are then not tried.
        for (int rule = 1; rule <= 4; ++rule) {
            bool matched = false;
            std::vector<std::pair<char32_t, size_t>> counts;
            size_t i = 0;
            while (i < s.size()) {
                std::optional<Match> match = attempt(rule, i);
                if (!match) {
                    ++i;
                    continue;
                }
                matched = true;
                if (match->delimiter && is_counted(*match->delimiter)) {
                    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) {
                        return entry.first == *match->delimiter;
                    });
                    if (found == counts.end())
                        counts.push_back({*match->delimiter, 1});
                    else
                        ++found->second;
                }
                // Matches do not overlap. In `,"a","b",` rule 1 consumes the second comma with the
                // first match, so "b" has no delimiter before it and the comma is counted once.
                i = match->next;
            }
            if (!matched) continue;
            // The rule matched, but only with characters that are not accepted or with no
            // delimiter at all. The later rules are skipped and the frequency pass takes over.
            if (counts.empty()) return std::nullopt;
            auto best = counts.begin();
            for (auto it = counts.begin(); it != counts.end(); ++it)
                if (it->second > best->second) best = it;
            return best->first;
        }
        return std::nullopt;
    }

private:
    struct Match {
        // Empty for rule 4, which shows that quoting is in use but names no delimiter.
        std::optional<char32_t> delimiter;
        size_t next;
    };

    // The closing quote of the run that the quote at `open` starts.
    std::optional<size_t> close_of(size_t open) const {
        char32_t q = s[open];
        for (size_t j = open + 1; j < s.size(); ++j) {
            if (s[j] != q) continue;
            // A doubled quote is an escaped one, and both are stepped over. In `"a""b"` the quotes
            // at 2 and 3 are skipped and index 5 closes the run. Line breaks do not stop the
            // search, so a run may span lines.
            if (j + 1 < s.size() && s[j + 1] == q) {
                ++j;
                continue;
            }
            return j;
        }
        return std::nullopt;
    }

    bool at_line_start(size_t i) const { return i == 0 || s[i - 1] == '\n'; }
    bool ends_line(size_t i) const { return i >= s.size() || s[i] == '\n'; }

    std::optional<Match> attempt(int rule, size_t i) const {
        if (rule == 1 || rule == 3) {
            char32_t d = s[i];
            if (!is_candidate(d)) return std::nullopt;
            size_t k = i + 1;
            // One blank between the delimiter and the opening quote is tolerated.
            if (k < s.size() && s[k] == ' ') ++k;
            if (k >= s.size() || !is_quote(s[k])) return std::nullopt;
            std::optional<size_t> close = close_of(k);
            if (!close) return std::nullopt;
            if (rule == 1) {
                if (*close + 1 >= s.size() || s[*close + 1] != d) return std::nullopt;
                // Resumes after the closing delimiter, whereas rule 3 below stops on the line
                // break itself.
                return Match{d, *close + 2};
            }
            if (!ends_line(*close + 1)) return std::nullopt;
            return Match{d, *close + 1};
        }
        if (!at_line_start(i) || !is_quote(s[i])) return std::nullopt;
        std::optional<size_t> close = close_of(i);
        if (!close) return std::nullopt;
        if (rule == 2) {
            size_t after = *close + 1;
            if (after >= s.size() || !is_candidate(s[after])) return std::nullopt;
            size_t next = after + 1;
            if (next < s.size() && s[next] == ' ') ++next;
            return Match{s[after], next};
        }
        if (!ends_line(*close + 1)) return std::nullopt;
        return Match{std::nullopt, *close + 1};
    }

    const std::u32string& s;
};

// The character that occurs equally often on the most lines, chunk by
// chunk of up to ten lines.
std::optional<char32_t> frequency_guess(const std::u32string& sample) {
    std::vector<std::u32string_view> lines;
    size_t start = 0;
    while (start <= sample.size()) {
        size_t end = sample.find('\n', start);
        if (end == std::u32string::npos) end = sample.size();
        // Empty lines are left out; as lines with zero occurrences they would count against every
        // candidate.
        if (end > start) lines.push_back(std::u32string_view(sample).substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty()) return std::nullopt;

    // Only codes 0 to 126 are tallied, which covers the four accepted delimiters.
    constexpr size_t kCodes = 127;
    // Never zero, because `lines` is not empty here; a zero step would keep the chunk loop from
    // advancing.
    size_t chunk = std::min<size_t>(10, lines.size());
    // For each code, `tables` maps an occurrence count to the number of lines having it and keeps
    // growing over the chunks. `modes` holds the commonest count and its score: the lines with
    // that count minus the lines with another.
    std::array<std::vector<std::pair<size_t, size_t>>, kCodes> tables;
    std::array<std::optional<std::pair<size_t, long>>, kCodes> modes;
    std::vector<char32_t> found;
    size_t iteration = 1;
    for (size_t first = 0; first < lines.size(); first += chunk, ++iteration) {
        size_t last = std::min(first + chunk, lines.size());
        for (size_t l = first; l < last; ++l) {
            std::array<size_t, kCodes> counts{};
            for (char32_t c : lines[l])
                if (c < kCodes) ++counts[c];
            // Zero counts are recorded too, so a line lacking the character lowers its score.
            for (size_t code = 0; code < kCodes; ++code) {
                auto& table = tables[code];
                auto pair = std::find_if(table.begin(), table.end(),
                                         [&](const auto& p) { return p.first == counts[code]; });
                if (pair == table.end())
                    table.push_back({counts[code], 1});
                else
                    ++pair->second;
            }
        }
        for (size_t code = 0; code < kCodes; ++code) {
            const auto& table = tables[code];
            if (table.empty()) continue;
            if (table.size() == 1) {
                // One entry means the same count on every line so far; if that count is zero the
                // character never occurred and gets no mode.
                if (table[0].first != 0) modes[code] = {table[0].first, long(table[0].second)};
                continue;
            }
            auto best = table.begin();
            long others = 0;
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it->second > best->second) best = it;
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it != best) others += long(it->second);
            // Two occurrences on 9 lines and three on 1 line give the mode 2 with the score 9 - 1
            // = 8.
            modes[code] = {best->first, long(best->second) - others};
        }
        if (found.empty()) {
            // The number of lines tallied so far, since the tables cover the earlier chunks as
            // well.
            double total = double(std::min(iteration * chunk, lines.size()));
            double consistency = 1.0;
            // The demand starts at full agreement and is eased in steps of 0.01 towards 0.9 until
            // something qualifies. A score of 8 over 10 lines is 0.8 and stays out.
            while (found.empty() && consistency >= 0.9) {
                for (size_t code = 0; code < kCodes; ++code) {
                    const auto& mode = modes[code];
                    if (mode && mode->first > 0 && mode->second > 0 &&
                        double(mode->second) / total >= consistency && is_counted(code))
                        found.push_back(char32_t(code));
                }
                consistency -= 0.01;
            }
        }
        // A single candidate ends the search early. Several are kept as they are, since a filled
        // `found` is not recomputed, and the preference below settles it.
        if (found.size() == 1) return found[0];
    }
    if (found.empty()) return std::nullopt;
    // The order of this list breaks the tie, so "|" loses to any of these three.
    for (char32_t preferred : {U',', U'\t', U';'})
        if (std::find(found.begin(), found.end(), preferred) != found.end()) return preferred;
    return found[0];
}

}  // namespace

std::vector<std::u32string> split_text_lines(std::string_view text, size_t limit) {
    std::vector<std::u32string> lines;
    std::u32string line;
    size_t i = 0;
    // Stopping at the limit spares decoding the rest of a long document.
    while (i < text.size() && lines.size() < limit) {
        char32_t c = utf8::decode(text, i);
        if (!is_line_break(c)) {
            line += c;
            continue;
        }
        // CR LF is one break; without this step the LF would add an empty line.
        if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
        lines.push_back(std::exchange(line, {}));
    }
    // A last line without a break still counts, while a text ending in a break gets no extra empty
    // line.
    if (!line.empty() && lines.size() < limit) lines.push_back(std::move(line));
    return lines;
}

std::string sniff_csv_delimiter(std::string_view document) {
    std::u32string sample;
    std::vector<std::u32string> lines = split_text_lines(document, kSampleLines);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Whatever break ended a line in the document, the sample has LF, the only one the
        // guessing passes look for.
        if (i > 0) sample += U'\n';
        sample += lines[i];
    }
    std::optional<char32_t> guess = QuotedGuess(sample).guess();
    // For "a;b" and "1;2" there are no quotes, so this pass decides: ";" occurs once on both
    // lines, scores 2 of 2 and is chosen at once.
    if (!guess) guess = frequency_guess(sample);
    return guess ? utf8::encode(*guess) : std::string(",");
}

}  // namespace sirav
