/*
 * Turns values into text in two forms: what a script sees when a value is shown, and the name of
 * its type. `DisplayWriter` appends to the caller's string, watches a size bound and may call back
 * into script code, so its results can fail. `TypeWriter` runs no script and has no failure to
 * report. Both recurse through containers and enter each one on a path before its elements and
 * leave it after, which is what ends the walk on a container that holds itself. The functions at
 * the end wrap the two writers, each call with a writer of its own.
 */
#include "icraci/gosterim.h"
#include "icraci/gosterim_yolu.h"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "icraci/eded_gosterimi.h"
#include "icraci/emeliyyat.h"
#include "icraci/gorev_qeydleri.h"
#include "icraci/interner.h"
#include "icraci/kancalar.h"
#include "icraci/kitabxana_gosterim.h"
#include "icraci/lugat.h"
#include "icraci/qeydler.h"
#include "icraci/sinif_qeydleri.h"
#include "icraci/yerli.h"
#include "ortaq/utf8.h"

namespace sirav {

namespace {

// A missing name gives an empty view. The view points into the text that `name` holds, so it must
// not outlive it.
std::string_view name_of(const TextRef& name) noexcept {
    return name ? name->view() : std::string_view();
}

// Interned once per thread, so showing many objects does not repeat the lookup.
const TextRef& text_method_name() {
    thread_local const TextRef name = intern_text("mətnƏt");
    return name;
}

// Elements whose display may run script code (an object's `mətnƏt`, at any
// depth). Everything else is shown straight from the live container.
bool may_run_script(const Value& v) noexcept {
    switch (v.tag()) {
        case Value::List:
        case Value::Dict:
        case Value::Set:
        case Value::Tuple:
        case Value::Instance:
        case Value::HtmlNode:
            return true;
        default:
            return false;
    }
}
bool may_run_script(const DictEntry& e) noexcept {
    return may_run_script(e.key) || may_run_script(e.value);
}
bool may_run_script(const NameTable<Value>::Entry& field) noexcept {
    return may_run_script(field.value);
}

// Escapes the backslash and the quote and nothing else, so a line break is copied as it stands:
// `a"b` becomes `"a\"b"`. Going byte by byte is fine for UTF-8, where the bytes of a longer
// character never equal either sign.
void append_quoted_text(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += '"';
}

Flow display_too_large() {
    return runtime_error_from_str("DaşmaXətası", "mətn çox böyükdür", "SRV-R002");
}

// Serves one display. When an error returns early, the containers entered so far are not left and
// `m_out` keeps the partial text, so a writer is not to be used again after a failure. The bound
// applies to the whole of `m_out`, including what the caller had in it before.
class DisplayWriter {
public:
    DisplayWriter(Interpreter& interp, std::string& out, uint64_t max_bytes = kMaxTextBytes)
        : m_interp(interp), m_out(out), m_max_bytes(max_bytes) {}

    Flow write(const Value& v) {
        // A structure that holds one container many times shows it each
        // time, so its display can outgrow memory however small the
        // structure is; it stops at the longest text a script may hold.
        if (m_out.size() > m_max_bytes) return display_too_large();
        switch (v.tag()) {
            case Value::Null:
            case Value::Empty:
                m_out += "boş";
                return Flow::ok();
            case Value::Bool:
                m_out += v.as_bool() ? "doğru" : "yanlış";
                return Flow::ok();
            case Value::Int:
                append_int_text(m_out, v.as_int());
                return Flow::ok();
            case Value::BigInt:
                m_out += bigint_to_text(v.as_bigint());
                return Flow::ok();
            case Value::Float:
                append_float_display_text(m_out, v.as_float());
                return Flow::ok();
            case Value::Text:
                // The check at the top of `write` guarantees that the subtraction does not wrap.
                // With a bound of 10 and 7 bytes written, a text of 4 bytes is refused before any
                // of it is copied.
                if (v.as_text().size() > m_max_bytes - m_out.size()) return display_too_large();
                m_out += v.text_view();
                return Flow::ok();
            case Value::Bytes:
                // Compares the raw bytes; the prefix, the quotes and the replacement characters
                // for invalid bytes come on top. Such an overshoot is caught by the next `write`
                // or at the end of `write_all`.
                if (v.as_bytes().size() > m_max_bytes - m_out.size()) return display_too_large();
                m_out += "b\"";
                utf8::append_lossy(m_out, v.as_bytes().view());
                m_out += '"';
                return Flow::ok();
            case Value::List:
                return write_sequence(v, v.as_list().items, &v.as_list(), "[", "]", false);
            case Value::Tuple:
                return write_sequence(v, v.as_tuple().items, &v.as_tuple(), "(", ")", true);
            case Value::Dict:
                return write_dict(v);
            case Value::Set:
                return write_set(v);
            case Value::Instance:
                return write_instance(v);
            case Value::HtmlNode:
                return write_html(v);
            default:
                m_out += special_value_text(v);
                return Flow::ok();
        }
    }

