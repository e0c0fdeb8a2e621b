// Encrypted shares.
//
// An encrypted share keeps its data in a hidden lower folder beside the share
// folder ("/volume1/@secret@" for /volume1/secret) and is usable only while
// that folder is mounted over the share folder with eCryptfs (status bits 2:
// mounted; 3: locked).  The share's key, a passphrase of up to 63 characters,
// is kept wrapped in a key file under /usr/vexo/etc/.encrypt, so that the
// share can be mounted again, at start-up when it has the auto-decrypt bit.
//
// The wrapping passphrase of a share is the MD5-crypt of its name with the
// factory setting VEXO_SHARE_ENC_SETTING_KEY ("$1$" and an 8-character salt);
// the same setting text is the passphrase of an exported key.
#ifndef VEXO_SHARE_ENC_H
#define VEXO_SHARE_ENC_H

#include <stdint.h>

#include "vexo/share.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_SHARE_ENC_KEY_DIR "/usr/vexo/etc/.encrypt"
#define VEXO_SHARE_ENC_EXPORT_FMT "/tmp/.exportkey.%s"
// The factory setting (in /etc.defaults/vexoinfo.conf) that holds the MD5-crypt
// setting of the wrapping passphrases.
#define VEXO_SHARE_ENC_SETTING_KEY "share_enc_crypt_setting"

// Codes of the share encryption.
enum {
    VEXO_E_SHARE_KEY = 0xA800,          // wrong key, or the key cannot be read
    VEXO_E_SHARE_KEY_MISSING = 0xA900,  // the key file is missing
    VEXO_E_SHARE_UMOUNT = 0x2C00,       // the share folder is still mounted
};

// The actions of VEXOShareEncryptionAction.
enum {
    VEXO_SHARE_ENC_LOCK = 1,
    VEXO_SHARE_ENC_MOUNT = 2,
    VEXO_SHARE_ENC_KEY_SAVE = 3,
    VEXO_SHARE_ENC_KEY_VERIFY = 4,
    VEXO_SHARE_ENC_KEY_EXPORT = 5,
    VEXO_SHARE_ENC_PATH_GET = 6,
    VEXO_SHARE_ENC_KEY_RENAME = 7,
    VEXO_SHARE_ENC_REMOVE = 8,   // decrypt for good, keeping the data
    VEXO_SHARE_ENC_CLEANUP = 9,  // before the share is deleted
};

// Key modes (SHARE_ENC_REQUEST.keyMode).
enum {
    VEXO_SHARE_KEY_MODE_SHARE = 1,   // verify against the share's own key file
    VEXO_SHARE_KEY_MODE_PLAIN = 2,   // the key file holds the key itself
    VEXO_SHARE_KEY_MODE_CRYPT = 3,   // the key file holds the MD5-crypt of the key
    VEXO_SHARE_KEY_MODE_READ = 4,    // the key is read out of the key file
    VEXO_SHARE_KEY_MODE_EXPORT = 5,  // an exported key file
};

// One request; zero-filled before use.
typedef struct SHARE_ENC_REQUEST {
    char szName[492];     // the share name
    char szKeyFile[4095]; // "" : VEXO_SHARE_ENC_KEY_DIR/<name>
    char szEncPath[4095]; // "" : computed
    char szKey[64];
    uint16_t keyLen;      // 16 or 32
    int32_t keyMode;      // VEXO_SHARE_KEY_MODE_*
    VEXO_SHARE *pShare;   // NULL: read (and written back) by the action
} SHARE_ENC_REQUEST;

// Runs one action (VEXO_SHARE_ENC_*): 0 or -1 (0x0D00 for NULL, 0x8000 for an
// unknown action, the action's codes).  The error code is cleared first.
int VEXOShareEncryptionAction(int action, SHARE_ENC_REQUEST *pReq);
// The key-mode work of verification.
int KeyVerify(SHARE_ENC_REQUEST *pReq);
int VEXOShareEncKeySave(SHARE_ENC_REQUEST *pReq);
int VEXOShareEncLock(SHARE_ENC_REQUEST *pReq);
// Fills szEncPath ("<parent>/@<name>@" of the share path) unless it is set.
int VEXOShareEncPathGet(SHARE_ENC_REQUEST *pReq);
// The wrapping passphrase of a share name.  0 or -1.
int VEXOShareEncKeyPassGet(const char *szName, char *szBuf, int cbBuf);
// 1 with the entry's name when szDir holds a key backup "<name>@<time>" of
// the share (name compared in any case), 0 when none, -1.
int VEXOShareEncKeyBackupFind(const char *szDir, const char *szName, char *szBuf, int cbBuf);
// Clears a mount point: removed when empty or absent, else moved aside to the
// root of its volume under a unique name.  0 or -1.
int VEXOShareEncStaleMountClean(const char *szPath, SHARE_ENC_REQUEST *pReq);

#ifdef __cplusplus
}
#endif

#endif
