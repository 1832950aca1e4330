// Diagnostics: collection (suppression, duplicates, rollback) and rendering
// with and without colour.
#include <gtest/gtest.h>

#include <cstdlib>

#include "menbe/menbe.h"
#include "menbe/xeta.h"

using namespace sirav;

namespace {
// Checks what a collector keeps and counts as errors and warnings are pushed, then how kept
// entries turn into text. Rendering takes either one Diagnostic or a whole sorted collector, and
// resolves each place through a registered source file. The rendering tests share a small fixture
// text that fixes the expected lines and columns, so editing it shifts those expectations. The
// closing line of each block is this prefix followed by the diagnostic's code.
const std::string kDoc = SIRAV_DOC_BASE;
}

// The duplicate key covers code, source and start, but neither length nor helps. A repeat adds no
// item yet still raises the error total, so the first two pushes give 1 item and a total of 2.
// Warnings leave that total alone.
TEST(Diagnostics, DuplicatesSuppressionAndTotals) {
    Diagnostics d;
    d.push_error("SRV-P001", "M", Yer{0, 5, 1}, "N");
    d.push_error("SRV-P001", "M", Yer{0, 5, 3}, "N", {"other help"});  // same key
    EXPECT_EQ(d.items().size(), 1u);
    EXPECT_EQ(d.error_total(), 2u);
    d.push_error("SRV-P001", "M", Yer{0, 6, 1}, "N");
    EXPECT_EQ(d.items().size(), 2u);
    d.push_error("SRV-P001", "M", Yer{1, 5, 1}, "N");  // other source
    EXPECT_EQ(d.items().size(), 3u);
    d.push_warning("SRV-L016", "W", Yer{0, 1, 1});
    d.push_warning("SRV-L016", "W", Yer{0, 1, 1});
    EXPECT_EQ(d.items().size(), 4u);
    EXPECT_EQ(d.error_total(), 4u);
    // Two errors without a place also count as duplicates of each other: one new item, two more in
    // the total.
    d.push_error("SRV-X001", "no place", std::nullopt);
    d.push_error("SRV-X001", "no place", std::nullopt);
    EXPECT_EQ(d.items().size(), 5u);
    EXPECT_EQ(d.error_total(), 6u);

    // Suppression works before counting, so unlike a duplicate the push changes neither the items
    // nor the total.
    d.suppress_code("SRV-P002");
    d.push_error("SRV-P002", "gone", Yer{0, 9, 1});
    EXPECT_EQ(d.items().size(), 5u);
    EXPECT_EQ(d.error_total(), 6u);
    // Selection goes by stored items: three placed errors and one without a place give 4, while
    // the total stands at 6.
    EXPECT_EQ(d.select_errors().size(), 4u);
    EXPECT_EQ(d.select_warnings().size(), 1u);
}

TEST(Diagnostics, RollbackForgetsWhatTheUndoneParseReported) {
    Diagnostics d;
    d.push_error("SRV-P001", "a", Yer{0, 1, 1});
    auto cp = d.checkpoint();
    d.push_error("SRV-P001", "b", Yer{0, 2, 1});
    d.push_error("SRV-P001", "b", Yer{0, 2, 1});
    d.push_warning("SRV-P017", "c", Yer{0, 3, 1});
    EXPECT_EQ(d.error_total(), 3u);
    // Rolling back must also take the repeat of "b" out of the total, which falls from 3 to 1.
    d.rollback(cp);
    EXPECT_EQ(d.items().size(), 1u);
    EXPECT_EQ(d.error_total(), 1u);
    // Accepted as new because the rollback dropped its duplicate key too; otherwise a second parse
    // of the same text would lose its error.
    d.push_error("SRV-P001", "b", Yer{0, 2, 1});
    EXPECT_EQ(d.items().size(), 2u);
    d.push_error("SRV-P001", "a", Yer{0, 1, 1});  // still known from before
    EXPECT_EQ(d.items().size(), 2u);
}

class Rendering : public ::testing::Test {
protected:
    void SetUp() override {
        file =
            source_file_new("a.srv", "bir\niki\nüç: x\tyz\n" + std::string(9, '\n') + "\tt\tu\n");
    }
    Diagnostic at(uint32_t start, uint32_t length, std::string note = "N") {
        Diagnostic d;
        d.code = "SRV-P001";
        d.message = "M";
        d.note = std::move(note);
        d.location = Yer{file->index(), start, length};
        return d;
    }
    SourceRef file;
};

// Offset 12 less the line start 8, plus one, gives column 5. Tab stops lie every four cells, so
// the tab after x, at cell 5, becomes three spaces.
TEST_F(Rendering, PlainBlock) {
    EXPECT_EQ(render_diagnostic(at(12, 1), ColorMode::Off),
              "✖ SRV-P001  M\n"
              "   ┌─ a.srv:3:5\n"
              "   │\n"
              "  3│ üç: x   yz\n"
              "   │     ^ N\n"
              "   │\n"
              "  = sənəd: " +
                  kDoc + "SRV-P001");
}

TEST_F(Rendering, MarkersTabsAndGutter) {
    // The tab before the column widens it; the span stops at the line end.
    Diagnostic d = at(14, 50, "");
    // Helps print in the order given, before the documentation line. The span of 50 shrinks to two
    // markers, for y and z, and the empty note leaves no trailing space.
    d.helps = {"birinci", "ikinci"};
    d.severity = Severity::Xəbərdarlıq;
    EXPECT_EQ(render_diagnostic(d, ColorMode::Off),
              "⚠ SRV-P001  M\n"
              "   ┌─ a.srv:3:7\n"
              "   │\n"
              "  3│ üç: x   yz\n"
              "   │         ^^\n"
              "   │\n"
              "  = kömək: birinci\n"
              "  = kömək: ikinci\n"
              "  = sənəd: " +
                  kDoc + "SRV-P001");
    // Line 13: two digits widen the gutter; a zero-length span shows one
    // marker; a tab after the column does not move it.
    std::string block = render_diagnostic(at(27, 0), ColorMode::Off);
    EXPECT_NE(block.find("    ┌─ a.srv:13:2\n    │\n  13│     t   u\n    │     ^ N\n"),
              std::string::npos)
        << block;
}