    // A whole display: `write` or `write_quoted`, then the bound checked
    // once more for what the last steps added.
    Flow write_all(const Value& v, bool quoted) {
        TRY(quoted ? write_quoted(v) : write(v));
        if (m_out.size() > m_max_bytes) return display_too_large();
        return Flow::ok();
    }

    // The form used for elements, keys and fields, so that the text `"1"` and the number 1 look
    // different inside a container. Values other than text are shown as `write` shows them.
    Flow write_quoted(const Value& v) {
        if (v.is_text()) {
            // Text does not pass through `write` here, so the first half repeats its check;
            // without it the subtraction could wrap and let any length through. Quotes and escapes
            // are not counted.
            if (m_out.size() > m_max_bytes || v.as_text().size() > m_max_bytes - m_out.size())
                return display_too_large();
            append_quoted_text(m_out, v.text_view());
            return Flow::ok();
        }
        return write(v);
    }

private:
    // The entries `at(0)` … `at(count - 1)`, joined by ", " and shown by
    // `show`; a null entry (a dictionary's hole) is passed over. Entries are
    // shown from the live container until one could run script code; from
    // there on copies are shown, so a `mətnƏt` that changes the container
    // cannot disturb the display.
    template <typename At, typename Show>
    Flow write_joined(size_t count, At at, Show show) {
        using Entry = std::remove_cvref_t<decltype(*at(0))>;
        // Shared by both loops, so the comma comes out right across holes and at the change from
        // live entries to copies.
        bool first = true;
        size_t i = 0;
        for (; i < count; ++i) {
            const Entry* entry = at(i);
            if (!entry) continue;
            // In `[1, "a", [2], 3]` the first two are shown live; `[2]` stops the loop, and it and
            // the 3 are shown from copies.
            if (may_run_script(*entry)) break;
            if (!first) m_out += ", ";
            first = false;
            TRY(show(*entry));
        }
        if (i == count) return Flow::ok();
        std::vector<Entry> rest;
        // All the remaining entries are copied before the first of them is shown. Copying one at a
        // time would go back to a container that a script may have changed in the meantime. The
        // copies also keep the elements alive.
        for (; i < count; ++i)
            if (const Entry* entry = at(i)) rest.push_back(*entry);
        for (const Entry& entry : rest) {
            if (!first) m_out += ", ";
            first = false;
            TRY(show(entry));
        }
        return Flow::ok();
    }

    Flow write_elements(const std::vector<Value>& items) {
        return write_joined(
            items.size(), [&](size_t i) { return &items[i]; },
            [&](const Value& item) { return write_quoted(item); });
    }

    // A list or a tuple: `items` between `open` and `close`, a one-element
    // tuple with its comma.
    Flow write_sequence(const Value& v, const std::vector<Value>& items, const void* record,
                        const char* open, const char* close, bool tuple) {
        Value keep = v;  // the display may drop the caller's last reference
        // A list `a` that holds itself is entered once and refused the second time, which gives
        // `[[...]]`. The same list twice side by side is shown in full both times, because it is
        // left after the first. The refused branch must not call `leave`, as it entered nothing.
        if (!m_path.enter(record)) {
            m_out += open;
            m_out += "...";
            m_out += close;
            return Flow::ok();
        }
        m_out += open;
        TRY(write_elements(items));
        // The comma sets a tuple of one element, `(1,)`, apart from a value in parentheses; an
        // empty tuple is `()`.
        if (tuple && items.size() == 1) m_out += ',';
        m_out += close;
        m_path.leave();
        return Flow::ok();
    }

    Flow write_dict(const Value& v) {
        Value keep = v;
        const DictRecord& dict = v.as_dict();
        if (!m_path.enter(&dict)) {
            m_out += "{...}";
            return Flow::ok();
        }
        m_out += '{';
        TRY(write_joined(
            dict.slot_count(),
            [&](size_t i) {
                // Goes over slots, not live entries, so a deleted entry is handed on as null and
                // skipped without a stray comma.
                const DictEntry& e = dict.slot(i);
                return e.live() ? &e : nullptr;
            },
            [&](const DictEntry& e) {
                TRY(write_quoted(e.key));
                m_out += ": ";
                return write_quoted(e.value);
            }));
        m_out += '}';
        m_path.leave();
        return Flow::ok();
    }

