#!/usr/bin/env bash
# A thousand open / exchange / close cycles of the product's link code in one process, against the
# stand-in bridge under Wine: every cycle must work, and afterwards the process must hold no more
# handles, mapped views, atoms, named blocks or memory than before.
#   soak_test.sh BUILD_DIR [CYCLES]      (default 1000; also SOAK_CYCLES)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../scripts/lib/winenv.sh"
source "$here/../../../scripts/lib/bridgectl.sh"
source "$here/faultlib.sh"
faults_init "$1" soak
cycles=${2:-${SOAK_CYCLES:-1000}}

bridge_start "$work/bridge.log"
line=$(kit soak "$cycles" | tr -d '\r')
echo "     $line"
got() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$line"; }
before() { got "$1" | sed 's/->.*//'; }
after() { got "$1" | sed 's/.*->//'; }

check_eq "opened" "$(got opened)" "$cycles"
check_eq "exchanged" "$(got exchanged)" "$cycles"
check_eq "atoms left behind" "$(got atoms_left)" 0
check_eq "blocks left behind" "$(got blocks_left)" 0
check_le "handles (listed) after" "$(after handles_listed)" "$(($(before handles_listed) + 2))"
check_le "handles (listed) at most during" "$(got handles_listed_max)" \
  "$(($(before handles_listed) + 2))"
check_le "handles (GetProcessHandleCount) after" "$(after handles)" "$(($(before handles) + 2))"
check_eq "mapped views after" "$(after views)" "$(before views)"
check_le "mapped KB after" "$(after mapped_kb)" "$(before mapped_kb)"
check_le "pagefile KB after" "$(after pagefile_kb)" "$(($(before pagefile_kb) + 512))"
check_le "working set KB after" "$(after workingset_kb)" "$(($(before workingset_kb) + 1024))"
# The bridge served every exchange: a handshake and a read per cycle, and the warm-up cycle's two.
served=$(bridge_status exchanges)
check_le "exchanges the bridge served" "$((2 * cycles + 2))" "$served"

bridge_say quit
faults_finish "link soak test"
