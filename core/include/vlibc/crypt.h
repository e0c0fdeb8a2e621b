// The reversible byte scrambler and the stored-secret encryption built on it.
//
// The scrambler is a keyed byte substitution that depends on each byte's
// position and is its own inverse: scrambling the output again with the same
// table set gives the input back.  It hides stored text from casual reading;
// it is not a cipher.  The output has the input's length and may hold NUL
// bytes anywhere, so scrambled data is always passed on with its length.
//
// The table sets are built from key material in the factory settings
// /etc.defaults/vexoinfo.conf, read once per process:
//   scramblekey, scramblesalt      the string set (VEXOBufCrypt and the functions below)
//   dbscramblekey, dbscramblesalt  the database set (VEXOBdbBufCrypt)
// A key is a non-empty text, a salt two characters of "./0-9A-Za-z".  Without
// them the scrambler fails.  Stored secrets can be read back only with the same
// settings.
#ifndef VLIBC_CRYPT_H
#define VLIBC_CRYPT_H

#ifdef __cplusplus
extern "C" {
#endif

// Scrambles cbIn bytes of pIn into pOut, whose bytes past cbIn up to its size
// *pcbOut are zeroed; *pcbOut becomes cbIn.  pOut may be pIn itself (in
// place); an output that overlaps the input otherwise is refused.  0, or -1
// (logged; no error code) for a NULL or overlapping buffer, a size smaller
// than cbIn or missing key material; the output is then untouched.
int VEXOBufCrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut);
// VEXOBufCrypt under the names of its two directions.
int VEXOBufEncrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut);
int VEXOBufDecrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut);
// VEXOBufCrypt with the database table set, built once per process.
int VEXOBdbBufCrypt(const void *pIn, int cbIn, void *pOut, int *pcbOut);

// Scrambles the text without its NUL into pOut (zero-filled, cbOut bytes); the
// text must be shorter than cbOut.  The result is strlen(szIn) bytes long and
// may hold NUL bytes before its end.  0 or -1.
int VEXOStrCrypt(const char *szIn, void *pOut, int cbOut);

// Scrambles the password and writes the base64 text of all its scrambled
// bytes into szOut, which must hold ((L + 2) / 3) * 4 + 1 bytes for a
// password of L bytes (else 0x0100).  szOut, or NULL (0x0D00, 0x0100, 0x0200).
char *VLIBCryptSzEncrypt(const char *szPlain, char *szOut, int cbOut);
// The reverse: szOut must hold ((L + 3) / 4) * 3 + 1 bytes for a base64 text of
// L bytes (else 0x0100); text that is not all base64 fails with 0x4000.  The
// password is NUL-terminated in the zero-filled szOut.  szOut, or NULL.
char *VLIBCryptSzDecrypt(const char *szEncrypted, char *szOut, int cbOut);

#ifdef __cplusplus
}
#endif

#endif
