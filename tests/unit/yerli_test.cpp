// Builtin functions, native objects, module values and the library-module
// cache.
#include <gtest/gtest.h>

#include "deyer/deyerler.h"
#include "emeliyyat/gosterim.h"

using namespace sirav;

namespace {

// Builds native functions, native objects and modules directly and checks their counts, identity
// and lookups. No Interpreter is constructed here: the storage gives two stable, distinct
// addresses, so whatever receives one may use it as an identity but must not read its members. The
// slot must be 0 or 1, and the cache test relies on the same slot giving the same address on each
// call.
Interpreter& interpreter_at(size_t slot) {
    alignas(16) static char storage[2][64];
    return *reinterpret_cast<Interpreter*>(storage[slot]);
}

// A sibling of ChannelState under the same base, so that a downcast to the wrong state type can be
// tried.
struct QuantityState : NativeState {
    double amount = 0;
};
struct ChannelState : NativeState {
    std::vector<Value> queue;
};

// Packs what arrived into one number: tens for positional arguments, units for named ones, and 100
// more if the function carries state. Two positional and one named without state give 21.
Flow count_args(Interpreter&, const NativeFunction& self, std::span<Value> args,
                std::span<NamedArg> named) {
    return Value::from_int(static_cast<int64_t>(args.size() * 10 + named.size()) +
                           (self.state ? 100 : 0));
}

}  // namespace

TEST(NativeFunctions, TableEntriesAndClosures) {
    static constexpr NativeEntry kEntry{"say", 1, NativeFunction::kNoMax, &count_args};
    Value f = native_function_from_entry(kEntry);
    const NativeFunction& nf = f.as<NativeFunction>();
    // Interned text is compared by pointer: equal names must be the same object.
    EXPECT_EQ(nf.name.get(), intern_text("say").get());
    // The kNoMax marker must come out as an absent maximum, leaving only the lower bound of 1 to
    // be enforced.
    EXPECT_FALSE(nf.max().has_value());
    EXPECT_FALSE(nf.accepts(0));
    EXPECT_TRUE(nf.accepts(1));
    EXPECT_TRUE(nf.accepts(1000));

    std::vector<Value> args = {Value::from_int(1), Value::from_int(2)};
    std::vector<NamedArg> named = {{intern_text("a"), Value()}};
    EXPECT_EQ(nf.call(interpreter_at(0), args, named).value().as_int(), 21);

    // A maximum of 0 is a real limit, unlike std::nullopt below, which means no upper bound.
    Value zero = native_function_new("heç", 0, 0u, &count_args);
    EXPECT_TRUE(zero.as<NativeFunction>().accepts(0));
    EXPECT_FALSE(zero.as<NativeFunction>().accepts(1));

    // A closure keeps what it captured alive for as long as the function.
    Value captured = list_value_new({Value::from_int(7)});
    Value closure = native_function_new(
        "götür", 0, std::nullopt,
        [captured](Interpreter&, std::span<Value> a, std::span<NamedArg>) -> Flow {
            return Value::from_int(captured.as_list().items[0].as_int() + int64_t(a.size()));
        });
    // The local and the lambda's copy make 2; a higher count would mean that building the function
    // left a stray copy behind.
    EXPECT_EQ(captured.payload_refcount(), 2u);
    // The captured 7 plus two positional arguments gives 9.
    EXPECT_EQ(closure.as<NativeFunction>().call(interpreter_at(0), args, {}).value().as_int(), 9);
    closure = Value();
    EXPECT_EQ(captured.payload_refcount(), 1u);
}

TEST(NativeObjects, DowncastByExactStateType) {
    auto channel = make_rc<ChannelState>();
    Value obj = Value::from(native_object_new("Kanal", channel));
    EXPECT_EQ(channel->rc_count(), 2u);
    // A failed downcast must give an empty handle and leave the count at 2, one for the local and
    // one for the object.
    EXPECT_FALSE(native_downcast<QuantityState>(obj));
    EXPECT_EQ(channel->rc_count(), 2u);
    Rc<ChannelState> back = native_downcast<ChannelState>(obj);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.get(), channel.get());
    // Neither a value that is not a native object nor an object without state is an error; both
    // give an empty handle.
    EXPECT_FALSE(native_downcast<ChannelState>(list_value_new()));
    EXPECT_FALSE(native_downcast<ChannelState>(Value::from(native_object_new("boş"))));
    EXPECT_EQ(value_type_text(obj), "Kanal");
}

