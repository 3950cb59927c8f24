#!/usr/bin/env python3
"""How far a held aircraft must be moved (a slew, say) before the hold lets go, in metres north or
south and east or west, at a few latitudes. Read from the hold's drift limits (hold/decision.h) and
the position scales the stand-in bridge serves (tools/simbridge/aircraft.h), so the figures follow
the code.

The hold compares the upper 32 bits of the 8-byte latitude and longitude, held minus now. The
latitude's unit is one metre along a meridian, and a difference beyond MaxDrift units lets go. The
longitude's unit is 360/2^32 degrees, narrower toward the poles as the meridians meet, and its
difference is first shifted right by LongitudeShift, which rounds down (towards minus infinity):
"beyond MaxDrift steps" then begins at (MaxDrift + 1) steps one way and just past MaxDrift steps
the other, so west (held minus now positive) needs more than east.

    python3 scripts/drift_distances.py [LATITUDE ...]   (default: 0 30 47.25 60 70)
"""
import math
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]


def constant(path, name):
    text = (ROOT / path).read_text()
    m = re.search(r"\b" + name + r"\s*=\s*([0-9.]+)(?:\s*/\s*([0-9.]+))?", text)
    if not m:
        raise SystemExit(f"drift_distances: no {name} in {path}")
    return float(m.group(1)) / (float(m.group(2)) if m.group(2) else 1)


max_drift = int(constant("hold/decision.h", "MaxDrift"))
shift = int(constant("hold/decision.h", "LongitudeShift"))
metres_per_degree = constant("tools/simbridge/aircraft.h", "MetresPerDegree")
raw_per_unit = constant("tools/simbridge/aircraft.h", "RawPerUnit")

# Latitude: whole metres compared; where in its metre the held spot lies decides between just
# over MaxDrift and MaxDrift + 1 metres, either way.
north_low, north_high = max_drift, max_drift + 1
# Longitude, in units of the upper half: (held - now) >> shift beyond max_drift.
west_units = (max_drift + 1) << shift         # held - now >= this: moved west
east_units = (max_drift << shift) + 1         # now - held >= this: moved east
unit_at_equator = 360 / raw_per_unit * metres_per_degree

print(f"MaxDrift {max_drift}, LongitudeShift {shift}; one longitude unit "
      f"{unit_at_equator:.5f} m at the equator; west {west_units} units, east {east_units} units")
print(f"{'latitude':>8}  {'north/south m':>13}  {'west m':>6}  {'east m':>6}")
for text in sys.argv[1:] or ["0", "30", "47.25", "60", "70"]:
    lat = float(text)
    unit = unit_at_equator * math.cos(math.radians(lat))
    print(f"{lat:>8g}  {north_low:>6} to {north_high:<4}  {west_units * unit:>6.2f}  "
          f"{east_units * unit:>6.2f}")
