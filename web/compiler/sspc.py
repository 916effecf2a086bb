#!/usr/bin/env python3
"""The web page compiler: turns the URL manifest and the templates under
web/assets into one C++ source holding the page-item arrays and the realm
tables of the web server (types in web/server/ssp.h).

    sspc.py --assets DIR [--manifest FILE] --output FILE

Manifest (default DIR/urls.txt), one statement a line, "#" to the end of a
line is a comment:

    list <main|redirect>                     starts a realm list
    realm <path> <hook|-> <flags hex>        starts a realm in that list
    realm <list> <path> <hook|-> <flags hex> the same, naming the list
    <name> <flags hex> <handler|-> <file|->  a row of the realm's table

"(default)" names the row of the empty name. A file is relative to DIR; "-"
gives the row an empty page. A row with flag 0x4 (a form the pages post,
which refuses a GET) may appear in the pages only as the action of a form
posted to it: a link or a script that reaches it by GET would break.

Templates are ISO 8859-1 text; everything outside the markers is literal:

    <%= tag p0 p1 p2 %>      variable tag
    <%loop tag p0 p1 p2 %>   loop head (loops nest up to 3 deep)
    <%end%>                  loop end
    <%# anything %>          dropped

A parameter is a decimal number 0..65535 (missing ones are 0) or @N, the
index of loop level N (0 the outermost), which must be open at that point.
Pictures are taken as they are, as one text item.

Every fault is reported as "file:line: message" and the program exits 1
without writing the output.
"""
import argparse
import os
import re
import sys

TEXT, LOOP, VAR = 0, 1, 2
P_LEVEL = (0x10, 0x20, 0x40)
LAST = 0x80
MAX_TEXT = 65535
MAX_JUMP = 255
MAX_DEPTH = 3
BINARY_SUFFIXES = ('.gif', '.jpg', '.jpeg', '.png', '.ico')
POST_FORM = 0x4
FORM_TAG = re.compile(rb'<form\b[^>]*>', re.I)
POST_METHOD = re.compile(rb'\smethod\s*=\s*"?post\b', re.I)
LISTS = ('main', 'redirect')

IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*\Z')
LEVEL_PARAM = re.compile(r'@([0-9]+)\Z')
NUMBER = re.compile(r'[0-9]+\Z')
ROW_NAME = re.compile(r'[\x21-\x7e]+\Z')


class CompileError(Exception):
    """A list of "file:line: message" texts."""

    def __init__(self, errors):
        super().__init__('\n'.join(errors))
        self.errors = errors


class Item:
    """One page item; target is the text (bytes) of a text item, the tag
    name of a tag item, None for a loop end."""

    def __init__(self, kind, target, params=(0, 0, 0), levels=0, line=0):
        self.kind = kind
        self.target = target
        self.params = list(params)
        self.levels = levels  # P_LEVEL bits
        self.jump = 0
        self.last = False
        self.line = line

    @property
    def flags(self):
        return self.kind | self.levels | (LAST if self.last else 0)

    def __repr__(self):
        return 'Item(%d, %r, %r, 0x%x, jump=%d)' % (self.kind, self.target, self.params, self.flags, self.jump)


def _line_of(data, pos):
    return data.count(b'\n', 0, pos) + 1


def _params(tokens, depth, where, errors):
    """Parameters of a tag at a point where depth loops are open (a loop
    head counts its own level)."""
    values = [0, 0, 0]
    levels = 0
    if len(tokens) > 3:
        errors.append('%s: at most 3 parameters, got %d' % (where, len(tokens)))
        return values, levels
    for i, tok in enumerate(tokens):
        m = LEVEL_PARAM.match(tok)
        if m:
            n = int(m.group(1))
            if n >= MAX_DEPTH:
                errors.append('%s: loop level @%d: levels are @0 to @%d' % (where, n, MAX_DEPTH - 1))
            elif n >= depth:
                errors.append('%s: loop level @%d is not open here (%d open)' % (where, n, depth))
            else:
                values[i] = n
                levels |= P_LEVEL[i]
        elif NUMBER.match(tok) and int(tok) <= 0xFFFF:
            values[i] = int(tok)
        else:
            errors.append('%s: bad parameter "%s" (a number 0..65535 or @N)' % (where, tok))
    return values, levels


