// `Flow`, the result of every statement, expression, instruction and builtin,
// and `RuntimeError`, the one owned record a failure carries.
//
// Language errors never use C++ exceptions: a failing step returns
// `Flow::Error`, and every caller that is not the consumer of a signal hands
// it on unchanged (the `TRY` macro does that in one line). The success path
// allocates nothing: `Flow::Ok` holds its `Value` inline, and the error
// record lives behind one pointer, so a `Flow` is 24 bytes.
//
// `Result<T>` is the same contract for helpers whose success is not a
// `Value` (a display text, a length).
#pragma once

#include <cassert>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "deyer/deyer.h"
#include "ortaq/yer.h"

namespace sirav {

struct RuntimeError {
    TextRef kind;  // interned kind name, such as `DəyərXətası`
    std::string message;
    std::string code;  // "SRV-R005" or empty
    std::optional<Yer> span;
    Value thrown = Value::empty();  // the value of `at`, or Empty

    bool has_thrown() const noexcept { return !thrown.is_empty(); }
};

class [[nodiscard]] Flow {
public:
    enum Kind : uint8_t { Ok, Error, Return, Break, Continue, Yield, Exit };

    // `Flow::Ok` with `boş`.
    Flow() noexcept : m_kind(Ok) { new (&m_value) Value(); }
    // `Flow::Ok` with the value: lets a routine `return value;`.
    Flow(Value value) noexcept : m_kind(Ok) { new (&m_value) Value(std::move(value)); }
    Flow(Flow&& other) noexcept : m_kind(other.m_kind) {
        if (m_kind == Error) {
            m_error = other.m_error;
            other.m_kind = Ok;
            new (&other.m_value) Value();
        } else {
            new (&m_value) Value(std::move(other.m_value));
        }
    }
    Flow& operator=(Flow&& other) noexcept {
        if (this != &other) {
            this->~Flow();
            new (this) Flow(std::move(other));
        }
        return *this;
    }
    // A flow is moved, never copied by accident: `clone()` copies.
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;
    [[gnu::always_inline]] ~Flow() {
        if (m_kind == Error)
            delete m_error;
        else
            m_value.~Value();
    }

    static Flow ok() noexcept { return Flow(); }
    static Flow ok(Value value) noexcept { return Flow(std::move(value)); }
    static Flow error(std::unique_ptr<RuntimeError> error) noexcept {
        assert(error);
        Flow f;
        f.m_value.~Value();
        f.m_kind = Error;
        f.m_error = error.release();
        return f;
    }
    static Flow return_value(Value value) noexcept { return with_value(Return, std::move(value)); }
    // A missing label is `nullptr`.
    static Flow break_loop(TextRef label = {}) noexcept {
        return with_label(Break, std::move(label));
    }
    static Flow continue_loop(TextRef label = {}) noexcept {
        return with_label(Continue, std::move(label));
    }
    static Flow yield_value(Value value) noexcept { return with_value(Yield, std::move(value)); }
    static Flow exit(Value value) noexcept { return with_value(Exit, std::move(value)); }
    // An exit without a value, which no script can give: how the body of a
    // suspended generator that is being dropped returns through its frames.
    // It is no error, so no `tut` takes it, and no `nəhayət`, deferred
    // expression or resource release runs for it (`is_cancel`): the frames
    // only let go of what they hold.
    static Flow cancel() noexcept { return with_value(Exit, Value::empty()); }

    Kind kind() const noexcept { return m_kind; }
    bool is_ok() const noexcept { return m_kind == Ok; }
    bool is_error() const noexcept { return m_kind == Error; }
    bool is_cancel() const noexcept { return m_kind == Exit && m_value.is_empty(); }

    // The value of Ok, Return, Yield and Exit.
    Value& value() noexcept {
        assert(m_kind != Error && m_kind != Break && m_kind != Continue);
        return m_value;
    }
    const Value& value() const noexcept {
        assert(m_kind != Error && m_kind != Break && m_kind != Continue);
        return m_value;
    }
    Value release_value() && noexcept { return std::move(value()); }
    // A Return or Yield becomes Ok with its value (the result of a call).
    void settle_as_ok() noexcept {
        assert(m_kind == Return || m_kind == Yield);
        m_kind = Ok;
    }

    // The error of `Flow::Error`.
    RuntimeError& error() const noexcept {
        assert(m_kind == Error);
        return *m_error;
    }
    std::unique_ptr<RuntimeError> take_error() && noexcept {
        assert(m_kind == Error);
        RuntimeError* e = m_error;
        m_kind = Ok;
        new (&m_value) Value();
        return std::unique_ptr<RuntimeError>(e);
    }

    // The label of Break and Continue: the interned name, or null.
    TextRef label() const noexcept {
        assert(m_kind == Break || m_kind == Continue);
        return m_value.is_text() ? m_value.text_ref() : TextRef();
    }
    bool has_label() const noexcept { return m_value.is_text(); }

    // For `TRY`: hands a non-Ok flow on.
    Flow propagate() && noexcept { return std::move(*this); }

    // An independent copy: a failure gets a new `RuntimeError` with the same
    // kind, message, code, span and thrown value; values are shared.
    Flow clone() const;

private:
    static Flow with_value(Kind kind, Value value) noexcept {
        Flow f(std::move(value));
        f.m_kind = kind;
        return f;
    }
    static Flow with_label(Kind kind, TextRef label) noexcept {
        Flow f(label ? Value::from_text(std::move(label)) : Value());
        f.m_kind = kind;
        return f;
    }

    Kind m_kind;
    union {
        Value m_value;  // Ok, Return, Yield, Exit; the label (Text or Null) of Break, Continue
        RuntimeError* m_error;
    };
};
static_assert(sizeof(Flow) == 24);

// Success with a `T`, or a non-Ok flow to hand on.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Flow flow) noexcept : m_flow(std::move(flow)) { assert(!m_flow.is_ok()); }

    bool is_ok() const noexcept { return m_value.has_value(); }
    T& value() noexcept { return *m_value; }
    const T& value() const noexcept { return *m_value; }
    T release_value() && { return std::move(*m_value); }
    Flow propagate() && noexcept { return std::move(m_flow); }

private:
    std::optional<T> m_value;
    Flow m_flow;
};

// Evaluates `expr` (a `Flow` or a `Result`); a non-Ok outcome returns from
// the enclosing function, otherwise the expression yields the value.
#define TRY(expr)                                     \
    ({                                                \
        auto _sirav_try = (expr);                     \
        if (!_sirav_try.is_ok()) [[unlikely]]         \
            return std::move(_sirav_try).propagate(); \
        std::move(_sirav_try).release_value();        \
    })

// --- Building errors ---------------------------------------------------------
// The kind name is interned here; the code is copied. Each returns
// `Flow::Error` with a fresh record and no thrown value.
Flow runtime_error_new(std::string_view kind, std::string message, std::string_view code);
Flow runtime_error_from_str(std::string_view kind, std::string_view message, std::string_view code);
Flow runtime_error_with_span(std::string_view kind, std::string message, std::optional<Yer> span,
                             std::string_view code);
Flow runtime_error_str_with_span(std::string_view kind, std::string_view message,
                                 std::optional<Yer> span, std::string_view code);

// Fills each "{}" of a message template with the next argument, in order.
std::string format_message(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace sirav