// The object holds the method, the method holds the state, and the object holds the state as well.
// If the state counted its object in return, the ring would never reach zero by counting alone.
TEST(NativeObjects, StateSeesItsObjectWithoutOwningIt) {
    auto state = make_rc<QuantityState>();
    Value obj = Value::from(native_object_new("kəmiyyət", state));
    Value method = native_function_new(
        "özü", 0, 0u, [state](Interpreter&, std::span<Value>, std::span<NamedArg>) -> Flow {
            return state->owner_value();
        });
    obj.as<NativeObject>().methods.set(intern_text("özü"), method);
    Value self = method.as<NativeFunction>().call(interpreter_at(0), {}, {}).value();
    EXPECT_TRUE(same_payload(self, obj));
    // This handle also owns the object, so it has to go first for the next line to drop the last
    // reference.
    self = Value();
    obj = Value();  // the object goes; the method and the state stay
    EXPECT_TRUE(method.as<NativeFunction>().call(interpreter_at(0), {}, {}).value().is_null());
}

// The second "a" overwrites the value in place: the entries are a=3 then b=2, not b followed by a.
TEST(Modules, LaterKeysReplaceAndKeepTheirPlace) {
    Rc<ModuleRecord> m = module_value_new(
        "m", {{"a", Value::from_int(1)}, {"b", Value::from_int(2)}, {"a", Value::from_int(3)}});
    ASSERT_EQ(m->members.size(), 2u);
    EXPECT_EQ(m->members.entries()[0].name->view(), "a");
    EXPECT_EQ(m->members.entries()[0].value.as_int(), 3);
    EXPECT_EQ(m->members.entries()[1].value.as_int(), 2);
    EXPECT_TRUE(m->callable.is_empty());
    EXPECT_EQ(module_name(*m).get(), intern_text("m").get());
}

TEST(Modules, LibraryCacheIsPerInterpreter) {
    Rc<ModuleRecord> xml = module_value_new("xml", {});
    EXPECT_FALSE(module_cache_get(interpreter_at(0), "xml"));
    module_cache_put(interpreter_at(0), "xml", xml);
    EXPECT_EQ(module_cache_get(interpreter_at(0), "xml").get(), xml.get());
    // The entry stored for slot 0 must stay invisible to the other interpreter under the same
    // name.
    EXPECT_FALSE(module_cache_get(interpreter_at(1), "xml"));
    Rc<ModuleRecord> other = module_value_new("xml", {});
    module_cache_put(interpreter_at(0), "xml", other);
    EXPECT_EQ(module_cache_get(interpreter_at(0), "xml").get(), other.get());
    // Replacing the entry released the old record, so only the local handle still counts.
    EXPECT_EQ(xml->rc_count(), 1u);
}

TEST(Modules, SharedAccessors) {
    Value dict = dict_value_new();
    Rc<DictRecord> same = dict_rc_or_new(dict);
    // Writing through the returned handle shows up in `dict`, which proves it is the same record
    // and not a copy.
    same->set(Value::from_int(1), Value());
    EXPECT_EQ(dict.as_dict().size(), 1u);
    Rc<DictRecord> fresh = dict_rc_or_new(Value());
    EXPECT_EQ(fresh->size(), 0u);
    // For a value that is not a dictionary the caller gets a new record and is its sole owner.
    EXPECT_EQ(fresh->rc_count(), 1u);

    EXPECT_EQ(list_items_or_empty(list_value_new({Value(), Value()})).size(), 2u);
    // A tuple is not taken for a list, so its three items come back as none.
    EXPECT_TRUE(list_items_or_empty(tuple_value_new({Value(), Value(), Value()})).empty());
}
