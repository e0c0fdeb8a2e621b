#include "nss_order.h"
#include "vexo/ldap.h"

// LDAP first: every line ends with "ldap winbind".
extern "C" int VEXOLdapNssEnable(int on) { return netsvc::NssSetOrder("ldap", "winbind", on); }
