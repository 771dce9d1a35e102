// Outside paths are opened without blocking and taken only when they hold a regular file: a FIFO
// without a writer, a folder, a device or a missing name is refused at once and named, while a
// file, also through a link, reads whole within its bound.
#include "platform/regular_file.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>

#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(RegularFile, EveryKindOfNameIsToldApartWithoutBlocking) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "file.bin", "payload");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
    fs::create_symlink(dir / "file.bin", dir / "link");
    fs::create_symlink(dir / "fifo", dir / "link_to_fifo");
    fs::create_symlink(dir / "gone", dir / "dangling");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
        std::string path;
        const char* why;  // nullptr: opened
    } cases[] = {
        {(dir / "file.bin").string(), nullptr},
        {(dir / "link").string(), nullptr},
        {(dir / "folder").string(), "is a folder, not a file"},
        {(dir / "fifo").string(), "is a named pipe (FIFO), not a file"},
        {(dir / "link_to_fifo").string(), "is a named pipe (FIFO), not a file"},
        {"/dev/zero", "is a device, not a file"},
        {(dir / "missing").string(), "does not exist"},
        {(dir / "dangling").string(), "does not exist"},
        {sock_path, "cannot be opened: No such device or address"},  // a socket cannot be opened at all
        {"", "is an empty name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why = "unchanged";
        const int fd = psx_open_regular_file(c.path.c_str(), &why);
        if (!c.why) {
            ASSERT_GE(fd, 0) << why;
            EXPECT_EQ(why, "unchanged");
            char buf[16] = {};
            EXPECT_EQ(::read(fd, buf, sizeof buf), 7);  // blocking reads again, whole file
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(why, c.why);
            EXPECT_EQ(psx_fopen_regular_file(c.path.c_str()), nullptr);
        }
    }
    ::close(sock);
}

TEST(RegularFile, WholeReadsKeepTheirBound) {
    psx_test::TempDir dir;
    psx_test::write_file(dir / "f", std::string(40000, 'x'));  // more than one read's chunk
    std::string out = "old", why;
    ASSERT_TRUE(psx_read_regular_file((dir / "f").c_str(), out, &why, 40000)) << why;
    EXPECT_EQ(out, std::string(40000, 'x'));
    EXPECT_FALSE(psx_read_regular_file((dir / "f").c_str(), out, &why, 39999));
    EXPECT_EQ(why, "is larger than 39999 bytes");
    EXPECT_EQ(out, "");
    ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0600), 0);
    EXPECT_FALSE(psx_read_regular_file((dir / "p").c_str(), out, &why, 100));
    EXPECT_EQ(why, "is a named pipe (FIFO), not a file");
}
