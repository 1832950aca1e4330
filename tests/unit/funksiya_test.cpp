// User-function calls that scripts cannot reach yet: a memoized method
// bound to different receivers keeps one cache entry per receiver.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "icra/icraci/cagiris.h"
#include "icra/icraci/funksiya_qeydi.h"
#include "icra/icraci/icraci.h"
#include "muhit/muhit.h"
#include "ortaq/interner.h"
#include "sintaksis/parser.h"
#include "vm/mod.h"

using namespace sirav;

namespace {

// Runs a script that defines a memoized function, binds that function to integer receivers from
// C++, and calls it twice per receiver with the same argument. The body counts its runs in a
// global, so the final count tells whether results came from the cache. The script has to run
// first, since that is what puts the function and the counter into the globals.
TEST(Funksiya, MemoizedMethodKeysOnItsReceiver) {
    SourceRef source = source_file_new("funksiya.srv",
                                       "dəyişən işlədi = 0\n"
                                       "@yaddaşla\n"
                                       "funksiya m(x)\n"
                                       "  işlədi += 1\n"
                                       "  qaytar özü * 10 + x\n"
                                       "son\n");
    Diagnostics diagnostics;
    Program program = parse(source, diagnostics);
    ASSERT_FALSE(diagnostics.has_errors());
    Rc<Interpreter> interp = Interpreter::create({}, &kBytecodeMachine);
    RunOutcome outcome = run_program(*interp, program, {});
    ASSERT_FALSE(std::holds_alternative<UncaughtError>(outcome));
    const Value* m = env_find_value(*interp->globals, *intern_text("m"));
    ASSERT_TRUE(m && m->is(Value::Function));

    // Each call binds afresh, so a cached result has to be found through the receiver's value, not
    // the bound object. A failed or non-integer result becomes -1, which no expectation below
    // matches.
    auto call = [&](int64_t receiver, int64_t x) -> int64_t {
        Rc<UserFunction> bound = bind_method(m->as<UserFunction>(), Value::from_int(receiver));
        Value args[1] = {Value::from_int(x)};
        Flow r = call_user_function(*interp, *bound, args, {}, std::nullopt);
        EXPECT_TRUE(r.is_ok());
        return r.is_ok() && r.value().is_int() ? r.value().as_int() : -1;
    };
    EXPECT_EQ(call(1, 2), 12);
    EXPECT_EQ(call(3, 2), 32);
    EXPECT_EQ(call(1, 2), 12);
    EXPECT_EQ(call(3, 2), 32);
    // Four calls with two distinct receivers leave the counter at 2: the repeated pair never ran
    // the body.
    const Value* runs = env_find_value(*interp->globals, *intern_text("işlədi"));
    ASSERT_TRUE(runs && runs->is_int());
    EXPECT_EQ(runs->as_int(), 2);
}

}  // namespace
