// The machine's tables as the compiler uses them: a method call is marked
// for a fast arm only for the methods the machine has one for, whatever
// other built-in method the name is.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "deyer/metod_adlari.h"
#include "sintaksis/parser.h"
#include "vm/kod.h"
#include "vm/kompilyator.h"

using namespace sirav;

namespace {

TEST(MasinCedveli, OnlyMethodsWithAFastArmCarryACode) {
    // `x.<name>(1)` for every built-in method name, in list order.
    std::string text = "dəyişən x = 0\n";
    for (size_t i = 1; i < kMethodNameCount; ++i) {
        text += "x.";
        text += kMethodNameTexts[i];
        text += "(1)\n";
    }
    Diagnostics diagnostics;
    Program program = parse(source_file_new("cedvel.srv", text), diagnostics);
    ASSERT_FALSE(diagnostics.has_errors());
    Rc<CompiledCode> code = compile_program(program);
    ASSERT_TRUE(code);

    const std::set<std::string_view> fast = {"əlavə", "uzunluq", "ehtiva"};
    std::set<uint8_t> fast_codes;
    size_t calls = 0;
    for (const Instruction& in : code->instructions) {
        if (in.op != Op::MetodÇağır) continue;
        ++calls;
        const std::string_view name = code->names[in.a]->view();
        if (fast.count(name)) {
            EXPECT_NE(in.x, 0) << name;
            fast_codes.insert(in.x);
        } else {
            EXPECT_EQ(in.x, 0) << name;
        }
    }
    EXPECT_EQ(calls, kMethodNameCount - 1);
    EXPECT_EQ(fast_codes.size(), fast.size());
}

}  // namespace