    Flow write_set(const Value& v) {
        Value keep = v;
        const SetRecord& set = v.as_set();
        // An empty dictionary already shows as `{}`, so an empty set needs a form of its own.
        if (set.empty()) {
            m_out += "dəst()";
            return Flow::ok();
        }
        if (!m_path.enter(&set)) {
            m_out += "{...}";
            return Flow::ok();
        }
        // A separate copy in display order, so script code run by an element cannot disturb the
        // walk even if it changes the set.
        std::vector<Value> items = set_items_for_display(set);
        m_out += '{';
        TRY(write_elements(items));
        m_out += '}';
        m_path.leave();
        return Flow::ok();
    }

    // Asks the object's `mətnƏt` first and lists the class name with the fields when there is no
    // answer. The path is entered before the call, since the method itself may lead back to this
    // object.
    Flow write_instance(const Value& v) {
        Value keep = v;
        const Instance& inst = v.as<Instance>();
        std::string_view class_name = inst.class_def ? name_of(inst.class_def->name) : "";
        // An object met again while its own display runs (a `mətnƏt` that
        // returns the object, a field that holds it) is not asked again.
        if (!m_path.enter(&inst)) {
            m_out += class_name;
            m_out += "(...)";
            return Flow::ok();
        }
        // Two things lead on to the field listing: no hook installed, or a hook that returns an
        // empty optional. An error from the method ends the whole display.
        if (auto call = runtime_hooks().call_instance_method) {
            std::optional<Flow> result = call(m_interp, v, text_method_name(), {}, std::nullopt);
            if (result) {
                if (!result->is_ok()) return std::move(*result);
                Value shown = std::move(*result).release_value();
                // Uses `write`, not `write_quoted`, so a text returned by the method appears
                // without quotes even inside a list. The object is still on the path here: a
                // method of a class `A` that returns its own object gives `A(...)` instead of
                // calling itself for ever.
                TRY(write(shown));
                m_path.leave();
                return Flow::ok();
            }
        }
        m_out += class_name;
        m_out += '(';
        const auto& fields = inst.fields.entries();
        // Gives the form `A(x: 1, y: "b")`, with the fields in the order of the table.
        TRY(write_joined(
            fields.size(), [&](size_t i) { return &fields[i]; },
            [&](const auto& field) {
                m_out += name_of(field.name);
                m_out += ": ";
                return write_quoted(field.value);
            }));
        m_out += ')';
        m_path.leave();
        return Flow::ok();
    }

    // The rendered markup is added without quotes and without a size check of its own; the next
    // `write` or `write_all` notices when it passes the bound. Without a renderer the plain
    // representation is used.
    Flow write_html(const Value& v) {
        if (auto render = runtime_hooks().render_html) {
            Value keep = v;
            m_out += TRY(render(m_interp, v));
            return Flow::ok();
        }
        append_value_repr(m_out, v);
        return Flow::ok();
    }