def _looks_utf8(data):
    if all(b < 0x80 for b in data):
        return False
    try:
        data.decode('utf-8')
    except UnicodeDecodeError:
        return False
    return True


def parse_template(data, name):
    """The items of one template (bytes); raises CompileError."""
    errors = []
    if _looks_utf8(data):
        pos = next(i for i, b in enumerate(data) if b >= 0x80)
        raise CompileError(['%s:%d: the file is UTF-8 encoded; templates are ISO 8859-1 '
                            '(convert it: iconv -f utf-8 -t latin1)' % (name, _line_of(data, pos))])
    items = []
    text = bytearray()
    text_line = 1
    stack = []  # indexes of open loop heads
    pos = 0

    def flush():
        nonlocal text
        if text:
            items.append(Item(TEXT, bytes(text), line=text_line))
            text = bytearray()

    while True:
        start = data.find(b'<%', pos)
        if start < 0:
            if not text:
                text_line = _line_of(data, pos)
            text += data[pos:]
            break
        if start > pos:
            if not text:
                text_line = _line_of(data, pos)
            text += data[pos:start]
        line = _line_of(data, start)
        where = '%s:%d' % (name, line)
        end = data.find(b'%>', start + 2)
        if end < 0:
            errors.append('%s: "<%%" without its "%%>"' % where)
            break
        body = data[start + 2:end]
        pos = end + 2
        if body.startswith(b'#'):
            continue
        try:
            body_text = body.decode('ascii')
        except UnicodeDecodeError:
            errors.append('%s: marker with non-ASCII bytes' % where)
            continue
        if body_text.startswith('='):
            kind = VAR
            tokens = body_text[1:].split()
        else:
            tokens = body_text.split()
            keyword = tokens.pop(0) if tokens else ''
            if keyword == 'end' and not tokens:
                kind = None
            elif keyword == 'loop':
                kind = LOOP
            else:
                errors.append('%s: unknown marker "<%%%s%%>"' % (where, body_text))
                continue
        flush()
        if kind is None:  # <%end%>
            if not stack:
                errors.append('%s: <%%end%%> without an open <%%loop' % where)
                continue
            head = stack.pop()
            jump = len(items) - head
            items[head].jump = jump
            end_item = Item(LOOP, None, line=line)
            end_item.jump = jump
            items.append(end_item)
            continue
        if not tokens or not IDENT.match(tokens[0]):
            errors.append('%s: a tag needs a C++ function name, got "%s"' % (where, tokens[0] if tokens else ''))
            continue
        tag = tokens[0]
        if kind == LOOP:
            if len(stack) >= MAX_DEPTH:
                errors.append('%s: loop "%s" nests deeper than %d' % (where, tag, MAX_DEPTH))
            values, levels = _params(tokens[1:], len(stack) + 1, where, errors)
            stack.append(len(items))
        else:
            values, levels = _params(tokens[1:], len(stack), where, errors)
        items.append(Item(kind, tag, values, levels, line))
    for head in stack:
        errors.append('%s:%d: <%%loop %s without its <%%end%%>' % (name, items[head].line, items[head].target))
    flush()
    if errors:
        raise CompileError(errors)
    items = finish(split_text(items))
    check_jumps(items, name)
    return items


def split_text(items):
    """Text items longer than a text item holds become several items (the
    jumps of loops around them grow accordingly)."""
    out = []
    heads = []
    for item in items:
        if item.kind == TEXT and len(item.target) > MAX_TEXT:
            for off in range(0, len(item.target), MAX_TEXT):
                out.append(Item(TEXT, item.target[off:off + MAX_TEXT], line=item.line))
            continue
        if item.kind == LOOP and item.target is not None:
            heads.append(len(out))
        elif item.kind == LOOP:
            head = heads.pop()
            item.jump = out[head].jump = len(out) - head
        out.append(item)
    return out


def finish(items):
    if not items:
        items = [Item(TEXT, b'')]
    for item in items:
        item.last = False
    items[-1].last = True
    return items


