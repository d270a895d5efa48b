#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads an iCalendar file and prints each event on one line, tab-separated:
#   UID  SUMMARY  INSTANT-BY-VTIMEZONE  INSTANT-BY-ZONEINFO
# the instants in Unix seconds. A wall time with a TZID is placed twice: by the file's own
# VTIMEZONE (read here from its onsets and offsets, a repeated wall time taken at its first
# pass as RFC 5545 says) and by the system's zone database. A UTC time is the same in both.
#   expand-calendar.py FILE
import datetime
import sys
import zoneinfo

from icalendar import Calendar

UTC = datetime.timezone.utc

with open(sys.argv[1], "rb") as file:
    calendar = Calendar.from_ical(file.read())

# Per TZID, the spans: (first instant or None, last instant or None, offset).
spans = {}
for zone in calendar.walk("VTIMEZONE"):
    onsets = []
    for part in zone.subcomponents:
        start = part["DTSTART"].dt
        before = part["TZOFFSETFROM"].td
        after = part["TZOFFSETTO"].td
        onsets.append((start.replace(tzinfo=UTC) - before, before, after))
    onsets.sort()
    zone_spans = [(None, onsets[0][0], onsets[0][1])]
    for i, (at, _, after) in enumerate(onsets):
        end = onsets[i + 1][0] if i + 1 < len(onsets) else None
        zone_spans.append((at, end, after))
    spans[str(zone["TZID"])] = zone_spans


def by_vtimezone(tzid, wall):
    fits = []
    for begin, end, offset in spans[tzid]:
        at = wall.replace(tzinfo=UTC) - offset
        if (begin is None or at >= begin) and (end is None or at < end):
            fits.append(at)
    return min(fits).timestamp()


for event in calendar.walk("VEVENT"):
    start = event["DTSTART"]
    tzid = start.params.get("TZID")
    if tzid is None:
        first = second = start.dt.timestamp()
    else:
        wall = start.dt.replace(tzinfo=None)
        first = by_vtimezone(str(tzid), wall)
        second = wall.replace(tzinfo=zoneinfo.ZoneInfo(str(tzid)), fold=0).timestamp()
    print(f"{event['UID']}\t{event['SUMMARY']}\t{int(first)}\t{int(second)}")
