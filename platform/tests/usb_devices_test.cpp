/*
 * Checks which of two lists gets opened, using temporary files whose bus numbers differ so that
 * the first line read tells them apart. The steps build on each other: the proc file is absent at
 * first and created later.
 */
#include "platform/usb_devices.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string FirstLine(FILE *fp) {
    char buf[128] = {};
    return fgets(buf, sizeof buf, fp) ? buf : "";
}

TEST(UsbDevices, ProcFileFirstThenDebugfs) {
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/usbdevices.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string dir = tmpl;
    const std::string proc = dir + "/proc_devices", debug = dir + "/debug_devices";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(debug) << "T:  Bus=02\n";

    using File = std::unique_ptr<FILE, int (*)(FILE *)>;
    File fp(platform::UsbDevicesOpen(proc.c_str(), debug.c_str()), fclose);
    ASSERT_TRUE(fp);
    EXPECT_EQ("T:  Bus=02\n", FirstLine(fp.get()));

    std::ofstream(proc) << "T:  Bus=01\n";
    fp.reset(platform::UsbDevicesOpen(proc.c_str(), debug.c_str()));
    ASSERT_TRUE(fp);
    EXPECT_EQ("T:  Bus=01\n", FirstLine(fp.get()));

    // Only a missing list leads to the other one.
    const std::string notDir = proc + "/devices";  // below a regular file
    // The debug file still exists here, so a null result shows that ENOTDIR did not cause a
    // fallback.
    fp.reset(platform::UsbDevicesOpen(notDir.c_str(), debug.c_str()));
    EXPECT_FALSE(fp);
    EXPECT_EQ(ENOTDIR, errno);
    fp.reset(platform::UsbDevicesOpen((dir + "/none").c_str(), (dir + "/none2").c_str()));
    EXPECT_FALSE(fp);
    EXPECT_EQ(ENOENT, errno);
    std::filesystem::remove_all(dir);
}

}  // namespace
