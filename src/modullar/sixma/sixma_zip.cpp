// ZIP archives: the writer (deflated regular files, no directory members,
// extra fields, comments, data descriptors or ZIP64 records) and the
// reader of stored and deflated members, with the four ZIP builtins.
// The reader checks every offset and length against the archive before it
// reads; a member's data is only trusted once its CRC-32 matches.
#include <ctime>

#include "modullar/kit/kit.h"
#include "modullar/kodlasdirma/kodlasdirma.h"
#include "modullar/sixma/sixma.h"
#include "modullar/sixma/sixma_daxili.h"

namespace sirav {

namespace {

struct ZipArchive {
    std::string bytes;
    std::vector<ZipEntryInfo> entries;
};

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
constexpr size_t kMaxMembers = 65535;

uint16_t le16(std::string_view data, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                                 static_cast<unsigned char>(data[at + 1]) << 8);
}

uint32_t le32(std::string_view data, size_t at) {
    return uint32_t{le16(data, at)} | uint32_t{le16(data, at + 2)} << 16;
}

void put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

Flow zip_corrupt_error(std::string_view path) {
    return sixma_error(format_message("\"{}\" zip arxivi deyil və ya pozulub", {path}));
}

Flow zip_limit_error(std::string_view what) {
    return sixma_error(format_message("zip arxivi formatın həddini aşır: {}", {what}));
}

// The DOS time and date of a modification time in the local time zone;
// years before 1980 become 1980 with the month and day kept.
std::pair<uint16_t, uint16_t> dos_time_date(int64_t seconds) {
    time_t time = static_cast<time_t>(seconds);
    struct tm local {};
    if (!localtime_r(&time, &local)) local = tm{};
    int year = std::max(local.tm_year + 1900, 1980);
    auto dos_time =
        static_cast<uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
    auto dos_date =
        static_cast<uint16_t>((year - 1980) * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
    return {dos_time, dos_date};
}

// The fields a local header and its central entry share, from "version
// needed" to "extra length".
void put_common_fields(std::string& out, const ZipEntryInfo& entry, uint16_t flags,
                       std::pair<uint16_t, uint16_t> time_date) {
    put16(out, 20);
    put16(out, flags);
    put16(out, 8);
    put16(out, time_date.first);
    put16(out, time_date.second);
    put32(out, entry.crc);
    put32(out, entry.compressed_size);
    put32(out, entry.uncompressed_size);
    put16(out, static_cast<uint32_t>(entry.name.size()));
    put16(out, 0);
}

}  // namespace

Result<std::string> write_zip_archive(const std::vector<ArchiveInput>& inputs) {
    if (inputs.size() > kMaxMembers) return zip_limit_error("65535-dən çox üzv");
    std::string out, central;
    for (const ArchiveInput& input : inputs) {
        if (input.name.size() > 65535)
            return zip_limit_error(format_message("{} adı 65535 baytdan uzundur", {input.path}));
        std::string data = TRY(read_input_file(input.path));
        std::string packed = deflate_raw(data, 6);
        if (data.size() >= kFourGiB || packed.size() >= kFourGiB || out.size() >= kFourGiB)
            return zip_limit_error(format_message("{} 4 GiB-dan böyükdür", {input.path}));
        ZipEntryInfo entry{input.name,
                           static_cast<uint32_t>(packed.size()),
                           static_cast<uint32_t>(data.size()),
                           static_cast<uint32_t>(out.size()),
                           crc32_compute(data),
                           0x81A40000u,
                           8};
        bool wide = std::any_of(input.name.begin(), input.name.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        uint16_t flags = wide ? 0x0800 : 0;
        auto time_date = dos_time_date(file_mtime_seconds(input.path));
        out += std::string_view("PK\x03\x04", 4);
        put_common_fields(out, entry, flags, time_date);
        out += entry.name;
        out += packed;
        central += std::string_view("PK\x01\x02", 4);
        put16(central, 0x0314);
        put_common_fields(central, entry, flags, time_date);
        put16(central, 0);  // comment length
        put16(central, 0);  // disk number start
        put16(central, 0);  // internal attributes
        put32(central, entry.external);
        put32(central, entry.local_offset);
        central += entry.name;
    }
    if (out.size() >= kFourGiB || central.size() >= kFourGiB)
        return zip_limit_error("arxiv 4 GiB-dan böyükdür");
    uint32_t central_offset = static_cast<uint32_t>(out.size());
    out += central;
    out += std::string_view("PK\x05\x06\0\0\0\0", 8);
    put16(out, static_cast<uint32_t>(inputs.size()));
    put16(out, static_cast<uint32_t>(inputs.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, central_offset);
    put16(out, 0);
    return out;
}

namespace {

// A name with flag bit 11 is UTF-8 (invalid sequences as U+FFFD); without
// it every byte is the character of that code point.
std::string decode_zip_name(std::string_view bytes, bool utf8_flag) {
    std::string name;
    if (utf8_flag) {
        utf8::append_lossy(name, bytes);
        return name;
    }
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            name.push_back(static_cast<char>(c));
        } else {
            name.push_back(static_cast<char>(0xC0 | c >> 6));
            name.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return name;
}

}  // namespace

std::optional<std::vector<ZipEntryInfo>> parse_zip_central_directory(std::string_view data) {
    const size_t length = data.size();
    if (length < 22) return std::nullopt;
    size_t lowest = length > 65557 ? length - 65557 : 0;
    size_t end = length - 22;
    while (data.compare(end, 4, std::string_view("PK\x05\x06", 4)) != 0) {
        if (end == lowest) return std::nullopt;
        --end;
    }
    size_t total = le16(data, end + 10);
    size_t at = le32(data, end + 16);
    std::vector<ZipEntryInfo> entries;
    entries.reserve(std::min<size_t>(total, length / 46 + 1));
    for (size_t i = 0; i < total; ++i) {
        if (at > length || length - at < 46 ||
            data.compare(at, 4, std::string_view("PK\x01\x02", 4)) != 0)
            return std::nullopt;
        size_t name_length = le16(data, at + 28);
        if (length - at - 46 < name_length) return std::nullopt;
        entries.push_back(
            {decode_zip_name(data.substr(at + 46, name_length), le16(data, at + 8) & 0x0800),
             le32(data, at + 20), le32(data, at + 24), le32(data, at + 42), le32(data, at + 16),
             le32(data, at + 38), le16(data, at + 10)});
        at += 46 + name_length + le16(data, at + 30) + le16(data, at + 32);
    }
    return entries;
}

std::optional<std::string_view> zip_entry_view(std::string_view data, const ZipEntryInfo& entry,
                                               std::string& inflated) {
    const size_t length = data.size(), header = entry.local_offset;
    if (header + 30 > length || data.compare(header, 4, std::string_view("PK\x03\x04", 4)) != 0)
        return std::nullopt;
    size_t start = header + 30 + le16(data, header + 26) + le16(data, header + 28);
    if (start > length || length - start < entry.compressed_size) return std::nullopt;
    std::string_view bytes = data.substr(start, entry.compressed_size);
    if (entry.method == 8) {
        Inflated result = inflate_data(bytes, kInflateLimit, entry.uncompressed_size);
        if (!result.error.empty()) return std::nullopt;
        inflated = std::move(result.bytes);
        bytes = inflated;
    } else if (entry.method != 0) {
        return std::nullopt;
    }
    if (crc32_compute(bytes) != entry.crc) return std::nullopt;
    return bytes;
}

std::optional<std::string> read_zip_entry_data(std::string_view data, const ZipEntryInfo& entry) {
    std::string inflated;
    std::optional<std::string_view> bytes = zip_entry_view(data, entry, inflated);
    if (!bytes) return std::nullopt;
    if (bytes->data() == inflated.data()) return inflated;
    return std::string(*bytes);
}

namespace {

Result<ZipArchive> read_zip_entries(std::string_view path) {
    ZipArchive archive;
    archive.bytes = TRY(read_archive_file(path));
    auto entries = parse_zip_central_directory(archive.bytes);
    if (!entries) return zip_corrupt_error(path);
    archive.entries = std::move(*entries);
    return archive;
}

constexpr std::string_view kExtractParameters[] = {"arxiv", "qovluq"};

}  // namespace

Flow sixma_zip_yarat(Interpreter&, const NativeFunction&, std::span<Value> args,
                     std::span<NamedArg>) {
    std::vector<ArchiveInput> inputs = TRY(collect_archive_inputs(args[1]));
    std::string bytes = TRY(write_zip_archive(inputs));
    TRY(write_file_creating_parents(library_value_text(args[0]), bytes));
    return Value::from_int(static_cast<int64_t>(inputs.size()));
}

Flow sixma_zip_ac(Interpreter&, const NativeFunction&, std::span<Value> args,
                  std::span<NamedArg> named) {
    ArgSlots slots = TRY(bind_named_args("zipAç", args, named, kExtractParameters));
    std::string path = library_value_text(slots[0]);
    std::string target = extraction_target(slot_given(slots, 1));
    ZipArchive archive = TRY(read_zip_entries(path));
    std::vector<ExtractMember> members;
    members.reserve(archive.entries.size());
    for (const ZipEntryInfo& entry : archive.entries) {
        bool folder = entry.name.ends_with('/');
        std::string refusal;
        if (entry.external >> 28 == 0xA)
            refusal = format_message("arxivdə simvolik keçid var: {}", {text_repr(entry.name)});
        members.push_back({entry.name, !folder, folder, std::move(refusal)});
    }
    std::vector<std::string> outputs = TRY(check_members(target, members));
    return extract_members(members, outputs, [&](size_t i, const std::string& output) -> Flow {
        std::string inflated;
        std::optional<std::string_view> data =
            zip_entry_view(archive.bytes, archive.entries[i], inflated);
        if (!data) return zip_corrupt_error(path);
        return write_file_creating_parents(output, *data);
    });
}

Flow sixma_zip_siyahi(Interpreter&, const NativeFunction&, std::span<Value> args,
                      std::span<NamedArg>) {
    ZipArchive archive = TRY(read_zip_entries(library_value_text(args[0])));
    std::vector<Value> items;
    items.reserve(archive.entries.size());
    for (const ZipEntryInfo& entry : archive.entries)
        items.push_back(dict_value_from_entries({
            {"ad", text_value_from_str(entry.name)},
            {"ölçü", Value::from_int(entry.uncompressed_size)},
            {"sıxılmış", Value::from_int(entry.compressed_size)},
            {"qovluq", Value::from_bool(entry.name.ends_with('/'))},
        }));
    return list_value_new(std::move(items));
}

Flow sixma_zip_oxu(Interpreter&, const NativeFunction&, std::span<Value> args,
                   std::span<NamedArg>) {
    std::string path = library_value_text(args[0]);
    std::string name = library_value_text(args[1]);
    ZipArchive archive = TRY(read_zip_entries(path));
    for (auto it = archive.entries.rbegin(); it != archive.entries.rend(); ++it) {
        if (it->name != name) continue;
        std::optional<std::string> data = read_zip_entry_data(archive.bytes, *it);
        if (!data) return zip_corrupt_error(path);
        return bytes_value_new(std::move(*data));
    }
    return sixma_error(format_message("\"{}\" arxivdə yoxdur", {name}));
}

}  // namespace sirav