    Interpreter& m_interp;
    std::string& m_out;
    uint64_t m_max_bytes;
    // The records whose display is under way; each successful `enter` needs its `leave` on the way
    // out.
    DisplayPath m_path;
};

// --- Type texts ------------------------------------------------------------------------

class TypeWriter {
public:
    // Appends to `out` and never clears it, so nested calls can build one text. The switch has no
    // default: a new tag needs a case here, or its type text would be empty.
    void write(const Value& v, std::string& out) {
        switch (v.tag()) {
            case Value::Null:
            case Value::Empty:
            case Value::Bool:
            case Value::Int:
            case Value::BigInt:
            case Value::Float:
            case Value::Text:
                out += fixed_type_text(v.tag());
                return;
            case Value::Bytes:
                out += "bayt";
                return;
            case Value::List:
            case Value::Dict:
            case Value::Tuple:
                write_container(v, out);
                return;
            case Value::Set:
                out += "dəst";
                return;
            case Value::Range:
                out += "diapazon";
                return;
            case Value::Function:
            case Value::NativeFunction:
            case Value::BoundMethod:
            case Value::VariantConstructor:
            case Value::ErrorKind:
                // The five tags share one word, and `extensions_of` looks extensions up by it, so
                // a method declared for `funksiya` is found for all of them.
                out += "funksiya";
                return;
            case Value::Class:
                out += "sinif[";
                out += name_of(v.as<ClassDef>().name);
                out += ']';
                return;
            case Value::Instance: {
                const Instance& inst = v.as<Instance>();
                // An object's type text is the bare name of its class, while the class itself
                // gives `sinif[...]`.
                if (inst.class_def) out += name_of(inst.class_def->name);
                return;
            }
            case Value::Enum:
                out += "sadalama[";
                out += name_of(v.as<EnumDef>().name);
                out += ']';
                return;
            case Value::EnumValue: {
                const EnumMember& m = v.as<EnumMember>();
                if (m.enum_def) out += name_of(m.enum_def->name);
                return;
            }
            case Value::Module:
                out += "modul[";
                out += name_of(v.as<ModuleRecord>().name);
                out += ']';
                return;
            case Value::Generator:
                out += "generator";
                return;
            case Value::Task:
                out += "gələcək";
                return;
            case Value::HtmlNode:
                out += "element";
                return;
            case Value::Super:
            case Value::ConstructorRef:
            case Value::TypeValue:
            case Value::RegexPattern:
                out += "istənilən";
                return;
            case Value::CancelToken:
                out += "ləğvNişanı";
                return;
            case Value::NativeObject:
                out += v.as<NativeObject>().type_name;
                return;
        }
    }

private:
    // A record held in more than one place may be met again in this walk
    // (a list built by doubling itself holds one list 2^n times): its text
    // is worked out once, so the walk takes time in proportion to the
    // distinct records. Only a text worked out without a cut is kept: such
    // a record lies on no cycle, so its text is the same wherever it is met.
    void write_container(const Value& v, std::string& out) {
        // A record with a single reference sits in one place and cannot be met a second time, so
        // the table is left alone for it.
        const bool shared = v.payload_refcount() > 1;
        if (shared) {
            auto known = m_known.find(v.payload_address());
            if (known != m_known.end()) {
                out += known->second;
                return;
            }
        }
        // `out` may already hold the beginning of an enclosing tuple. After `kortej[tam, ` the
        // start is 12, and just the part from there on belongs to this record and may be kept.
        const size_t start = out.size();
        const size_t cuts = m_cuts;
        if (v.is(Value::List))
            write_list(v, out);
        else if (v.is(Value::Dict))
            write_dict(v, out);
        else
            write_tuple(v, out);
        // An equal count means that nothing below was cut during this call. The key is a bare
        // address without a reference, so the entries hold good for one walk, while the value
        // being named keeps its records alive.
        if (shared && m_cuts == cuts) m_known.emplace(v.payload_address(), out.substr(start));
    }

    // The type text of the tags whose text does not depend on the payload;
    // empty for the others.
    static std::string_view fixed_type_text(Value::Tag tag) noexcept {
        // Lets `all_same` compare simple elements without building a string; an empty result sends
        // it to `write`. `Int` and `BigInt` share a text, so a list with both still counts as a
        // list of `tam`.
        switch (tag) {
            case Value::Null:
            case Value::Empty:
                return "heç";
            case Value::Bool:
                return "məntiq";
            case Value::Int:
            case Value::BigInt:
                return "tam";
            case Value::Float:
                return "onluq";
            case Value::Text:
                return "mətn";
            default:
                return {};
        }
    }

    // Whether every element has the type text `first`; `scratch` is reused.
    bool all_same(const std::vector<Value>& items, size_t from, std::string_view first,
                  std::string& scratch) {
        // Compares texts, not tags, so nested types count too: `[[1], ["a"]]` gives `siyahı[tam]`
        // against `siyahı[mətn]` and is mixed. An empty inner list is plain `siyahı` and also
        // differs from `siyahı[tam]`. The walk stops at the first difference.
        for (size_t i = from; i < items.size(); ++i) {
            std::string_view fixed = fixed_type_text(items[i].tag());
            if (!fixed.empty()) {
                if (fixed != first) return false;
                continue;
            }
            scratch.clear();
            write(items[i], scratch);
            if (scratch != first) return false;
        }
        return true;
    }

