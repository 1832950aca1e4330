// ChunkedBytes: what goes in comes out whole and in order, whether it
// stayed in the first piece or spread over mapped pieces, and the buffer
// can be filled again after `take`; a caller's fixed first piece takes
// what fits in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "ortaq/parcali_bayt.h"

namespace sirav {
namespace {

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
    return bytes;
}

TEST(ChunkedBytes, GathersWhatWasWritten) {
    constexpr size_t kPiece = ChunkedBytes::kPieceBytes;
    // (first room, total, step): inside the first piece, exactly filling
    // it, across several mapped pieces, and written through `room`.
    struct Case {
        size_t first, total, step;
    } const cases[] = {{16, 0, 1},
                       {16, 5, 3},
                       {4096, 4096, 4096},
                       {1, 100000, 7},
                       {kPiece, kPiece, 65536},
                       {kPiece, kPiece + 1, 65536},
                       {1000, 2 * kPiece + 12345, 1 << 20},
                       {2 * kPiece, 2 * kPiece + 5, 1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.total << " " << c.step);
        const std::string expected = pattern(c.total, static_cast<unsigned>(c.step));
        ChunkedBytes bytes(c.first);
        for (size_t at = 0; at < c.total; at += c.step)
            bytes.append(std::string_view(expected).substr(at, c.step));
        ASSERT_EQ(bytes.size(), c.total);
        std::string visited;
        bytes.each_piece([&](std::string_view piece) { visited += piece; });
        EXPECT_TRUE(visited == expected);
        std::string taken = bytes.take();
        EXPECT_TRUE(taken == expected);
        EXPECT_EQ(bytes.size(), 0u);
        // Filled again through `room` with a cap on each step.
        for (size_t at = 0; at < c.total;) {
            std::span<char> room = bytes.room(c.step);
            ASSERT_GE(room.size(), 1u);
            ASSERT_LE(room.size(), c.step);
            size_t count = std::min(room.size(), c.total - at);
            std::copy_n(expected.data() + at, count, room.data());
            bytes.commit(count);
            at += count;
        }
        EXPECT_TRUE(bytes.take() == expected);
    }
}

TEST(ChunkedBytes, AFixedFirstPieceTakesWhatFitsInPlace) {
    constexpr size_t kPiece = ChunkedBytes::kPieceBytes;
    // (fixed room, total): less than the room, exactly it, past it into
    // mapped pieces.
    struct Case {
        size_t room, total;
    } const cases[] = {{0, 0}, {0, 5}, {100, 40}, {100, 100}, {100, 101}, {1000, 2 * kPiece + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.room << " " << c.total);
        const std::string expected = pattern(c.total, 5);
        std::string fixed(c.room, '\0');
        ChunkedBytes bytes(std::span<char>(fixed.data(), fixed.size()));
        bytes.append(expected);
        ASSERT_EQ(bytes.size(), c.total);
        // What fits went where the caller wanted it.
        size_t in_place = std::min(c.room, c.total);
        EXPECT_TRUE(fixed.compare(0, in_place, expected, 0, in_place) == 0);
        std::string moved(c.total, '\0');
        bytes.move_into(moved.data());
        EXPECT_TRUE(moved == expected);
        EXPECT_EQ(bytes.size(), 0u);
    }
}

}  // namespace
}  // namespace sirav
