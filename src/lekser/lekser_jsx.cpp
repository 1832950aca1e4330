// Markup pieces of the lexer. A "<" that may open markup is followed to the
// end of its outermost element, and the whole piece becomes one `JSX` token
// holding the character range; the markup parser reads that range later.
// Tag names are not compared here: any closing tag closes the innermost open
// element. When no end is found the "<" is reported and lexed as an operator.
//
// A scan that fails has walked to the end of the text. What it saw proves
// that some later starts fail too: a scan from a "<" it passed in element
// content or inside a tag at depth d follows the same path d levels lower,
// so it can only close where the failed scan came back to depth d. Starts
// where it never did are remembered and fail at once; braces likewise. So
// a file of unclosed markup is not rescanned from every "<".
#include <algorithm>
#include <optional>

#include "lekser/lekser.h"
#include "ortaq/elifba.h"

namespace sirav {

namespace {

bool is_quote(char32_t c) {
    return c == U'"' || c == U'\'' || c == U'`';
}

bool markup_name_start(char32_t c) {
    return c == U'_' || is_alphabet_letter(c);
}

// A point where a scan's depth settles: after an opening, closing or
// self-closing tag, or after a bracket inside braces.
struct DepthEvent {
    size_t pos;
    int64_t depth;
};

// The minimum depth of the events at or after `pos`, for increasing `pos`
// over events in position order: walks from the back.
class SuffixMinimum {
public:
    explicit SuffixMinimum(const std::vector<DepthEvent>& events) : m_events(events) {
        m_min.resize(events.size() + 1, INT64_MAX);
        for (size_t i = events.size(); i-- > 0;)
            m_min[i] = std::min(m_min[i + 1], events[i].depth);
    }
    int64_t from(size_t pos) const {
        auto it = std::lower_bound(m_events.begin(), m_events.end(), pos,
                                   [](const DepthEvent& e, size_t p) { return e.pos < p; });
        return m_min[static_cast<size_t>(it - m_events.begin())];
    }

private:
    const std::vector<DepthEvent>& m_events;
    std::vector<int64_t> m_min;
};

void merge_intervals(std::vector<std::pair<size_t, size_t>>& list) {
    std::sort(list.begin(), list.end());
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (out > 0 && list[i].first <= list[out - 1].second) {
            list[out - 1].second = std::max(list[out - 1].second, list[i].second);
        } else {
            list[out++] = list[i];
        }
    }
    list.resize(out);
}

bool in_intervals(const std::vector<std::pair<size_t, size_t>>& list, size_t pos) {
    auto it = std::upper_bound(list.begin(), list.end(), std::make_pair(pos, SIZE_MAX));
    return it != list.begin() && pos < std::prev(it)->second;
}

}  // namespace

bool Lexer::markup_may_start(const std::vector<Token>& tokens) const {
    if (m_pos + 1 >= m_end) return false;
    char32_t next = m_chars[m_pos + 1];
    if (next != U'/' && next != U'>' && !markup_name_start(next)) return false;

    const Token* last = last_significant(tokens);
    if (!last) return true;
    switch (last->kind) {
        case TokenKind::TAM:
        case TokenKind::ONLUQ:
        case TokenKind::METN:
        case TokenKind::SIMVOL:
        case TokenKind::BAYT:
        case TokenKind::AD:
        case TokenKind::JSX:
            return false;
        case TokenKind::OP: {
            // After a closing bracket or a postfix operator the "<" compares.
            const std::string& op = last->text;
            return !(op == ")" || op == "]" || op == "}" || op == "!" || op == "?" || op == "++" ||
                     op == "--");
        }
        case TokenKind::ACAR: {
            // Keywords that are values compare, like any other operand.
            const std::string& word = last->text;
            return !(word == "boş" || word == "üst" || word == "özü" || word == "doğru" ||
                     word == "sonsuz" || word == "yanlış" || word == "ƏdədDeyil");
        }
        default:
            return true;
    }
}

size_t Lexer::markup_skip_quoted(size_t i) const {
    char32_t q = m_chars[i];
    if (i + 2 < m_end && m_chars[i + 1] == q && m_chars[i + 2] == q) {
        for (size_t j = i + 3; j + 2 < m_end; ++j) {
            if (m_chars[j] == q && m_chars[j + 1] == q && m_chars[j + 2] == q) return j + 3;
        }
        return m_end;
    }
    size_t j = i + 1;
    while (j < m_end) {
        char32_t c = m_chars[j];
        if (c == U'\\') {
            j += 2;
        } else if (c == q) {
            return j + 1;
        } else {
            ++j;
        }
    }
    return m_end;
}

