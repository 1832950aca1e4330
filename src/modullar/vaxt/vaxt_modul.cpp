// The `vaxt` module: the Unix time, local date and time as text, the
// Azerbaijani month and weekday names, pauses, the stopwatch of the run and
// the await that takes a (not applied) time limit.
#include <cmath>
#include <limits>

#include "api/icra.h"
#include "modullar/kit/metn_heddi.h"
#include "modullar/kit/modul_qurma.h"
#include "modullar/vaxt/gozleme.h"
#include "modullar/vaxt/vaxt.h"
#include "ortaq/elifba.h"

namespace sirav {

namespace {

constexpr std::string_view kMonths[] = {
    "yanvar", "fevral", "mart",     "aprel",   "may",    "iyun",
    "iyul",   "avqust", "sentyabr", "oktyabr", "noyabr", "dekabr",
};
// Monday first.
constexpr std::string_view kWeekdays[] = {
    "bazar ertəsi", "çərşənbə axşamı", "çərşənbə", "cümə axşamı", "cümə", "şənbə", "bazar",
};

// Truncated toward zero, saturating at the 64-bit limits; NaN gives 0.
int64_t saturating_int(double x) {
    // NaN is caught first because it fails both comparisons below, and casting it to an integer is
    // undefined.
    if (std::isnan(x)) return 0;
    // The literal rounds to 2^63 as a double, one past the largest 64-bit integer, so `>=` also
    // catches the first value that the cast could not hold.
    if (x >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(x);
}

Flow vaxt_mohur(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return Value::from_int(saturating_int(wall_clock_seconds()));
}

Flow vaxt_mohur_ms(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return Value::from_int(saturating_int(wall_clock_seconds() * 1000.0));
}

// The template text is a compile-time argument, so one body yields a separate plain function for
// each table entry that needs its own format.
template <const char* Template>
Flow vaxt_now_as(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return text_value_from_string(format_local_time(Template, std::nullopt));
}
constexpr char kNowTemplate[] = "YYYY-MM-DDTHH:mm:ss";
constexpr char kTodayTemplate[] = "YYYY-MM-DD";

Flow vaxt_formatla(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    TextRef tmpl = TRY(expect_text_arg(args[0], "formatla"));
    std::optional<int64_t> seconds;
    if (args.size() > 1) {
        // Not a number, or 0: the current time.
        std::optional<double> number = value_to_float(args[1]);
        // Zero is tested before truncation: 0.5 passes the test and becomes second 0, the epoch,
        // not the current time.
        if (number && *number != 0.0) seconds = saturating_int(*number);
    }
    return text_result(format_local_time(tmpl->view(), seconds));
}

Flow vaxt_azerbaycanca(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    // One conversion supplies each part of the text, so the date and the weekday belong to the
    // same moment.
    LocalTime now = local_time_of(std::nullopt);
    // A failed conversion leaves the month at 0, which would index before the table; the last
    // month stands in for it.
    std::string_view month = now.month >= 1 ? kMonths[now.month - 1] : kMonths[11];
    // Turns a Sunday-first number into an index of the Monday-first table: Sunday 0 gives 6,
    // Monday 1 gives 0.
    std::string_view weekday = kWeekdays[(now.weekday + 6) % 7];
    return text_value_from_string(std::to_string(now.day) + " " + std::string(month) + " " +
                                  std::to_string(now.year) + ", " + std::string(weekday));
}

// The name at n − 1, counting from the end when that is negative, as a list
// index does; a value that is not an integer or a boolean counts as 0.
Result<std::string_view> name_at(std::span<const std::string_view> names, const Value& n) {
    int64_t count = int64_t(names.size());
    // Stays -1 for other kinds of value, which ends as the last name, just as the integer 0 does.
    int64_t index = -1;
    if (n.is_int()) {
        int64_t value = n.as_int();
        // Anything below -count is out of range anyway, so it is replaced by a fixed index that
        // fails later; subtracting 1 from the smallest integer would overflow. With twelve names,
        // 1 gives index 0, 0 gives the last name, -11 gives the first and -12 is refused.
        index = value < -count ? -count - 1 : value - 1;
    } else if (n.is_bool()) {
        index = n.as_bool() ? 0 : -1;
    } else if (n.is(Value::BigInt)) {
        // A BigInt of either sign is out of range: `count` skips the wrap from the end and fails
        // the check.
        index = count;
    }
    if (index < 0) index += count;
    if (index < 0 || index >= count)
        return runtime_error_from_str("İndeksXətası", "list index out of range", "SRV-R002");
    return names[size_t(index)];
}

Flow vaxt_ay_adi(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return text_value_from_str(TRY(name_at(kMonths, args[0])));
}

Flow vaxt_ay_adi_bas(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    return text_value_from_string(capitalize_az(TRY(name_at(kMonths, args[0]))));
}

Flow vaxt_gun_adi(Interpreter&, const NativeFunction&, std::span<Value> args, std::span<NamedArg>) {
    return text_value_from_str(TRY(name_at(kWeekdays, args[0])));
}

// Builds a new list at each call, so a script that changes its list does not affect the next one.
Value names_list(std::span<const std::string_view> names) {
    std::vector<Value> items;
    items.reserve(names.size());
    for (std::string_view name : names)
        items.push_back(text_value_from_str(name));
    return list_value_new(std::move(items));
}

Flow vaxt_ay_adlari(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return names_list(kMonths);
}

Flow vaxt_gun_adlari(Interpreter&, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return names_list(kWeekdays);
}

Flow vaxt_gozle(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                std::span<NamedArg>) {
    return pause_after_flush(interp, args[0], "gözlə", 1.0);
}

Flow vaxt_gozle_saniye(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                       std::span<NamedArg>) {
    // The factor turns seconds into the milliseconds that the shared pause counts in: 1.5 becomes
    // 1500.
    return pause_after_flush(interp, args[0], "gözləSaniyə", 1000.0);
}

Flow vaxt_olc(Interpreter& interp, const NativeFunction&, std::span<Value>, std::span<NamedArg>) {
    return Value::from_float(monotonic_seconds() - run_start_time(interp));
}

// The limit is not looked at: the awaited value comes back whatever it is.
Flow vaxt_limitle(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    return await_value(interp, std::move(args[1]), std::nullopt);
}

// The two numbers are the least and most arguments accepted. The functions index their required
// arguments without a size check, so an entry must not allow fewer than its function reads.
constexpr NativeEntry kVaxt[] = {
    {"möhür", 0, 0, &vaxt_mohur},
    {"möhürMs", 0, 0, &vaxt_mohur_ms},
    {"indi", 0, 0, &vaxt_now_as<kNowTemplate>},
    {"bugün", 0, 0, &vaxt_now_as<kTodayTemplate>},
    {"formatla", 1, 2, &vaxt_formatla},
    {"azərbaycanca", 0, 0, &vaxt_azerbaycanca},
    {"ayAdı", 1, 1, &vaxt_ay_adi},
    {"ayAdıBaş", 1, 1, &vaxt_ay_adi_bas},
    {"günAdı", 1, 1, &vaxt_gun_adi},
    {"ayAdları", 0, 0, &vaxt_ay_adlari},
    {"günAdları", 0, 0, &vaxt_gun_adlari},
    {"gözlə", 1, 1, &vaxt_gozle},
    {"gözləSaniyə", 1, 1, &vaxt_gozle_saniye},
    {"ölç", 0, 0, &vaxt_olc},
    {"limitlə", 2, 2, &vaxt_limitle},
};

}  // namespace

Value build_vaxt_module(Interpreter&) {
    return module_from_table("vaxt", kVaxt);
}

}  // namespace sirav
