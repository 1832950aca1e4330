// The bytes of large payloads: every record kind that holds one notes it
// when it is made or grows and when it goes, to the byte, small ones never;
// a cycle around one is collected once the payloads made since the last
// collection pass the young step, and an old one once they pass the old
// step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "deyer/deyerler.h"
#include "muhit/yigici.h"

using namespace sirav;

namespace {

int64_t held() {
    return detail::t_payloads.held;
}

Value text_of(size_t bytes) {
    return Value::from_text(
        Text::build(bytes, bytes, [&](char* data) { std::memset(data, 'a', bytes); }));
}

// A payload holder of `bytes` bytes, made the way the runtime makes it.
struct Payload {
    const char* name;
    std::function<Value(size_t bytes)> make;
};

const std::vector<Payload>& payloads() {
    static const std::vector<Payload> all = {
        {"a text", text_of},
        {"a text grown by appends",
         [](size_t bytes) {
             TextRef text = Text::make("a");
             while (text->size() < bytes)
                 Text::append_unique(text, "abcdefgh", 8);
             return Value::from_text(std::move(text));
         }},
        {"a byte string", [](size_t bytes) { return bytes_value_new(std::string(bytes, 'b')); }},
        {"a list made whole",
         [](size_t bytes) {
             return list_value_new(std::vector<Value>(bytes / sizeof(Value), Value::from_int(0)));
         }},
        {"a list grown item by item",
         [](size_t bytes) {
             Value list = list_value_new();
             ListRecord& record = list.as_list();
             while (record.items.size() * sizeof(Value) < bytes)
                 record.items.push_back(Value::from_int(1));
             return list;
         }},
        {"a list grown by inserts at its end",
         [](size_t bytes) {
             Value list = list_value_new();
             ListRecord& record = list.as_list();
             while (record.items.size() * sizeof(Value) < bytes)
                 record.items.insert(record.items.end(), Value::from_int(1));
             return list;
         }},
        {"a list resized, then given a range",
         [](size_t bytes) {
             Value list = list_value_new();
             ItemStore& items = list.as_list().items;
             items.resize(bytes / sizeof(Value) / 2);
             std::vector<Value> more(bytes / sizeof(Value) / 2, Value::from_int(2));
             items.insert(items.end(), more.begin(), more.end());
             return list;
         }},
        {"a list filled by assignment, and a copy of it",
         [](size_t bytes) {
             ItemStore items;
             items.assign(bytes / sizeof(Value), Value::from_int(3));
             Value list = list_value_new(items.take());
             return Value::from(make_rc<ListRecord>(list.as_list()));
         }},
        {"a tuple",
         [](size_t bytes) {
             return tuple_value_new(std::vector<Value>(bytes / sizeof(Value), Value::from_int(0)));
         }},
        {"a set",
         [](size_t bytes) {
             Value set = set_value_new();
             for (int64_t i = 0; i < static_cast<int64_t>(bytes / 24); ++i)
                 set.as<SetRecord>().add(Value::from_int(i));
             return set;
         }},
        {"a big integer",
         [](size_t bytes) {
             BigInt n = 1;
             n <<= static_cast<mp_bitcnt_t>(bytes * 8);
             return int_value_from_bigint(std::move(n));
         }},
        {"a dictionary",
         [](size_t bytes) {
             Value dict = dict_value_new();
             for (int64_t i = 0; i < static_cast<int64_t>(bytes / 32); ++i)
                 dict.as<DictRecord>().set(Value::from_int(i), Value());
             return dict;
         }},
    };
    return all;
}

}  // namespace

TEST(PayloadBytes, EachHolderNotesItsLargePayloadAndGivesItBack) {
    for (const Payload& payload : payloads()) {
        SCOPED_TRACE(payload.name);
        const int64_t before = held();
        {
            Value small = payload.make(kLargePayloadBytes / 4);
            EXPECT_EQ(held(), before) << "a small payload was noted";
        }
        {
            Value large = payload.make(size_t(1) << 20);
            EXPECT_GE(held() - before, int64_t(1) << 20);
            EXPECT_LE(held() - before, int64_t(3) << 20);
        }
        EXPECT_EQ(held(), before) << "what was noted did not go with its holder";
    }
}

// The old generation is due once the payloads grew past `kOldBytes` and
// past what its last collection left, whatever the record counts say.
TEST(PayloadBytes, TheOldGenerationIsDueByBytes) {
    struct Case {
        uint64_t held, gained;
        Generation due;
    };
    const uint64_t step = kOldBytes;
    const Case cases[] = {
        {0, step, Generation::Young},
        {0, step + 1, Generation::Old},
        {step * 3, step * 3, Generation::Young},  // no more than what is live
        {step * 3, step * 3 + 1, Generation::Old},
    };
    for (const Case& c : cases)
        EXPECT_EQ(due_generation(0, 0, 1000, 0, c.held, c.gained), c.due)
            << c.held << " " << c.gained;
}

TEST(PayloadBytes, ACycleAroundPayloadsGoesPastTheYoungStep) {
    collect_due();  // what was asked for before
    const int64_t before = held();
    const size_t each = size_t(1) << 20;
    // Cycles of one dictionary around a payload, dropped, until a
    // collection is asked for.
    uint64_t made = 0;
    while (!detail::g_attention.half.collect && made < 4 * (kYoungBytes >> 20)) {
        Value dict = dict_value_new();
        dict.as<DictRecord>().set(Value::from_int(0), text_of(each));
        dict.as<DictRecord>().set(Value::from_int(1), dict);
        ++made;
    }
    EXPECT_TRUE(detail::g_attention.half.collect);
    EXPECT_GE(held() - before, static_cast<int64_t>(kYoungBytes));
    EXPECT_LE(held() - before, static_cast<int64_t>(kYoungBytes + 2 * each));
    collect_due();
    EXPECT_EQ(held(), before);
}

TEST(PayloadBytes, AnOldCycleGoesWhenThePayloadsPassTheOldStep) {
    Value cycle = list_value_new({text_of(size_t(1) << 20)});
    cycle.as_list().items.push_back(cycle);
    collect_everything();  // the cycle is old now
    const int64_t before = held();
    cycle = Value();
    collect_young();
    EXPECT_EQ(held(), before) << "a young collection freed an old record";
    {
        Value live = text_of(static_cast<size_t>(kOldBytes) + (size_t(1) << 20));
        EXPECT_TRUE(detail::g_attention.half.collect);
        collect_due();
        EXPECT_EQ(held(), before - (int64_t(1) << 20) + static_cast<int64_t>(live.as_text().size()))
            << "the old step did not collect the old generation";
    }
}
