// Tar archives: the ustar writer with pax "path" records for long and
// non-ASCII names, the reader of ustar, GNU long names and pax paths
// (plain or gzip-compressed, recognised by content), and the three tar
// builtins. bzip2 and xz are refused by name and by content.
#include <algorithm>

#include "modullar/kit/kit.h"
#include "modullar/sixma/sixma.h"
#include "modullar/sixma/sixma_daxili.h"
#include "ortaq/unikod.h"

namespace sirav {

namespace {

constexpr size_t kBlock = 512;
constexpr uint64_t kMaxTarSize = uint64_t{64} << 30;
constexpr std::string_view kUnsupported =
    "bz2/xz sıxılmış tar bu platformada dəstəklənmir — gzip (.tar.gz) işlədin";

Flow tar_corrupt_error(std::string_view path) {
    return sixma_error(format_message("\"{}\" tar arxivi deyil və ya pozulub", {path}));
}

void pad_to(std::string& out, size_t multiple) {
    out.append((multiple - out.size() % multiple) % multiple, '\0');
}

// Octal digits with leading zeros filling `digits` places at `at`; a value
// that needs one more digit takes the place of the NUL after them.
void put_octal(std::string& block, size_t at, size_t digits, uint64_t value) {
    std::string text;
    do {
        text.insert(text.begin(), static_cast<char>('0' + (value & 7)));
        value >>= 3;
    } while (value != 0);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    block.replace(at, text.size(), text);
}

uint32_t header_sum(std::string_view block) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
    return sum;
}

void write_tar_header(std::string& out, std::string_view name, uint64_t size, uint64_t mtime,
                      char typeflag) {
    bool wide = name.size() > 100 || std::any_of(name.begin(), name.end(), [](char c) {
                    return static_cast<unsigned char>(c) >= 0x80;
                });
    if (wide) {
        size_t length = name.size() + 7;
        std::string record;
        for (;;) {
            record = format_message("{} {}={}\n", {std::to_string(length), "path", name});
            if (record.size() == length) break;
            length = record.size();
        }
        write_tar_header(out, "././@PaxHeader", record.size(), 0, 'x');
        out += record;
        pad_to(out, kBlock);
    }
    std::string block(kBlock, '\0');
    block.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
    block.replace(100, 7, "0000644");
    block.replace(108, 7, "0000000");
    block.replace(116, 7, "0000000");
    put_octal(block, 124, 11, size);
    put_octal(block, 136, 11, mtime);
    block[156] = typeflag;
    block.replace(257, 6, std::string_view("ustar\0", 6));
    block.replace(263, 2, "00");
    put_octal(block, 148, 6, header_sum(block));
    block[154] = '\0';
    block[155] = ' ';
    out += block;
}

}  // namespace

Result<std::string> write_tar_archive(const std::vector<ArchiveInput>& inputs) {
    std::string out;
    for (const ArchiveInput& input : inputs) {
        std::string data = TRY(read_input_file(input.path));
        if (data.size() >= kMaxTarSize)
            return sixma_error(format_message(
                "tar arxivi formatın həddini aşır: {} 64 GiB-dan böyükdür", {input.path}));
        // 11 octal digits reach the year 2242.
        uint64_t mtime = std::min<uint64_t>(static_cast<uint64_t>(file_mtime_seconds(input.path)),
                                            (uint64_t{1} << 33) - 1);
        write_tar_header(out, input.name, data.size(), mtime, '0');
        out += data;
        pad_to(out, kBlock);
    }
    out.append(2 * kBlock, '\0');
    pad_to(out, 20 * kBlock);
    return out;
}

namespace {

std::string_view archive_compression_from_name(std::string_view path) {
    std::string lower = unicode_lowercase(path);
    auto ends = [&lower](std::string_view a, std::string_view b) {
        return lower.ends_with(a) || lower.ends_with(b);
    };
    if (ends(".gz", ".tgz")) return "gz";
    if (ends(".bz2", ".tbz")) return "bz2";
    if (ends(".xz", ".txz")) return "xz";
    return {};
}

uint64_t parse_tar_number(std::string_view field) {
    if (!field.empty() && static_cast<unsigned char>(field[0]) & 0x80) {
        uint64_t value = 0;
        for (unsigned char c : field.substr(1))
            value = value << 8 | c;
        return value;
    }
    std::string text;
    for (unsigned char c : field.substr(0, field.find('\0'))) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | c >> 6));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    std::string_view digits = trim_white_space(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '7' || value >> 61 != 0) return 0;
        value = value << 3 | static_cast<uint64_t>(c - '0');
    }
    return value;
}

std::string tar_text_field(std::string_view field) {
    std::string text;
    utf8::append_lossy(text, field.substr(0, field.find('\0')));
    return text;
}

// The last "path=" record of a pax header's data, if any.
std::optional<std::string> pax_path(std::string_view data) {
    std::string text;
    utf8::append_lossy(text, data);
    std::optional<std::string> path;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(start, end - start);
        if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
        size_t space = line.find(' ');
        if (space != std::string_view::npos && line.substr(space + 1).starts_with("path="))
            path = std::string(line.substr(space + 6));
        start = end + 1;
    }
    return path;
}

}  // namespace