std::optional<size_t> Lexer::markup_skip_braces(size_t open) {
    std::vector<size_t>& dead = m_markup.dead_braces;
    if (std::binary_search(dead.begin(), dead.end(), open)) return std::nullopt;
    int64_t depth = 0;
    std::vector<DepthEvent> braces;   // each "{" with the depth it opens
    std::vector<DepthEvent> closers;  // each closer with the depth it leaves
    size_t i = open;
    while (i < m_end) {
        char32_t c = m_chars[i];
        if (is_quote(c)) {
            i = markup_skip_quoted(i);
            continue;
        }
        if (c == U'(' || c == U'[' || c == U'{') {
            ++depth;
            if (c == U'{') braces.push_back({i, depth});
        } else if (c == U')' || c == U']' || c == U'}') {
            // The first character is the "{", so the depth is at least 1.
            if (--depth == 0) return i + 1;
            closers.push_back({i, depth});
        }
        ++i;
    }
    // A scan from a "{" passed here at depth d closes only where this one
    // came back to d - 1.
    SuffixMinimum after(closers);
    for (const DepthEvent& b : braces) {
        if (after.from(b.pos) >= b.depth) dead.push_back(b.pos);
    }
    std::sort(dead.begin(), dead.end());
    dead.erase(std::unique(dead.begin(), dead.end()), dead.end());
    return std::nullopt;
}

size_t Lexer::markup_find_gt(size_t from) {
    if (from >= m_markup.gt_from && from <= m_markup.gt_at) return m_markup.gt_at;
    size_t gt = from;
    while (gt < m_end && m_chars[gt] != U'>')
        ++gt;
    m_markup.gt_from = from;
    m_markup.gt_at = gt;
    return gt;
}

void Lexer::lex_jsx(std::vector<Token>& tokens) {
    const size_t start = m_pos;
    size_t m = start;
    int64_t depth = 0;
    size_t end = 0;
    bool ok = false;
    // Stretches of content and tags the scan passed at a settled depth, and
    // the depths it settled at.
    std::vector<DepthEvent> stretches;
    std::vector<size_t> stretch_ends;
    std::vector<DepthEvent> events;
    auto stretch = [&](size_t from, size_t to) {
        if (from < to) {
            stretches.push_back({from, depth});
            stretch_ends.push_back(to);
        }
    };

    if (in_intervals(m_markup.dead_starts, start)) goto failed;
    for (;;) {
        if (depth == 0) {
            if (m >= m_end || m_chars[m] != U'<') break;
        } else {
            // Element content: quotes are ordinary characters here.
            size_t from = m;
            bool closed = true;
            while (m < m_end && m_chars[m] != U'<') {
                if (m_chars[m] == U'{') {
                    stretch(from, m);
                    std::optional<size_t> after = markup_skip_braces(m);
                    if (!after) {
                        closed = false;
                        break;
                    }
                    m = *after;
                    from = m;
                } else {
                    ++m;
                }
            }
            if (!closed) break;
            stretch(from, std::min(m + 1, m_end));
            if (m >= m_end) break;
        }

        size_t k = m + 1;
        if (k >= m_end) {
            if (depth == 0) break;
            m = k;
            continue;
        }
        char32_t c = m_chars[k];
        if (c == U'/') {
            size_t gt = markup_find_gt(m);
            if (gt >= m_end) break;
            --depth;
            events.push_back({gt, depth});
            if (depth == 0) {
                end = gt + 1;
                ok = true;
                break;
            }
            if (depth < 0) break;
            m = gt + 1;
        } else if (c == U'>') {
            ++depth;
            events.push_back({k, depth});
            m += 2;
        } else if (markup_name_start(c)) {
            size_t i = k;
            size_t from = k;
            bool tag_done = false;
            while (!tag_done) {
                if (i >= m_end) break;
                char32_t t = m_chars[i];
                if (t == U'"' || t == U'\'') {
                    stretch(from, i);
                    i = markup_skip_quoted(i);
                    from = i;
                } else if (t == U'/' && i + 1 < m_end && m_chars[i + 1] == U'>') {
                    stretch(from, i);
                    events.push_back({i + 1, depth});
                    i += 2;
                    tag_done = true;
                } else if (t == U'>') {
                    stretch(from, i);
                    ++depth;
                    events.push_back({i, depth});
                    ++i;
                    tag_done = true;
                } else if (t == U'{') {
                    stretch(from, i);
                    from = i;
                    std::optional<size_t> after = markup_skip_braces(i);
                    if (!after) break;
                    i = *after;
                    from = i;
                } else {
                    ++i;
                }
            }
            if (!tag_done) {
                stretch(from, std::min(i, m_end));
                break;
            }
            if (depth == 0) {
                end = i;
                ok = true;
                break;
            }
            m = i;
        } else {
            if (depth == 0) break;
            m = k;
        }
    }

    if (ok) {
        m_pos = end;
        tokens.push_back(
            make_markup_token(start, end, chars_to_string(start, end), span(start, end)));
        return;
    }
    if (!stretches.empty()) {
        SuffixMinimum after(events);
        for (size_t i = 0; i < stretches.size(); ++i) {
            const DepthEvent& s = stretches[i];
            if (after.from(s.pos) > s.depth) {
                m_markup.dead_starts.emplace_back(s.pos, stretch_ends[i]);
            }
        }
        merge_intervals(m_markup.dead_starts);
    }

failed:
    m_diagnostics.push_error("SRV-P031", "İnterfeys elementi bağlanmayıb", span(start, start + 1),
                             "burada açılıb",
                             {"bağlayan teq əlavə edin: </ad>", "öz-bağlanan element: <ad />"});
    m_pos = start + 1;
    tokens.push_back(make_token(TokenKind::OP, "<", {}, span(start, start + 1)));
}

}  // namespace sirav
