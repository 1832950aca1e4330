// Shared helpers of the operator, comparison, display and format tests:
// values from literals, a readable text of a result, and error checks.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "deyer/deyerler.h"
#include "emeliyyat/emeliyyat.h"
#include "emeliyyat/gosterim.h"

namespace sirav::test {

// Runs `job` on a thread with a stack of 256 MiB.
template <typename F>
void on_big_stack(F job) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t{256} << 20);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
}

// The operators only hand the interpreter on to script code, which these
// tests replace by hooks that never look at it.
inline Interpreter& no_interpreter() {
    alignas(64) static unsigned char storage[64];
    return *reinterpret_cast<Interpreter*>(storage);
}

inline Value big(const char* decimal) {
    return int_value_from_bigint(BigInt(decimal));
}
inline Value integer(int64_t v) {
    return Value::from_int(v);
}
inline Value number(double v) {
    return Value::from_float(v);
}
inline Value text(std::string_view s) {
    return text_value_from_str(s);
}

// A field-less object of a fresh class with this name.
inline Value instance_of(std::string_view class_name) {
    auto def = make_rc<ClassDef>();
    def->name = intern_text(class_name);
    return Value::from(Instance::make(def, kFirstObjectRoom));
}

inline std::string hex_float(double x) {
    if (std::isnan(x)) return "nan";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", x);
    return buffer;
}

// "Int 3", "BigInt 9223372036854775808", "Float 0x1.8p+1", "Bool doğru",
// "Text ab", "Null", or "kind: message [code]" for an error.
inline std::string describe(const Flow& flow) {
    if (flow.is_error()) {
        const RuntimeError& e = flow.error();
        return e.kind->str() + ": " + e.message + " [" + e.code + "]";
    }
    if (!flow.is_ok()) return "<signal>";
    const Value& v = flow.value();
    switch (v.tag()) {
        case Value::Int:
            return "Int " + std::to_string(v.as_int());
        case Value::BigInt:
            EXPECT_FALSE(bigint_fits_i64(v.as_bigint())) << "unnormalised big integer";
            return "BigInt " + v.as_bigint().get_str();
        case Value::Float:
            return "Float " + hex_float(v.as_float());
        case Value::Bool:
            return v.as_bool() ? "Bool doğru" : "Bool yanlış";
        case Value::Text:
            return "Text " + std::string(v.text_view());
        case Value::Null:
            return "Null";
        default:
            return value_type_text(v) + " " + special_value_text(v);
    }
}

inline std::string integer_result(const char* decimal) {
    BigInt n(decimal);
    return bigint_fits_i64(n) ? "Int " + n.get_str() : "BigInt " + n.get_str();
}

inline Flow apply(std::string_view op, const Value& a, const Value& b) {
    return binary_operation(no_interpreter(), op, a, b, Yer{0, 1, 2});
}

}  // namespace sirav::test
