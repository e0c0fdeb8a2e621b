// The name-service switch: the winbind and LDAP sources of the account
// databases in /etc/nsswitch.conf.
#ifndef VEXO_LDAP_H
#define VEXO_LDAP_H

#ifdef __cplusplus
extern "C" {
#endif

#define VEXO_NSSWITCH_CONF "/etc/nsswitch.conf"
#define VEXO_NSSWITCH_DEFAULTS "/etc.defaults/nsswitch.conf"

// Adds (mode 1) or removes (mode 0) the source word on the line of the
// database ("passwd", "shadow", "group"); another mode changes nothing.  A
// missing nsswitch.conf is first copied from the factory one.  0 also when
// there was nothing to change or the database has no line; -1 (0x0D00, 0x0700
// no file and no factory copy, 0x4000 the line cannot be read, or the
// rewrite's code).
int VEXOLdapNssSet(const char *szDatabase, const char *szService, int mode);
// With on 1 the passwd, shadow and group lines end with "ldap winbind"; with 0
// neither source is left.  Stops at the first failing edit: 0 or -1.
int VEXOLdapNssEnable(int on);

#ifdef __cplusplus
}
#endif

#endif
