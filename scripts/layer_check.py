#!/usr/bin/env python3
"""Holds the include order of the firmware's floors.

Each top-level directory sits on a floor; a file may include files of its own
directory or of a lower floor only:

  app -> commands, web, snmp -> cli -> stp, lacp, lldp, igmp, auth -> managers -> core -> platform

Directories on one floor do not include each other. platform/sim,
platform/wire and platform/ctl are the simulation's own: only platform/ may
include them. tests/, bench/ and fuzz/ are not checked. What remains is named
with its reason in layer_allow.txt ("from-file -> included-file  # reason");
an entry that matches nothing any more is reported too, so the list only
shrinks.
"""
import argparse
import os
import re
import sys

FLOORS = {
    'platform': 0,
    'core': 1,
    'managers': 2,
    'stp': 3, 'lacp': 3, 'lldp': 3, 'igmp': 3, 'auth': 3,
    'cli': 4,
    'commands': 5, 'web': 5, 'snmp': 5,
    'app': 6,
}
PRIVATE = ('platform/sim/', 'platform/wire/', 'platform/ctl/')
SOURCES = ('.h', '.hpp', '.cpp', '.cc', '.c')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_allow(path):
    allow = {}
    problems = []
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            text, _, reason = line.partition('#')
            if not text.strip():
                continue
            src, arrow, dst = text.partition('->')
            if not arrow or not src.strip() or not dst.strip() or not reason.strip():
                problems.append(f'{os.path.basename(path)}:{n}: expected "from-file -> included-file  # reason"')
                continue
            allow[(src.strip(), dst.strip())] = n
    return allow, problems


def wrong_way(src, dst):
    top, top_dst = src.split('/')[0], dst.split('/')[0]
    for private in PRIVATE:
        if dst.startswith(private) and top != 'platform':
            return f'{private} is private to platform/'
    if top_dst not in FLOORS or top_dst == top:
        return None
    if FLOORS[top_dst] > FLOORS[top]:
        return f'{top} (floor {FLOORS[top]}) may not include {top_dst} (floor {FLOORS[top_dst]})'
    if FLOORS[top_dst] == FLOORS[top]:
        return f'{top} and {top_dst} share floor {FLOORS[top]} and do not include each other'
    return None


def includes(root):
    """Yields (file, line number, included file) for the checked directories."""
    for top in sorted(FLOORS):
        for dirpath, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(f for f in files if f.endswith(SOURCES)):
                path = os.path.join(dirpath, name)
                src = os.path.relpath(path, root).replace(os.sep, '/')
                with open(path, encoding='utf-8', errors='replace') as f:
                    for n, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m:
                            yield src, n, m.group(1)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description='Checks that includes keep the floors.')
    parser.add_argument('root', nargs='?', default=os.path.dirname(here))
    parser.add_argument('--allow', default=os.path.join(here, 'layer_allow.txt'))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    allow, problems = read_allow(args.allow)
    used = set()
    for src, n, dst in includes(root):
        why = wrong_way(src, dst)
        if why is None:
            continue
        if (src, dst) in allow:
            used.add((src, dst))
        else:
            problems.append(f'{src}:{n}: includes "{dst}": {why}')
    for (src, dst), n in allow.items():
        if (src, dst) not in used:
            problems.append(f'{os.path.relpath(args.allow, root)}:{n}: "{src} -> {dst}" '
                            'matches no wrong-way include: remove it')
    for p in problems:
        print(p)
    if problems:
        print(f'layer check: {len(problems)} problem(s)')
        return 1
    print(f'layer check: every include keeps the floors ({len(used)} allowed in {os.path.basename(args.allow)})')
    return 0


if __name__ == '__main__':
    sys.exit(main())