    void write_list(const Value& v, std::string& out) {
        const ListRecord& list = v.as_list();
        // A list met again inside itself is named without its elements.
        if (list.items.empty()) {
            // An empty list has no element to take a type from. This is not a cut, so the text may
            // be kept for a shared list.
            out += "siyahı";
            return;
        }
        if (!m_path.enter(&list)) {
            // Counted so that the lists around this one are not kept with a text that depends on
            // where the walk began. A list holding just itself comes out as `siyahı[siyahı]`.
            ++m_cuts;
            out += "siyahı";
            return;
        }
        const std::vector<Value>& items = list.items;
        std::string first;
        write(items[0], first);
        std::string scratch;
        if (all_same(items, 1, first, scratch)) {
            out += "siyahı[";
            out += first;
            out += ']';
        } else {
            out += "siyahı[istənilən]";
        }
        m_path.leave();
    }

    // All keys must share one type and all values another, or the same. `{"a": 1, "b": "c"}` has
    // equal keys but mixed values and gives plain `lüğət`: unlike a mixed list, it shows no inner
    // types at all.
    void write_dict(const Value& v, std::string& out) {
        const DictRecord& dict = v.as_dict();
        if (dict.empty()) {
            out += "lüğət";
            return;
        }
        if (!m_path.enter(&dict)) {
            ++m_cuts;
            out += "lüğət";
            return;
        }
        std::string key_type, value_type, scratch;
        bool first = true, same = true;
        for (size_t i = 0; i < dict.slot_count() && same; ++i) {
            const DictEntry& e = dict.slot(i);
            if (!e.live()) continue;
            // The first live entry sets the two types that the rest are compared with. The check
            // for an empty dictionary above is there so that such an entry exists.
            if (first) {
                write(e.key, key_type);
                write(e.value, value_type);
                first = false;
                continue;
            }
            scratch.clear();
            write(e.key, scratch);
            same = scratch == key_type;
            scratch.clear();
            write(e.value, scratch);
            same = same && scratch == value_type;
        }
        if (same) {
            out += "lüğət[";
            out += key_type;
            out += ", ";
            out += value_type;
            out += ']';
        } else {
            out += "lüğət";
        }
        m_path.leave();
    }

    // Names the type at each position instead of looking for a common one: `(1, "a")` gives
    // `kortej[tam, mətn]`, and an empty tuple gives `kortej[]`.
    void write_tuple(const Value& v, std::string& out) {
        const TupleRecord& tuple = v.as_tuple();
        if (!m_path.enter(&tuple)) {
            ++m_cuts;
            out += "kortej";
            return;
        }
        out += "kortej[";
        for (size_t i = 0; i < tuple.items.size(); ++i) {
            if (i) out += ", ";
            write(tuple.items[i], out);
        }
        out += ']';
        m_path.leave();
    }