def check_jumps(items, name):
    errors = ['%s:%d: loop "%s" spans %d items (at most %d); split the page or move text out of the loop'
              % (name, it.line, it.target, it.jump, MAX_JUMP)
              for it in items if it.kind == LOOP and it.target is not None and it.jump > MAX_JUMP]
    if errors:
        raise CompileError(errors)


def load_page(assets, rel):
    """The items of the file rel under assets."""
    path = os.path.join(assets, rel)
    with open(path, 'rb') as f:
        data = f.read()
    if rel.lower().endswith(BINARY_SUFFIXES):
        if len(data) > MAX_TEXT:
            raise CompileError(['%s:1: %d bytes; a picture holds at most %d' % (path, len(data), MAX_TEXT)])
        return finish([Item(TEXT, data)])
    return parse_template(data, path)


class Row:
    def __init__(self, name, flags, handler, page, line):
        self.name, self.flags, self.handler, self.page, self.line = name, flags, handler, page, line


class Realm:
    def __init__(self, path, hook, flags, line):
        self.path, self.hook, self.flags, self.line = path, hook, flags, line
        self.rows = []


def _flags(tok, where, errors):
    if not re.match(r'0[xX][0-9a-fA-F]{1,8}\Z', tok):
        errors.append('%s: bad flags "%s" (hexadecimal, 0x...)' % (where, tok))
        return 0
    return int(tok, 16)


def _function(tok, where, errors):
    if tok == '-':
        return None
    if not IDENT.match(tok):
        errors.append('%s: bad function name "%s"' % (where, tok))
        return None
    return tok


def parse_manifest(text, name):
    """{list name: [Realm]}; raises CompileError."""
    errors = []
    lists = {}
    current = None
    realm = None
    for n, raw in enumerate(text.splitlines(), 1):
        where = '%s:%d' % (name, n)
        tokens = raw.split('#', 1)[0].split()
        if not tokens:
            continue
        if tokens[0] == 'list':
            if len(tokens) != 2 or tokens[1] not in LISTS:
                errors.append('%s: expected "list <%s>"' % (where, '|'.join(LISTS)))
                current = None
                continue
            if tokens[1] in lists:
                errors.append('%s: list "%s" given twice' % (where, tokens[1]))
            current = lists.setdefault(tokens[1], [])
            realm = None
        elif tokens[0] == 'realm':
            if len(tokens) == 5 and tokens[1] in LISTS:  # "realm <list> <path> ...": the list too
                current = lists.setdefault(tokens.pop(1), [])
            if len(tokens) != 4:
                errors.append('%s: expected "realm <path> <hook|-> <flags hex>"' % where)
                realm = None
                continue
            if current is None:
                errors.append('%s: a realm outside a list' % where)
                realm = None
                continue
            if not tokens[1].startswith('/') or '"' in tokens[1] or '\\' in tokens[1]:
                errors.append('%s: bad realm path "%s" (starts with "/")' % (where, tokens[1]))
            realm = Realm(tokens[1], _function(tokens[2], where, errors), _flags(tokens[3], where, errors), n)
            current.append(realm)
        else:
            if len(tokens) != 4:
                errors.append('%s: expected "<name> <flags hex> <handler|-> <file|->"' % where)
                continue
            if realm is None:
                errors.append('%s: a row outside a realm' % where)
                continue
            row_name = '' if tokens[0] == '(default)' else tokens[0]
            if row_name and (not ROW_NAME.match(row_name) or '/' in row_name or '"' in row_name or '\\' in row_name):
                errors.append('%s: bad row name "%s"' % (where, tokens[0]))
            page = None if tokens[3] == '-' else tokens[3]
            if page is not None and (page.startswith('/') or '..' in page.split('/') or '\\' in page):
                errors.append('%s: the file "%s" must be relative, inside the assets' % (where, page))
                page = None
            realm.rows.append(Row(row_name, _flags(tokens[1], where, errors),
                                  _function(tokens[2], where, errors), page, n))
    for lname in LISTS:
        if lname not in lists:
            errors.append('%s: no "list %s"' % (name, lname))
    for realms in lists.values():
        for r in realms:
            seen = {}
            for row in r.rows:
                key = row.name.lower()
                if key in seen:
                    errors.append('%s:%d: row "%s" already in this realm (line %d)'
                                  % (name, row.line, row.name or '(default)', seen[key]))
                else:
                    seen[key] = row.line
    if errors:
        raise CompileError(errors)
    return lists