TEST_F(Rendering, WithoutPlaceAndWithColour) {
    Diagnostic d;
    d.code = "SRV-L004";
    d.message = "M";
    // A note hangs on the marker line, so without a source excerpt it has nowhere to go.
    d.note = "not shown";
    d.helps = {"h"};
    EXPECT_EQ(render_diagnostic(d, ColorMode::Off),
              "✖ SRV-L004  M\n  = kömək: h\n  = sənəd: " + kDoc + "SRV-L004");
    // A place that resolves to no source must give the same output as no place at all.
    d.location = Yer{999999, 0, 1};  // unregistered source
    EXPECT_EQ(render_diagnostic(d, ColorMode::Off),
              "✖ SRV-L004  M\n  = kömək: h\n  = sənəd: " + kDoc + "SRV-L004");
    // Taking out the escape sequences leaves the plain layout. The line number and its bar are
    // coloured separately, so the reset between them is part of the expectation.
    EXPECT_EQ(render_diagnostic(at(0, 1), ColorMode::On),
              "\x1b[31m✖ SRV-P001\x1b[0m  \x1b[1mM\x1b[0m\n"
              "   \x1b[90m┌─\x1b[0m \x1b[1ma.srv:1:1\x1b[0m\n"
              "   \x1b[90m│\x1b[0m\n"
              "  \x1b[90m1\x1b[0m\x1b[90m│\x1b[0m bir\n"
              "   \x1b[90m│\x1b[0m \x1b[31m^\x1b[0m \x1b[31mN\x1b[0m\n"
              "   \x1b[90m│\x1b[0m\n"
              "  \x1b[90m= sənəd:\x1b[0m " +
                  kDoc + "SRV-P001");
}

// Pushed out of order on purpose. Errors come before warnings even though the warning starts at
// offset 0, and among errors the one without a place leads, followed by the rest in order of
// start.
TEST_F(Rendering, SortedListAndSummary) {
    Diagnostics d;
    d.push_warning("SRV-L016", "w", Yer{file->index(), 0, 1});
    d.push_error("SRV-P001", "late", Yer{file->index(), 5, 1});
    d.push_error("SRV-P001", "early", Yer{file->index(), 1, 1});
    d.push_error("SRV-P001", "nowhere", std::nullopt);
    std::string sorted = render_sorted_diagnostics(d, ColorMode::Off);
    // The warning is found by its sign, since its message "w" also occurs inside "nowhere".
    size_t nowhere = sorted.find("nowhere"), early = sorted.find("early"),
           late = sorted.find("late"), warning = sorted.find("⚠");
    EXPECT_LT(nowhere, early);
    EXPECT_LT(early, late);
    EXPECT_LT(late, warning);
    EXPECT_NE(sorted.find("SRV-P001\n\n✖"), std::string::npos);
    std::string summary = render_diagnostics_summary(d, false);
    EXPECT_EQ(summary, sorted + "\n\n3 xəta, 1 xəbərdarlıq\n");
    // Cutting after the last blank line isolates the totals from the blocks above them.
    EXPECT_EQ(render_diagnostics_summary(d, true).substr(
                  render_diagnostics_summary(d, true).rfind("\n\n") + 2),
              "\x1b[31m3 xəta\x1b[0m, \x1b[33m1 xəbərdarlıq\x1b[0m\n");

    Diagnostics warnings;
    warnings.push_warning("SRV-L016", "w", std::nullopt);
    EXPECT_EQ(render_diagnostics_summary(warnings, false)
                  .substr(render_diagnostics_summary(warnings, false).rfind("\n\n") + 2),
              "1 xəbərdarlıq\n");
    Diagnostics none;
    EXPECT_EQ(render_diagnostics_summary(none, false), "✓ Xəta yoxdur\n");
    EXPECT_EQ(render_diagnostics_summary(none, true), "\x1b[32m✓ Xəta yoxdur\x1b[0m\n");
}

// Recognised words in SIRAV_RENG win over NO_COLOR: "hemise" turns colour on even with NO_COLOR=1.
// Case is folded for ASCII letters only and spaces are not trimmed, so "HƏMİŞƏ" and " 1" go
// unrecognised and the decision falls to NO_COLOR.
TEST(Colour, EnvironmentDecides) {
    struct Case {
        const char* reng;  // null: unset
        const char* no_color;
        bool expected;
    } cases[] = {
        {"0", nullptr, false},       {"never", nullptr, false}, {"HECVAXT", nullptr, false},
        {"heçvaxt", nullptr, false}, {"1", "", true},           {"Always", "", true},
        {"hemise", "1", true},       {"həmişə", "", true},      {"HƏMİŞƏ", "", false},
        {"yes", "", false},          {nullptr, "", false},      {" 1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reng ? c.reng : "(unset)");
        if (c.reng)
            setenv("SIRAV_RENG", c.reng, 1);
        else
            unsetenv("SIRAV_RENG");
        if (c.no_color)
            setenv("NO_COLOR", c.no_color, 1);
        else
            unsetenv("NO_COLOR");
        EXPECT_EQ(diagnostics_color_enabled(), c.expected);
    }
    // The environment belongs to the whole process, so the last case would otherwise carry over
    // into later tests.
    unsetenv("SIRAV_RENG");
    unsetenv("NO_COLOR");
}
