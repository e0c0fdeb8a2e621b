// Which services keeping their data on a volume the model supports, and the
// service of a share name.
#include <string>

#include <gtest/gtest.h>

#include "../../core/tests/test_util.h"
#include "sandbox/sandbox.h"
#include "vexo/service_data.h"
#include "vlibc/err.h"

using coretest::WriteText;

namespace {

TEST(ServiceId, SupportedServicesOfShareNames) {
    VEXO_REQUIRE_SANDBOX();
    vexotest::Sandbox sb;
    sb.MakeDir("/etc.defaults");
    VEXO_SANDBOX_BODY(sb);
    struct Case {
        const char *factory;
        const char *name;
        int id;
    } cases[] = {
        {"supportphoto=\"yes\"\n", "Photo", 2},
        {"supportmediaservice=\"YES\"\n", "PHOTO", 2},
        {"supportphoto=\"no\"\nsupportmediaservice=\"no\"\n", "photo", 0},
        {"", "photo", 0},
        {"supportmediaservice=\"yes\"\n", "video", 5},
        {"supportitunes=\"yes\"\n", "Music", 6},
        {"support_audio=\"yes\"\n", "music", 6},
        {"support_audio=\"yes\"\n", "video", 0},
        {"supportweb=\"yes\"\n", "web", 1},
        {"netbkp=\"yes\"\n", "netbackup", 3},
        {"supportcameradepot=\"yes\"\n", "CameraDepot", 9},
        // Services whose data is no shared folder of their name, and other names.
        {"support_download=\"yes\"\nsupportmysql=\"yes\"\n", "download", 0},
        {"supportmysql=\"yes\"\n", "mysql", 0},
        {"supportweb=\"yes\"\n", "homes", 0},
        {"supportweb=\"yes\"\n", "web2", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + c.factory);
        WriteText("/etc.defaults/vexoinfo.conf", c.factory);
        EXPECT_EQ(c.id, VEXOServiceIdGet(c.name));
    }
    VLIBCErrCodeSet(0);
    EXPECT_EQ(0, VEXOServiceIdGet(""));
    EXPECT_EQ(0x0D00, VLIBCErrGet());
    EXPECT_EQ(0, VEXOServiceIdGet(nullptr));

    // Spool, homes and pgsql have no support keys: the test says no.
    WriteText("/etc.defaults/vexoinfo.conf", "supportmysql=\"yes\"\nsupport_download=\"yes\"\n");
    EXPECT_EQ(1, VEXOServiceIsSupported(VEXO_SERVICE_ID_MYSQL));
    EXPECT_EQ(1, VEXOServiceIsSupported(VEXO_SERVICE_ID_DOWNLOAD));
    for (int id : {VEXO_SERVICE_ID_SPOOL, VEXO_SERVICE_ID_HOMES, VEXO_SERVICE_ID_PGSQL, VEXO_SERVICE_ID_WEB}) {
        EXPECT_EQ(0, VEXOServiceIsSupported(id)) << id;
    }
    for (int id : {0, 12, -1}) {
        EXPECT_EQ(-1, VEXOServiceIsSupported(id)) << id;
        EXPECT_EQ(0x0D00, VLIBCErrGet());
    }
}

}  // namespace
