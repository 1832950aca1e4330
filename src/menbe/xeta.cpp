/*
 * Collects findings and keeps their bookkeeping consistent. Both push methods build a `Diagnostic`
 * and pass it to `insert`, which filters it, counts it and stores it together with its identity
 * key. Items, keys, the set of seen keys and the error counters have to change together, because
 * `rollback` undoes them one item at a time from the back. The selecting and sorting functions
 * hand out pointers to the stored items, not copies.
 */
#include "menbe/xeta.h"

#include <algorithm>

namespace sirav {

std::string_view severity_debug_name(Severity s) {
    return s == Severity::Xəta ? "Xəta" : "Xəbərdarlıq";
}

namespace {

// code|message|note|severity|source:start ("-" without a location). Help
// lines and the span length are left out on purpose: findings that differ
// only there are duplicates.
std::string identity_key(const Diagnostic& d) {
    // A warning in source 0 at offset 12 gives "code|message|note|Xəbərdarlıq|0:12".
    std::string key;
    key.reserve(d.code.size() + d.message.size() + d.note.size() + 40);
    key += d.code;
    key += '|';
    key += d.message;
    key += '|';
    key += d.note;
    key += '|';
    key += severity_debug_name(d.severity);
    key += '|';
    if (d.location) {
        key += std::to_string(d.location->mənbə);
        key += ':';
        key += std::to_string(d.location->başlanğıc);
    } else {
        key += '-';
    }
    return key;
}

}  // namespace

void Diagnostics::push_error(std::string code, std::string message, std::optional<Yer> location,
                             std::string note, std::vector<std::string> helps) {
    insert(Diagnostic{std::move(code), std::move(message), std::move(note), std::move(helps),
                      location, Severity::Xəta});
}

void Diagnostics::push_warning(std::string code, std::string message, std::optional<Yer> location,
                               std::string note, std::vector<std::string> helps) {
    insert(Diagnostic{std::move(code), std::move(message), std::move(note), std::move(helps),
                      location, Severity::Xəbərdarlıq});
}

void Diagnostics::insert(Diagnostic d) {
    // Checked first, so a suppressed error is neither stored nor counted as a duplicate.
    if (!m_suppressed.empty() && m_suppressed.count(d.code)) return;
    std::string key = identity_key(d);
    if (m_seen.count(key)) {
        // A repeated error is not stored but still counts towards `error_total`; a repeated
        // warning leaves no trace.
        if (d.severity == Severity::Xəta) ++m_duplicate_errors;
        return;
    }
    // The set takes a copy here, before the next line moves the key away.
    m_seen.insert(key);
    m_keys.push_back(std::move(key));
    if (d.severity == Severity::Xəta) ++m_error_items;
    m_items.push_back(std::move(d));
}

void Diagnostics::suppress_code(std::string code) {
    m_suppressed.insert(std::move(code));
}

Diagnostics::Checkpoint Diagnostics::checkpoint() const {
    return Checkpoint{m_items.size(), m_duplicate_errors};
}

void Diagnostics::rollback(const Checkpoint& cp) {
    while (m_items.size() > cp.items) {
        if (m_items.back().severity == Severity::Xəta) --m_error_items;
        // Forgetting the key lets the same finding be reported again after the undo; otherwise it
        // would be dropped as a duplicate. This must precede the pop, which destroys the key.
        m_seen.erase(m_keys.back());
        m_keys.pop_back();
        m_items.pop_back();
    }
    m_duplicate_errors = cp.duplicate_errors;
}

// The pointers refer into `m_items`, so a later `insert` or `rollback` can leave them dangling.
std::vector<const Diagnostic*> Diagnostics::select_errors() const {
    std::vector<const Diagnostic*> out;
    for (const auto& d : m_items)
        if (d.severity == Severity::Xəta) out.push_back(&d);
    return out;
}

std::vector<const Diagnostic*> Diagnostics::select_warnings() const {
    std::vector<const Diagnostic*> out;
    for (const auto& d : m_items)
        if (d.severity == Severity::Xəbərdarlıq) out.push_back(&d);
    return out;
}

std::vector<const Diagnostic*> sorted_by_start(std::vector<const Diagnostic*> list) {
    std::stable_sort(list.begin(), list.end(), [](const Diagnostic* a, const Diagnostic* b) {
        // An entry without a location goes before one that has it, and two without count as equal.
        // Only offsets are compared, so findings from different sources are interleaved.
        if (!a->location || !b->location) return !a->location && b->location;
        return a->location->başlanğıc < b->location->başlanğıc;
    });
    return list;
}

}  // namespace sirav