std::optional<std::vector<TarEntryInfo>> parse_tar_entries(std::string_view data) {
    std::vector<TarEntryInfo> entries;
    const size_t length = data.size();
    std::optional<std::string> long_name, pax;
    size_t at = 0;
    while (length >= kBlock && at <= length - kBlock) {
        std::string_view block = data.substr(at, kBlock);
        if (block.find_first_not_of('\0') == std::string_view::npos) break;
        if (header_sum(block) != parse_tar_number(block.substr(148, 8))) return std::nullopt;
        char typeflag = block[156];
        uint64_t size = parse_tar_number(block.substr(124, 12));
        size_t start = at + kBlock;
        if (size > length - start) return std::nullopt;
        std::string_view member = data.substr(start, size);
        if (typeflag == 'L') {
            long_name = tar_text_field(member);
        } else if (typeflag == 'x') {
            if (std::optional<std::string> path = pax_path(member)) pax = std::move(path);
        } else if (typeflag != 'g') {
            std::string name = tar_text_field(block.substr(0, 100));
            std::string prefix = tar_text_field(block.substr(345, 155));
            if (block.substr(257, 5) == "ustar" && !prefix.empty()) name = prefix + "/" + name;
            if (long_name) name = std::move(*long_name);
            if (pax) name = std::move(*pax);
            long_name.reset();
            pax.reset();
            if (typeflag == '5') {
                while (name.ends_with('/'))
                    name.pop_back();
                size = 0;
            }
            entries.push_back({std::move(name), std::string(member), size, typeflag});
        }
        size_t padded = (size + kBlock - 1) / kBlock * kBlock;
        if (padded > length - start) break;
        at = start + padded;
    }
    return entries;
}

namespace {

Result<std::vector<TarEntryInfo>> read_tar_entries(std::string_view path) {
    std::string bytes = TRY(read_archive_file(path));
    if (bytes.size() >= 2 && bytes.starts_with("\x1f\x8b")) {
        GzipOutcome outcome = gzip_decompress(bytes);
        if (!outcome.error.empty()) return tar_corrupt_error(path);
        bytes = std::move(outcome.bytes);
    } else if (bytes.starts_with("BZh") || bytes.starts_with("\xfd\x37\x7a\x58\x5a")) {
        return sixma_error(std::string(kUnsupported));
    }
    auto entries = parse_tar_entries(bytes);
    if (!entries) return tar_corrupt_error(path);
    if (entries->empty()) {
        std::string_view head = std::string_view(bytes).substr(0, kBlock);
        if (head.empty() || head.find_first_not_of('\0') != std::string_view::npos)
            return tar_corrupt_error(path);
    }
    return std::move(*entries);
}

constexpr std::string_view kExtractParameters[] = {"arxiv", "qovluq"};

}  // namespace

Flow sixma_tar_yarat(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    std::string path = library_value_text(args[0]);
    std::vector<ArchiveInput> inputs = TRY(collect_archive_inputs(args[1]));
    std::string bytes = TRY(write_tar_archive(inputs));
    std::string_view compression = archive_compression_from_name(path);
    if (compression == "gz") {
        bytes = gzip_compress(bytes, 9);
    } else if (!compression.empty()) {
        return sixma_error(std::string(kUnsupported));
    }
    TRY(write_file_creating_parents(path, bytes));
    return Value::from_int(static_cast<int64_t>(inputs.size()));
}

Flow sixma_tar_ac(Interpreter&, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("tarAç", args, named, kExtractParameters));
    std::string target = extraction_target(slot_given(slots, 1));
    std::string path = library_value_text(slots[0]);
    std::vector<TarEntryInfo> entries = TRY(read_tar_entries(path));
    std::vector<ExtractMember> members;
    members.reserve(entries.size());
    for (const TarEntryInfo& entry : entries) {
        char type = entry.typeflag;
        std::string refusal;
        if (type == '1' || type == '2' || type == '3' || type == '4' || type == '6')
            refusal =
                format_message("arxivdə icazəsiz üzv (keçid/cihaz): {}", {text_repr(entry.name)});
        members.push_back({entry.name, type == '\0' || type == '0' || type == '7', type == '5',
                           std::move(refusal)});
    }
    std::vector<std::string> outputs = TRY(check_members(target, members));
    return extract_members(members, outputs, [&](size_t i, const std::string& output) {
        return write_file_creating_parents(output, entries[i].data);
    });
}

Flow sixma_tar_siyahi(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    std::vector<TarEntryInfo> entries = TRY(read_tar_entries(library_value_text(args[0])));
    std::vector<Value> items;
    items.reserve(entries.size());
    for (const TarEntryInfo& entry : entries)
        items.push_back(dict_value_from_entries({
            {"ad", text_value_from_str(entry.name)},
            {"ölçü", Value::from_int(static_cast<int64_t>(entry.size))},
            {"qovluq", Value::from_bool(entry.typeflag == '5')},
        }));
    return list_value_new(std::move(items));
}

}  // namespace sirav