    DisplayPath m_path;
    std::unordered_map<const void*, std::string> m_known;
    size_t m_cuts = 0;  // containers named without their elements so far
};

}  // namespace

// Adds to what `out` already holds. After an error the part written so far stays in `out`, and the
// caller has to deal with it.
Flow append_value_text(Interpreter& interp, const Value& value, std::string& out) {
    DisplayWriter w(interp, out);
    return w.write_all(value, false);
}

// `max_bytes` limits the whole of `out`, not just the part added: with 90 bytes already there and
// a limit of 100, the value has 10 left. On failure `out` may be past the limit, since some steps
// append first and are checked afterwards.
Flow append_value_text_bounded(Interpreter& interp, const Value& value, std::string& out,
                               uint64_t max_bytes) {
    DisplayWriter w(interp, out, max_bytes);
    return w.write_all(value, false);
}

Result<std::string> value_to_text(Interpreter& interp, const Value& value) {
    // A text is its own display, so it is copied without quotes and without the size check.
    if (value.is_text()) return std::string(value.text_view());
    std::string out;
    DisplayWriter w(interp, out);
    TRY(w.write_all(value, false));
    return out;
}

// Differs from `value_to_text` for a text at the top, which gets quotes and escapes here.
Result<std::string> value_quoted_text(Interpreter& interp, const Value& value) {
    std::string out;
    DisplayWriter w(interp, out);
    TRY(w.write_all(value, true));
    return out;
}

// Gets no interpreter, so it calls no `mətnƏt`. Names that may be missing are left blank: a
// variant constructor without its enum shows as `<variant .X>`.
std::string special_value_text(const Value& v) {
    std::string out;
    switch (v.tag()) {
        case Value::Range: {
            const RangeRecord& r = v.as_range();
            append_int_text(out, r.start);
            out += r.exclusive ? "..<" : "..";
            append_int_text(out, r.end);
            // A step of 1 or -1 is left out, as the two ends already show the direction. From 0 up
            // to but not including 10 by 2 gives `0..<10 addım 2`.
            if (r.step != 1 && r.step != -1) {
                out += " addım ";
                append_int_text(out, r.step);
            }
            return out;
        }
        case Value::Function:
            return "<funksiya " + std::string(name_of(v.as<UserFunction>().name)) + ">";
        case Value::NativeFunction:
            return "<daxili " + std::string(name_of(v.as<NativeFunction>().name)) + ">";
        case Value::BoundMethod:
            return "<metod " + std::string(name_of(v.as<BoundMethodRecord>().name)) + ">";
        case Value::Class: {
            const ClassDef& c = v.as<ClassDef>();
            out += '<';
            out += class_kind_text(c.kind);
            out += ' ';
            out += name_of(c.name);
            out += '>';
            return out;
        }
        case Value::Enum:
            return "<sadalama " + std::string(name_of(v.as<EnumDef>().name)) + ">";
        case Value::VariantConstructor: {
            const VariantCtor& c = v.as<VariantCtor>();
            out += "<variant ";
            if (c.enum_def) out += name_of(c.enum_def->name);
            out += '.';
            out += name_of(c.variant);
            out += '>';
            return out;
        }
        case Value::Module:
            return "<modul " + std::string(name_of(v.as<ModuleRecord>().name)) + ">";
        case Value::Generator:
            return v.as<Generator>().finished ? "<generator (bitdi)>" : "<generator>";
        case Value::Task: {
            const Task& t = v.as<Task>();
            out += "<gələcək ";
            out += name_of(t.name);
            // Every outcome other than `Pending` is shown as finished, whatever the result was.
            out += t.outcome.kind == TaskOutcome::Pending ? " (gözləyir)>" : " (bitib)>";
            return out;
        }
        case Value::ErrorKind:
            return "<xəta " + std::string(v.text_view()) + ">";
        case Value::Super:
            return "<üst>";
        case Value::ConstructorRef: {
            const ConstructorRefRecord& c = v.as<ConstructorRefRecord>();
            out += "<qurucu ";
            if (c.class_def) out += name_of(c.class_def->name);
            out += '.';
            out += name_of(c.name);
            out += '>';
            return out;
        }
        case Value::TypeValue:
            return "<tip " + std::string(name_of(v.as<TypeValueRecord>().name)) + ">";
        case Value::RegexPattern:
            return "<naxış>";
        case Value::CancelToken:
            return "<ləğvNişanı>";
        case Value::NativeObject: {
            const NativeObject& o = v.as<NativeObject>();
            // A description set by the object replaces the whole text, brackets included.
            if (o.describe) return o.describe();
            out += '<';
            out += o.type_name;
            out += " obyekti>";
            return out;
        }
        default:
            return value_repr(v);  // the data tags and enum members
    }
}

std::string value_type_text(const Value& value) {
    std::string out;
    TypeWriter w;
    w.write(value, out);
    return out;
}

// Gives the type without its inner part, the key under which `extensions_of` looks for methods.
// The three containers are answered directly, because their full text would mean walking all their
// elements for each member lookup. For the others the text is cut at the first bracket, so
// `sinif[A]` becomes `sinif`.
std::string value_type_name(const Value& value) {
    switch (value.tag()) {
        case Value::List:
            return "siyahı";
        case Value::Dict:
            return "lüğət";
        case Value::Tuple:
            return "kortej";
        default:
            break;
    }
    std::string text = value_type_text(value);
    size_t bracket = text.find('[');
    if (bracket != std::string::npos) text.resize(bracket);
    return text;
}

// Sorts the copy when every element is an integer from 0 to 999999; a single other element leaves
// the order that the set gave. So 3, 1, 2 are shown as 1, 2, 3, while a set with 3 and -1 is not
// sorted.
std::vector<Value> set_items_for_display(const SetRecord& set) {
    std::vector<Value> items = set.items();
    if (items.empty()) return items;
    for (const Value& v : items)
        if (!v.is_int() || v.as_int() < 0 || v.as_int() > 999999) return items;
    // The comparison reads both sides as integers, which the loop above has made sure of.
    std::sort(items.begin(), items.end(),
              [](const Value& a, const Value& b) { return a.as_int() < b.as_int(); });
    return items;
}

// The pairs come in a vector of their own, so a caller can go through them while the dictionary
// changes.
std::vector<std::pair<Value, Value>> dict_entries_cloned(const DictRecord& dict) {
    return dict.items();
}

}  // namespace sirav
