// Opening a file alone: the errno table, what the open tells of a file and a FIFO, the identity.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "Errors.h"
#include "TempDir.h"
#include "io/FileHandle.h"

TEST(FileHandle, ErrnoValuesShowAsTheCodesTheUserKnows) {
    struct Case {
        int err;
        int code;
    };
    const Case cases[] = {
        {ENOENT, kFileNotFound},     {ENOTDIR, kPathNotFound},    {ENAMETOOLONG, kPathNotFound},
        {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles}, {EACCES, kAccessDenied},
        {EPERM, kAccessDenied},      {EISDIR, kAccessDenied},     {EIO, 1000 + EIO},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemErrorCode(c.err), c.code) << c.err;
    }
    EXPECT_EQ(EInOutError(SystemErrorCode(EMFILE)).Message(), "Too many open files");
}

TEST(FileHandle, TheOpenTellsARegularFileFromAFifoAndTheIdentityFollowsThePath) {
    TempDir dir;
    const std::string path = dir.Write("f.sdf", "abc\r\n");
    const OpenedFile file = OpenForReading(path);
    EXPECT_EQ(file.size, 5U);
    EXPECT_TRUE(file.rereadable);
    EXPECT_FALSE(file.mayWait);
    ASSERT_TRUE(file.identity.has_value());
    EXPECT_EQ(IdentityWhileNamed(file.fd, path), file.identity);
    // Another file under the same path: what was read of the first holds for it no more.
    ASSERT_EQ(std::rename(dir.Write("g.sdf", "abc\r\n").c_str(), path.c_str()), 0);
    EXPECT_EQ(IdentityWhileNamed(file.fd, path), std::nullopt);
    ::close(file.fd);

    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const OpenedFile pipe = OpenForReading(fifo);
    EXPECT_EQ(pipe.size, 0U);
    EXPECT_FALSE(pipe.rereadable);
    EXPECT_TRUE(pipe.mayWait);
    EXPECT_EQ(pipe.identity, std::nullopt);
    EXPECT_EQ(IdentityWhileNamed(pipe.fd, fifo), std::nullopt);
    ::close(pipe.fd);
}
