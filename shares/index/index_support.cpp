// The capability keys of the indexing functions, read once per process.
#include "vexo/index.h"
#include "vlibc/conf.h"

namespace {

// Each field but loaded is 1 only when its key's check returned exactly 1; any other result, an
// error included, is kept as 0.
struct Support {
    bool loaded = false;
    int fileIndex = 0;
    int photoPersonal = 0;
    int videoDepot = 0;
    int mediaService = 0;
    int photo = 0;
};

// Being local to the function, the struct is built on the first call, so code running during
// static initialization can use it too.
Support &Caps() {
    static Support s;
    return s;
}

}  // namespace

// The getters call this first, so no caller has to load beforehand. A key changed later goes
// unseen until the process restarts.
extern "C" void VEXOIndexSupportLoad(void) {
    Support &s = Caps();
    if (s.loaded) {
        return;
    }
    s.fileIndex = VLIBCConfSupportCheck("supportfileindex") == 1;
    s.photoPersonal = VLIBCConfSupportCheck("supportphotopersonal") == 1;
    s.videoDepot = VLIBCConfSupportCheck("supportvideodepot") == 1;
    s.mediaService = VLIBCConfSupportCheck("supportmediaservice") == 1;
    s.photo = VLIBCConfSupportCheck("supportphoto") == 1;
    s.loaded = true;
}

extern "C" int VEXOFindexIsSupported(void) {
    VEXOIndexSupportLoad();
    return Caps().fileIndex;
}
extern "C" int VEXOPhotoPersonalIsSupported(void) {
    VEXOIndexSupportLoad();
    return Caps().photoPersonal;
}
extern "C" int VEXOVideoIsSupported(void) {
    VEXOIndexSupportLoad();
    return Caps().videoDepot;
}
extern "C" int VEXOMediaServiceIsSupported(void) {
    VEXOIndexSupportLoad();
    return Caps().mediaService;
}
extern "C" int VEXOPhotoIsSupported(void) {
    VEXOIndexSupportLoad();
    return Caps().photo;
}
// One capability of the four is enough, and the first that is on ends the checks; file indexing
// does not count. The answer is fixed at the first call.
extern "C" int VEXOMediaIndexIsSupported(void) {
    static const int supported = VEXOPhotoIsSupported() || VEXOMediaServiceIsSupported() ||
                                 VEXOVideoIsSupported() || VEXOPhotoPersonalIsSupported();
    return supported;
}
