// The library modules' kit: slots given or absent, the library text of
// values, white space, general category N, and whole files whose failures
// carry the system's own words.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gecici_qovluq.h"
#include "modullar/kit/kit.h"
#include "operator_komekci.h"
#include "ortaq/unikod.h"

using namespace sirav;
using sirav::test::describe;
using sirav::test::TempFolder;

namespace {

// Checks the helpers that library modules use to read optional arguments, turn values into text,
// drop white space, classify numeric characters, and read or write whole files. Results are mostly
// compared as text: describe renders what a call gave back, and outcome brings a failed Result
// into the same form, or answers "ok" without showing the value. The file test is one sequence in
// a single temporary folder, so its later steps depend on what the earlier ones wrote or left
// missing.
template <typename T>
std::string outcome(Result<T> r) {
    if (!r.is_ok()) return describe(std::move(r).propagate());
    return "ok";
}

}  // namespace

TEST(Kit, SlotsGivenOrAbsent) {
    // Slot 0 holds a null that was given, slot 1 the marker for an argument left out. The two must
    // stay distinct.
    ArgSlots slots{Value::null(), Value::empty()};
    ASSERT_NE(slot_given(slots, 0), nullptr);
    EXPECT_TRUE(slot_given(slots, 0)->is_null());
    EXPECT_EQ(slot_given(slots, 1), nullptr);
    // The default replaces only an absent argument: the given null stays null, while the empty
    // slot yields 3.
    EXPECT_TRUE(slot_or(slots, 0, Value::from_int(3)).is_null());
    EXPECT_EQ(slot_or(slots, 1, Value::from_int(3)).as_int(), 3);
}

TEST(Kit, LibraryTexts) {
    std::vector<Value> values{text_value_from_str("a'b"),
                              Value::null(),
                              Value::from_bool(true),
                              Value::from_float(2.0),
                              Value::from_float(1e300 * 1e300),
                              list_value_new({text_value_from_str("x"), Value::from_float(0.5)}),
                              tuple_value_new({Value::from_int(1)}),
                              bytes_value_new("\x01z")};
    // Text at the top level stays bare, but inside a list it is quoted. The product 1e300 * 1e300
    // overflows to infinity, hence "inf".
    EXPECT_EQ(values_to_texts(values),
              (std::vector<std::string>{"a'b", "None", "True", "2.0", "inf", "['x', 0.5]", "(1,)",
                                        "b'\\x01z'"}));
}

TEST(Kit, WhiteSpaceAndNumbers) {
    EXPECT_EQ(remove_white_space(" a\tb\n\u00a0c\u3000d\u2028"), "abcd");
    EXPECT_EQ(remove_white_space("ə\u200bə"), "ə\u200bə");  // a format character stays
    EXPECT_TRUE(unicode_is_number(U'7'));
    EXPECT_TRUE(unicode_is_number(U'\u0663'));  // Arabic-Indic three (Nd)
    EXPECT_TRUE(unicode_is_number(U'\u2167'));  // Roman numeral eight (Nl)
    EXPECT_TRUE(unicode_is_number(U'\u00bd'));  // one half (No)
    EXPECT_FALSE(unicode_is_number(U'a'));
    EXPECT_FALSE(unicode_is_number(U'\u0259'));
}

TEST(Kit, FilesAndTheirErrors) {
    TempFolder folder("kit_test");
    std::string file = folder.path() + "/a.txt";
    EXPECT_EQ(describe(library_write_file(file, "salam")), "Null");
    EXPECT_EQ(library_read_file(file, "").value(), "salam");

    std::string missing = folder.path() + "/yox.txt";
    // The template applies only when the file is missing, and its {} becomes the path. With an
    // empty template the same failure carries the system's text under another error kind.
    EXPECT_EQ(outcome(library_read_file(missing, "\"{}\" tapılmadı")),
              "FaylTapılmadıXətası: \"" + missing + "\" tapılmadı [SRV-R009]");
    EXPECT_EQ(outcome(library_read_file(missing, "")),
              "GirişÇıxışXətası: No such file or directory (os error 2) [SRV-R009]");
    EXPECT_EQ(outcome(library_read_file(folder.path(), "x")),
              "GirişÇıxışXətası: Is a directory (os error 21) [SRV-R009]");
    // The explicit length 3 keeps the NUL inside the name; from the bare literal the string would
    // end at "a".
    EXPECT_EQ(outcome(library_read_file(std::string("a\0b", 3), "x")),
              "GirişÇıxışXətası: file name contained an unexpected NUL byte [SRV-R009]");

    std::string deep = folder.path() + "/b/c/d.txt";
    // This must run before the call with true, which creates b/c; afterwards the same write would
    // no longer fail.
    EXPECT_EQ(describe(library_write_file(deep, "x")),
              "GirişÇıxışXətası: No such file or directory (os error 2) [SRV-R009]");
    EXPECT_EQ(describe(library_write_file(deep, "x", true)), "Null");
    EXPECT_EQ(library_read_file(deep, "").value(), "x");

    // The byte 0xFF never occurs in UTF-8. Writing accepts it, and only the text read refuses it.
    ASSERT_EQ(describe(library_write_file(file, "\xff")), "Null");
    EXPECT_EQ(outcome(library_read_text_file(file, "")),
              "KodlaşdırmaXətası: \"" + file + "\" faylı UTF-8 deyil [SRV-L001]");
}
