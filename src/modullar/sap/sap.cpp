/*
 * Counts the processors this process may use and provides the builtins of the `sap` module. The
 * count starts from the scheduler's affinity mask and is then lowered to the tightest cgroup
 * quota, found by parsing the process's cgroup table and reading quota files from its own folder
 * upwards. Any step that cannot read its source yields zero or none, so the count falls back
 * instead of failing. On the task side, a job is run before its task is handed back, and mapping a
 * function over a collection goes through `call_on_each`, which `paralel` uses too.
 */
#include "modullar/sap/sap.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modullar/kit/modul_qurma.h"
#include "modullar/vaxt/gozleme.h"

namespace sirav {

namespace {

// --- Processors ----------------------------------------------------------------------

int64_t affinity_count() {
    // The set grows until it holds every processor the kernel knows.
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 0;
        size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        int result = sched_getaffinity(0, size, set);
        int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        // Saved before `CPU_FREE`, which may overwrite errno; the test below needs the value left
        // by `sched_getaffinity`.
        int error = errno;
        CPU_FREE(set);
        if (result == 0) return count;
        // EINVAL means the set is smaller than the kernel's own mask, so a doubled one is tried;
        // no larger set would cure another error.
        if (error != EINVAL) return 0;
    }
    return 0;
}

// Takes at most 4095 bytes in a single read. An empty file or a failed read gives an empty string,
// not none; `quota_processors` then finds no digits in it and reports no quota.
std::optional<std::string> read_small_file(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return std::nullopt;
    char buffer[4096];
    size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    return std::string(buffer, length);
}

// The processors a quota of `quota` per `period` microseconds allows,
// rounded up; none when either is missing or not positive (unlimited).
std::optional<int64_t> quota_processors(const char* quota, const char* period) {
    char* end = nullptr;
    long long q = std::strtoll(quota, &end, 10);
    // "max" has no digits, so `end` stays at the start; a quota of -1 parses but is not positive.
    // Both mean no limit.
    if (end == quota || q <= 0) return std::nullopt;
    long long p = std::strtoll(period, &end, 10);
    if (end == period || p <= 0) return std::nullopt;
    // The remainder adds one: 150000 over 100000 gives 1 + 1 = 2, 200000 over 100000 gives 2, and
    // 50000 over 100000 gives 0 + 1 = 1.
    return std::max<int64_t>(1, q / p + (q % p != 0));
}

// The quota set on one cgroup folder: "cpu.max" ("max 100000" or
// "200000 100000") of the unified hierarchy, or the "cfs" pair of the
// older one.
std::optional<int64_t> folder_quota(const std::string& folder, bool unified) {
    if (unified) {
        std::optional<std::string> text = read_small_file(folder + "/cpu.max");
        if (!text) return std::nullopt;
        size_t space = text->find(' ');
        if (space == std::string::npos) return std::nullopt;
        (*text)[space] = '\0';
        // The space has become a terminator, so one buffer holds two C strings: the quota at its
        // start and the period just after. Both pointers are valid only while `text` lives.
        return quota_processors(text->c_str(), text->c_str() + space + 1);
    }
    std::optional<std::string> quota = read_small_file(folder + "/cpu.cfs_quota_us");
    std::optional<std::string> period = read_small_file(folder + "/cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return quota_processors(quota->c_str(), period->c_str());
}

}  // namespace

std::optional<int64_t> cgroup_processor_quota(std::string_view table, const std::string& root) {
    std::optional<int64_t> tightest;
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string_view::npos) end = table.size();
        std::string_view line = table.substr(start, end - start);
        start = end + 1;
        // "id:controllers:path"
        size_t first = line.find(':');
        // Only the first two colons separate fields; a later one belongs to the path.
        size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string path(line.substr(second + 1));
        bool unified = line.substr(0, first) == "0" && controllers.empty();
        std::string hierarchy = root;
        if (!unified) {
            bool has_cpu = false;
            // Compares whole names between commas: "cpu,cpuacct" matches at its first name, while
            // "cpuset" alone does not.
            for (size_t at = 0; at <= controllers.size();) {
                size_t comma = std::min(controllers.find(',', at), controllers.size());
                has_cpu |= controllers.substr(at, comma - at) == "cpu";
                at = comma + 1;
            }
            if (!has_cpu) continue;
            hierarchy += '/';
            hierarchy += controllers;
        }
        // A limit on a parent folder binds its children too, so every level is read and the
        // smallest kept. "/a/b" is tried as "/a/b", "/a" and then the empty path, which is the
        // hierarchy's own root and ends the loop.
        while (true) {
            if (std::optional<int64_t> quota = folder_quota(hierarchy + path, unified))
                tightest = tightest ? std::min(*tightest, *quota) : *quota;
            if (path.empty() || path == "/") break;
            size_t slash = path.rfind('/');
            path.resize(slash == std::string::npos ? 0 : slash);
        }
    }
    return tightest;
}

namespace {

// --- sap -----------------------------------------------------------------------------

Flow sap_baslat(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                std::span<NamedArg>) {
    // Skipping the first argument relies on the minimum of one in `kSap`. The rest are moved out,
    // so their slots in `args` must not be read afterwards.
    std::vector<Value> arguments(std::make_move_iterator(args.begin() + 1),
                                 std::make_move_iterator(args.end()));
    Rc<Task> task = task_new(intern_text("sap"), started_task_job(args[0], std::move(arguments)));
    run_pending_task(interp, *task);
    return Value::from(std::move(task));
}

// The function over each element in order; returned tasks stay as they are.
Flow sap_xeritele(Interpreter& interp, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg>) {
    // The function comes first here and the collection second, the reverse of `çevir` in
    // `paralel`.
    return list_value_new(TRY(call_on_each(interp, args[0], args[1])));
}

Flow sap_gozle(Interpreter& interp, const NativeFunction&, std::span<Value> args,
               std::span<NamedArg>) {
    return pause_after_flush(interp, args[0], "gözlə", 1.0);
}

constexpr NativeEntry kSap[] = {
    {"başlat", 1, NativeFunction::kNoMax, &sap_baslat},
    {"xəritələ", 2, 3, &sap_xeritele},
    {"nüvəSayı", 0, 0, &builtin_processor_count},
    {"gözlə", 1, 1, &sap_gozle},
};

}  // namespace

Result<std::vector<Value>> call_on_each(Interpreter& interp, const Value& function,
                                        const Value& collection) {
    std::vector<Value> items = TRY(collect_iterable(interp, collection, std::nullopt));
    for (Value& item : items) {
        // The element is moved into a one-value array to serve as the argument list; its emptied
        // slot then takes the result, so order and length are kept without a second vector.
        Value argument[] = {std::move(item)};
        item = TRY(call_value(interp, function, argument, {}, std::nullopt));
    }
    return items;
}

int64_t available_processor_count() {
    int64_t count = affinity_count();
    if (count <= 0) return 1;
    std::optional<std::string> table = read_small_file("/proc/self/cgroup");
    if (!table) return count;
    // The quota can only lower the count: with 8 processors in the mask, a quota of 2 gives 2 and
    // one of 16 leaves 8.
    if (std::optional<int64_t> quota = cgroup_processor_quota(*table, "/sys/fs/cgroup"))
        count = std::min(count, *quota);
    return count;
}

Flow builtin_processor_count(Interpreter&, const NativeFunction&, std::span<Value>,
                             std::span<NamedArg>) {
    return Value::from_int(available_processor_count());
}

Value build_sap_module(Interpreter&) {
    return module_from_table("sap", kSap);
}

}  // namespace sirav