def _c_bytes(data, indent='    '):
    """A C string literal of data, every byte escaped, in lines."""
    if not data:
        return indent + '""'
    lines = []
    for off in range(0, len(data), 32):
        lines.append(indent + '"' + ''.join('\\x%02x' % b for b in data[off:off + 32]) + '"')
    return '\n'.join(lines)


def _c_comment(text):
    return text.replace('*/', '* /')


def _ident(text):
    return re.sub(r'[^A-Za-z0-9]', '_', text)


def _row_key(row):
    """A row's place in its table: its name's bytes with only A-Z lowered."""
    return row.name.encode('latin-1').lower()


def generate(lists, pages, manifest_name):
    """C++ source of the tables; pages maps a file to its items."""
    hooks, handlers, var_tags, loop_tags = set(), set(), set(), set()
    for realms in lists.values():
        for r in realms:
            if r.hook:
                hooks.add(r.hook)
            for row in r.rows:
                if row.handler:
                    handlers.add(row.handler)
    for items in pages.values():
        for it in items:
            if it.kind == VAR:
                var_tags.add(it.target)
            elif it.kind == LOOP and it.target:
                loop_tags.add(it.target)
    clash = (hooks | handlers) & (var_tags | loop_tags) | (var_tags & loop_tags)
    if clash:
        raise CompileError(['%s: "%s" used both as handler and tag, or as variable and loop tag'
                            % (manifest_name, n) for n in sorted(clash)])

    out = []
    w = out.append
    w('// Generated by web/compiler/sspc.py from %s and the files it names.\n' % _c_comment(manifest_name))
    w('// Do not edit: change the manifest or the templates.\n')
    w('#include <cstdint>\n\n#include "web/server/ssp.h"\n\n')
    for fn in sorted(hooks | handlers):
        w('int %s(SspHandlerCall* call, WebRequest* req);\n' % fn)
    for fn in sorted(var_tags):
        w('void %s(const SspTagParams* params, SspTagResult* result, WebRequest* req);\n' % fn)
    for fn in sorted(loop_tags):
        w('int %s(const SspTagParams* params, uint32_t index, WebRequest* req);\n' % fn)
    w('\n')

    page_ids = {}
    for n, rel in enumerate(sorted(pages)):
        pid = 'kPage%d_%s' % (n, _ident(rel))
        page_ids[rel] = pid
        items = pages[rel]
        for i, it in enumerate(items):
            if it.kind == TEXT:
                w('// %s:%d\nstatic const char %s_t%d[] =\n%s;\n' % (_c_comment(rel), it.line, pid, i, _c_bytes(it.target)))
        w('static const SspItem %s[] = {\n' % pid)
        for i, it in enumerate(items):
            p = it.params
            if it.kind == TEXT:
                target = '.text = %s_t%d' % (pid, i)
                p = [len(it.target), 0, 0]
            elif it.kind == VAR:
                target = '.var = %s' % it.target
            elif it.target:
                target = '.loop = %s' % it.target
            else:
                target = '.loop = nullptr'
            w('    {0x%02x, %d, %d, %d, %d, {%s}},\n' % (it.flags, it.jump, p[0], p[1], p[2], target))
        w('};\n\n')
    empty_id = 'kPageEmpty'
    if any(row.page is None for realms in lists.values() for r in realms for row in r.rows):
        w('static const char %s_t0[] = "";\n' % empty_id)
        w('static const SspItem %s[] = {\n    {0x%02x, 0, 0, 0, 0, {.text = %s_t0}},\n};\n\n' % (empty_id, LAST, empty_id))

    for lname in LISTS:
        for n, r in enumerate(lists[lname]):
            w('// %s:%d\nstatic const SspUrl kUrls_%s_%d[] = {\n' % (_c_comment(manifest_name), r.line, lname, n))
            # In the order of the names with A-Z read as a-z, as the server
            # compares them: it looks a name up by halving the table.
            for row in sorted(r.rows, key=_row_key):
                items = page_ids[row.page] if row.page else empty_id
                w('    {"%s", %s, %s, 0x%x},\n' % (row.name, row.handler or 'nullptr', items, row.flags))
            w('    {nullptr, nullptr, nullptr, 0},\n};\n\n')
    for lname in LISTS:
        w('const SspRealm ssp_realms_%s[] = {\n' % lname)
        for n, r in enumerate(lists[lname]):
            w('    {"%s", kUrls_%s_%d, %s, 0x%x, %d},\n' % (r.path, lname, n, r.hook or 'nullptr', r.flags, len(r.rows)))
        w('    {nullptr, nullptr, nullptr, 0},\n};\n\n')
    return ''.join(out)


