#include "nss_order.h"
#include "vexo/wins.h"

// winbind first: every line ends with "winbind ldap".
extern "C" int VEXOWinNssEnable(int on) { return netsvc::NssSetOrder("winbind", "ldap", on); }
