// The waiting read alone, over a pipe: slices, a stop, and the bytes that come after it.
#include <gtest/gtest.h>

#include <string_view>

#include <unistd.h>

#include "Errors.h"
#include "io/DescriptorReader.h"

TEST(DescriptorReader, AStoppedWaitLosesNoBytesAndClosingDoesNotWaitForTheRead) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    DescriptorReader reader;
    reader.Open(ends[0], true);
    char bytes[16] = {};
    int slices = 0;
    const auto stopAtThird = [&] {
        if (++slices == 3) {
            throw ECancelled();
        }
    };
    EXPECT_THROW(reader.Read(bytes, sizeof bytes, stopAtThird), ECancelled);
    EXPECT_EQ(slices, 3);

    ASSERT_EQ(::write(ends[1], "abc", 3), 3);
    const auto noStop = [] {};
    // The read begun before the stop answers; what is larger than asked comes over two reads.
    ASSERT_EQ(reader.Read(bytes, 2, noStop), 2U);
    EXPECT_EQ(std::string_view(bytes, 2), "ab");
    ASSERT_EQ(reader.Read(bytes, 2, noStop), 1U);
    EXPECT_EQ(bytes[0], 'c');

    slices = 0;
    EXPECT_THROW(reader.Read(bytes, sizeof bytes, stopAtThird), ECancelled);
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_FALSE(reader.IsOpen());
    ::close(ends[1]);
}