def check_posted_forms(lists, assets, files):
    """Errors for every mention of a row flagged POST_FORM in the text files
    that is not inside a <form> tag with method post."""
    names = sorted({row.name.lower() for realms in lists.values() for r in realms for row in r.rows
                    if row.flags & POST_FORM and row.name})
    errors = []
    for rel in sorted(files):
        if rel.lower().endswith(BINARY_SUFFIXES):
            continue
        path = os.path.join(assets, rel)
        with open(path, 'rb') as f:
            data = f.read()
        posted = [(m.start(), m.end()) for m in FORM_TAG.finditer(data) if POST_METHOD.search(m.group(0))]
        for name in names:
            pattern = rb'(?<![A-Za-z0-9_.])' + re.escape(name.encode('latin-1')) + rb'(?![A-Za-z0-9_])'
            for m in re.finditer(pattern, data, re.I):
                if not any(start <= m.start() < end for start, end in posted):
                    errors.append('%s:%d: "%s" takes only a posted form (flag 0x4), but this reaches it otherwise'
                                  % (path, _line_of(data, m.start()), name))
    return errors


def compile_all(assets, manifest):
    """C++ source for the manifest and assets; raises CompileError."""
    with open(manifest, 'rb') as f:
        raw = f.read()
    mname = manifest
    try:
        text = raw.decode('ascii')
    except UnicodeDecodeError:
        raise CompileError(['%s:1: the manifest holds non-ASCII bytes' % mname])
    lists = parse_manifest(text, mname)
    errors = []
    pages = {}
    for realms in lists.values():
        for r in realms:
            for row in r.rows:
                if row.page is None or row.page in pages:
                    continue
                path = os.path.join(assets, row.page)
                if not os.path.isfile(path):
                    errors.append('%s:%d: row "%s": no file %s' % (mname, row.line, row.name or '(default)', path))
                    pages[row.page] = None
                    continue
                try:
                    pages[row.page] = load_page(assets, row.page)
                except CompileError as e:
                    errors.extend(e.errors)
                    pages[row.page] = None
    errors.extend(check_posted_forms(lists, assets, [rel for rel, items in pages.items() if items is not None]))
    if errors:
        raise CompileError(errors)
    return generate(lists, pages, os.path.basename(manifest))


def main(argv=None):
    ap = argparse.ArgumentParser(description='Compiles the web URL manifest and templates into C++ tables.')
    ap.add_argument('--assets', required=True, help='the directory of the templates and pictures')
    ap.add_argument('--manifest', help='the URL manifest (default: ASSETS/urls.txt)')
    ap.add_argument('--output', required=True, help='the C++ source to write')
    args = ap.parse_args(argv)
    manifest = args.manifest or os.path.join(args.assets, 'urls.txt')
    try:
        source = compile_all(args.assets, manifest)
    except CompileError as e:
        for msg in e.errors:
            print(msg, file=sys.stderr)
        return 1
    except OSError as e:
        print('sspc: %s' % e, file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    tmp = args.output + '.tmp'
    with open(tmp, 'w', encoding='ascii', newline='\n') as f:
        f.write(source)
    os.replace(tmp, args.output)
    return 0


if __name__ == '__main__':
    sys.exit(main())
