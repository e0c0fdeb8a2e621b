// A stand-in for the appliance's settings reader "/bin/get_key_value <file> <key>", which the
// capability questions run: it prints the key's value without its quotes.  Place it with
//
//     sb.PlaceProgram(vexotest::kGetKeyValuePath, vexotest::kGetKeyValueStandin);
#ifndef VEXOTEST_GET_KEY_VALUE_STANDIN_H
#define VEXOTEST_GET_KEY_VALUE_STANDIN_H

namespace vexotest {

inline constexpr char kGetKeyValuePath[] = "/usr/bin/get_key_value";  // /bin is a link to usr/bin
inline constexpr char kGetKeyValueStandin[] = "#!/bin/sh\nsed -n \"s/^$2=//p\" \"$1\" | tr -d '\"'\n";

}  // namespace vexotest

#endif
