/*
 * Turns values into the language's display text by one recursive walk that appends to a string.
 * The display functions build a DisplayWriter and call write_all; write picks a layout by tag, and
 * container layouts send their elements through write_quoted back into write. The writer's shared
 * state is the output, its byte bound and the path of records being shown, which a layout enters
 * before its elements and leaves after its closing text. An object's mətnƏt can change a container
 * in mid-walk, so write_joined turns from live entries to copies before it can run one. Markup
 * nodes go to append_node_html, which may call value_to_text in turn.
 */
#include "emeliyyat/gosterim.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "deyer/gorev_qeydleri.h"
#include "deyer/gosterim_yolu.h"
#include "deyer/lugat.h"
#include "deyer/qeydler.h"
#include "deyer/sinif_qeydleri.h"
#include "deyer/yerli.h"
#include "emeliyyat/durma.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/html_gosterim.h"
#include "emeliyyat/kancalar.h"
#include "emeliyyat/repr_gosterim.h"
#include "ortaq/eded_gosterimi.h"
#include "ortaq/interner.h"
#include "ortaq/korutin.h"
#include "ortaq/utf8.h"
#include "ortaq/yigin.h"

namespace sirav {

namespace {

// A missing name gives an empty view. The view borrows from the name, so the record that owns it
// must outlive the use.
std::string_view name_of(const TextRef& name) noexcept {
    return name ? name->view() : std::string_view();
}

const TextRef& text_method_name() {
    thread_local const TextRef name = intern_text("mətnƏt");
    return name;
}

// Elements whose display may run script code (an object's `mətnƏt`, at any
// depth). Everything else is shown straight from the live container.
bool may_run_script(const Value& v) noexcept {
    // A container counts even when it holds plain data, as its elements are not searched. A tag
    // whose display can reach mətnƏt has to be listed here, or write_joined would go on reading a
    // live container that the script may have changed.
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

// Only the backslash and the double quote are escaped; a line break goes in as it is. The text
// a"b\c comes out as "a\"b\\c". Going byte by byte keeps UTF-8 whole, since neither byte occurs
// inside a longer sequence.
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

// The state of one display. A failed step returns through TRY without leaving the path, so after a
// failure the open records still count as being shown and the writer cannot serve another value.
class DisplayWriter {
public:
    DisplayWriter(Interpreter& interp, std::string& out, uint64_t max_bytes = kMaxTextBytes)
        : m_interp(interp), m_out(out), m_max_bytes(max_bytes) {}

    Flow write(const Value& v) {
        // Values nest up to `kValueDepthLimit` deep: past the stack's
        // reserve the walk goes on on a fresh stack.
        if (stack_nearly_exhausted()) [[unlikely]]
            return on_fresh_stack([&] { return write(v); });
        // A structure that holds one container many times shows it each
        // time, so its display can outgrow memory however small the
        // structure is; it stops at the longest text a script may hold.
        if (m_out.size() > m_max_bytes) return text_too_large();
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
                // The check above has made sure that m_out is within the bound, so the subtraction
                // cannot wrap. With a bound of 10 and 8 bytes written, a text of 3 bytes fails
                // before it is copied, as 3 > 2.
                if (v.as_text().size() > m_max_bytes - m_out.size()) return text_too_large();
                m_out += v.text_view();
                return Flow::ok();
            case Value::Bytes:
                if (v.as_bytes().size() > m_max_bytes - m_out.size()) return text_too_large();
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
        // A text of exactly the bound passes the test in write_quoted, but its two quotes bring an
        // empty output to the bound + 2, which fails here.
        if (m_out.size() > m_max_bytes) return text_too_large();
        return Flow::ok();
    }

    Flow write_quoted(const Value& v) {
        if (v.is_text()) {
            // Texts do not pass through the size check in write, so the first half is needed: once
            // m_out is past the bound the subtraction would wrap to a huge number and let the text
            // through.
            if (m_out.size() > m_max_bytes || v.as_text().size() > m_max_bytes - m_out.size())
                return text_too_large();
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
        // Shared by both loops, as is i, so the second goes on where the first stopped. For [1, 2,
        // [3], 4] the first loop shows 1 and 2 from the live list and stops at [3]; then [3] and 4
        // are copied and shown, with the commas running on.
        bool first = true;
        size_t i = 0;
        // A structure of millions of entries takes seconds: a stop signal
        // ends the run between two.
        for (; i < count; ++i) {
            const Entry* entry = at(i);
            // Passed over before the comma is written, so a hole leaves no empty place in the
            // text.
            if (!entry) continue;
            if (may_run_script(*entry)) break;
            stop_if_signalled(m_interp);
            if (!first) m_out += ", ";
            first = false;
            TRY(show(*entry));
        }
        if (i == count) return Flow::ok();
        // Filled completely before its first entry is shown, so no pointer into the container is
        // in use once script code can run. A container of plain values returns above and is never
        // copied.
        std::vector<Entry> rest;
        for (; i < count; ++i)
            if (const Entry* entry = at(i)) rest.push_back(*entry);
        for (const Entry& entry : rest) {
            stop_if_signalled(m_interp);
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
        // False means that the record is already being shown further up. Nothing was entered then,
        // so this branch returns without leave, which would take off an entry that belongs to the
        // outer display.
        if (!m_path.enter(record)) {
            m_out += open;
            m_out += "...";
            m_out += close;
            return Flow::ok();
        }
        m_out += open;
        TRY(write_elements(items));
        if (tuple && items.size() == 1) m_out += ',';
        m_out += close;
        // Left once the closing bracket is out, so a list held twice side by side is shown in full
        // both times; only one met inside itself is cut short.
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
                // slot_count includes the holes, so i is a slot number and not the rank of an
                // entry. The address is used only while entries that run no script code are shown,
                // or to copy the entry.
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
        // An empty dictionary shows as "{}", so an empty set needs a text of its own.
        if (set.empty()) {
            m_out += "dəst()";
            return Flow::ok();
        }
        if (!m_path.enter(&set)) {
            m_out += "{...}";
            return Flow::ok();
        }
        // These are copies taken before anything is shown, so a mətnƏt that changes the set does
        // not touch the elements still to come.
        std::vector<Value> items = set_items_for_display(set);
        m_out += '{';
        TRY(write_elements(items));
        m_out += '}';
        m_path.leave();
        return Flow::ok();
    }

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
        // Without a hook, or when the call gives no result, the object falls through to the field
        // layout below. A failure of the call ends the whole display.
        if (auto call = runtime_hooks().call_instance_method) {
            std::optional<Flow> result = call(m_interp, v, text_method_name(), {}, std::nullopt);
            if (result) {
                if (!result->is_ok()) return std::move(*result);
                Value shown = std::move(*result).release_value();
                // Goes to write and not write_quoted, so a text from mətnƏt stands without quotes
                // even inside a list. The object is still on the path: when an object of class Ad
                // returns a list that holds only itself, the result is "[Ad(...)]".
                TRY(write(shown));
                m_path.leave();
                return Flow::ok();
            }
        }
        m_out += class_name;
        m_out += '(';
        // Each field is read by position into `current` as it is reached, so
        // the fields shown are those the object had when it was reached.
        NameTable<Value>::Entry current;
        // The first function hands out the address of the same variable for each field, so an
        // entry holds only until the next call. That suits write_joined, which has shown or copied
        // an entry before it asks for the next.
        TRY(write_joined(
            inst.field_count(),
            [&](size_t i) {
                const Instance::Field field = inst.field_at(static_cast<uint32_t>(i));
                current.name = field.name;
                current.value = field.value;
                return &current;
            },
            [&](const auto& field) {
                m_out += name_of(field.name);
                m_out += ": ";
                return write_quoted(field.value);
            }));
        m_out += ')';
        m_path.leave();
        return Flow::ok();
    }

    Flow write_html(const Value& v) {
        // The markup writer measures m_out against kMaxTextBytes; this writer's own bound is
        // applied by its next write or by write_all.
        Value keep = v;
        return append_node_html(m_interp, v.as<HtmlNodeRecord>(), m_out);
    }

    Interpreter& m_interp;
    std::string& m_out;
    uint64_t m_max_bytes;
    DisplayPath m_path;
};

}  // namespace

Flow text_too_large(std::optional<Yer> span) {
    return runtime_error_str_with_span("DaşmaXətası", "mətn çox böyükdür", span, "SRV-R002");
}

Flow append_value_text(Interpreter& interp, const Value& value, std::string& out) {
    DisplayWriter w(interp, out);
    return w.write_all(value, false);
}

// What out holds already counts toward max_bytes: with 30 bytes in it and a bound of 32, a text of
// 3 bytes fails and nothing of it is added.
Flow append_value_text_bounded(Interpreter& interp, const Value& value, std::string& out,
                               uint64_t max_bytes) {
    DisplayWriter w(interp, out, max_bytes);
    return w.write_all(value, false);
}

Result<std::string> value_to_text(Interpreter& interp, const Value& value) {
    // A text is its own display at the top level, so no writer is set up for it.
    if (value.is_text()) return std::string(value.text_view());
    std::string out;
    DisplayWriter w(interp, out);
    TRY(w.write_all(value, false));
    return out;
}

Result<std::string> value_quoted_text(Interpreter& interp, const Value& value) {
    std::string out;
    DisplayWriter w(interp, out);
    TRY(w.write_all(value, true));
    return out;
}

std::string special_value_text(const Value& v) {
    std::string out;
    switch (v.tag()) {
        case Value::Range: {
            const RangeRecord& r = v.as_range();
            append_int_text(out, r.start);
            out += r.exclusive ? "..<" : "..";
            append_int_text(out, r.end);
            // Steps of 1 and -1 are left out. From 0 to 10 with step 2 gives "0..10 addım 2"; the
            // exclusive range with step 1 gives "0..<10".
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
            // A describe function supplies the whole text, brackets included; the form below
            // serves objects without one.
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

std::vector<Value> set_items_for_display(const SetRecord& set) {
    std::vector<Value> items = set.items();
    if (items.empty()) return items;
    // One element outside the range keeps insertion order for the whole set: 3, 1, 2 becomes 1, 2,
    // 3, but 3, 1, -2 stays as it is. The test has to come before the sort, whose comparison calls
    // as_int on the elements.
    for (const Value& v : items)
        if (!v.is_int() || v.as_int() < 0 || v.as_int() > 999999) return items;
    std::sort(items.begin(), items.end(),
              [](const Value& a, const Value& b) { return a.as_int() < b.as_int(); });
    return items;
}

std::vector<std::pair<Value, Value>> dict_entries_cloned(const DictRecord& dict) {
    return dict.items();
}

}  // namespace sirav
