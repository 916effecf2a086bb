"""Tests of the web page compiler (web/compiler/sspc.py) over small fixtures.

Run by CTest; SSPC_CXX names a C++ compiler for the check that the
generated source compiles (skipped when unset).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
sys.path.insert(0, os.path.join(SOURCE_DIR, 'web', 'compiler'))

import sspc  # noqa: E402
from sspc import LOOP, TEXT, VAR, CompileError  # noqa: E402


def parse(text):
    return sspc.parse_template(text.encode('latin-1'), 't.htm')


def shape(items):
    """(kind, target, params, flags, jump) of each item; text as str."""
    out = []
    for it in items:
        target = it.target.decode('latin-1') if it.kind == TEXT else it.target
        out.append((it.kind, target, tuple(it.params), it.flags, it.jump))
    return out


class TemplateTest(unittest.TestCase):
    def test_text_tags_and_loop_with_level_flags(self):
        items = parse('a<%= sspvar_x 1 2 3 %>b<%loop ssploop_l 5 @0 %>c<%= sspvar_y 9 @0 %><%end%>d')
        self.assertEqual(shape(items), [
            (TEXT, 'a', (0, 0, 0), 0x00, 0),
            (VAR, 'sspvar_x', (1, 2, 3), 0x02, 0),
            (TEXT, 'b', (0, 0, 0), 0x00, 0),
            (LOOP, 'ssploop_l', (5, 0, 0), 0x21, 3),  # its own level in p1
            (TEXT, 'c', (0, 0, 0), 0x00, 0),
            (VAR, 'sspvar_y', (9, 0, 0), 0x22, 0),
            (LOOP, None, (0, 0, 0), 0x01, 3),
            (TEXT, 'd', (0, 0, 0), 0x80, 0),
        ])

    def test_three_levels_name_each_open_loop(self):
        items = parse('<%loop l0%><%loop l1 @0%><%loop l2 @1 @0%>'
                      '<%= v @2 @1 @0 %><%end%><%end%><%end%>')
        self.assertEqual([(it.kind, it.target, tuple(it.params), it.flags, it.jump) for it in items], [
            (LOOP, 'l0', (0, 0, 0), 0x01, 6),
            (LOOP, 'l1', (0, 0, 0), 0x11, 4),
            (LOOP, 'l2', (1, 0, 0), 0x31, 2),
            (VAR, 'v', (2, 1, 0), 0x72, 0),
            (LOOP, None, (0, 0, 0), 0x01, 2),
            (LOOP, None, (0, 0, 0), 0x01, 4),
            (LOOP, None, (0, 0, 0), 0x81, 6),  # a last end item ends the page
        ])

    def test_comments_dropped_and_text_joined(self):
        items = parse('ab<%# a note\nover lines %>cd\n<%#x%>e')
        self.assertEqual(shape(items), [(TEXT, 'abcd\ne', (0, 0, 0), 0x80, 0)])

    def test_missing_parameters_are_zero_and_blanks_are_free(self):
        items = parse('<%=sspvar_a%><%=  sspvar_b\n 7 %><% loop  ssploop_c %><% end %>')
        self.assertEqual([(it.target, tuple(it.params)) for it in items],
                         [('sspvar_a', (0, 0, 0)), ('sspvar_b', (7, 0, 0)), ('ssploop_c', (0, 0, 0)), (None, (0, 0, 0))])

    def test_empty_file_is_one_empty_text_item(self):
        self.assertEqual(shape(parse('')), [(TEXT, '', (0, 0, 0), 0x80, 0)])
        self.assertEqual(shape(parse('<%# only a comment %>')), [(TEXT, '', (0, 0, 0), 0x80, 0)])

    def test_latin1_bytes_kept(self):
        items = sspc.parse_template(b'S\xe3o Jo\xe3o \xe7', 't.htm')
        self.assertEqual(items[0].target, b'S\xe3o Jo\xe3o \xe7')

    def test_long_text_split_and_loop_jump_follows(self):
        big = 'x' * (2 * 65535 + 10)
        items = parse('<%loop l%>' + big + '<%end%>tail')
        self.assertEqual([len(it.target) if it.kind == TEXT else it.kind for it in items],
                         [LOOP, 65535, 65535, 10, LOOP, 4])
        self.assertEqual((items[0].jump, items[4].jump), (4, 4))
        self.assertTrue(items[5].last)
        self.assertEqual(b''.join(it.target for it in items if it.kind == TEXT), (big + 'tail').encode())

    def test_long_text_at_the_end_keeps_the_last_flag_on_its_last_piece(self):
        items = parse('y' * 65536)
        self.assertEqual([(len(it.target), it.flags) for it in items], [(65535, 0x00), (1, 0x80)])

    def test_jump_limit(self):
        ok = parse('<%loop l%>' + '<%= v %>' * 254 + '<%end%>')
        self.assertEqual((ok[0].jump, ok[-1].jump), (255, 255))
        with self.assertRaises(CompileError) as e:
            parse('\n<%loop l%>' + '<%= v %>' * 255 + '<%end%>')
        self.assertRegex(e.exception.errors[0], r'^t\.htm:2: loop "l" spans 256 items')
        # Splitting long text inside a loop can pass the limit too.
        with self.assertRaises(CompileError) as e:
            parse('<%loop l%>' + '<%= v %>' * 253 + 'y' * 65536 + '<%end%>')
        self.assertRegex(e.exception.errors[0], r'^t\.htm:1: loop "l" spans 256 items')

    def test_errors_name_file_and_line(self):
        cases = [
            ('a\n<%loop l%>b', r't\.htm:2: <%loop l without its <%end%>'),
            ('a\n\n<%end%>', r't\.htm:3: <%end%> without an open <%loop'),
            ('<%foo 1%>', r't\.htm:1: unknown marker'),
            ('<%end 1%>', r't\.htm:1: unknown marker'),
            ('x\n<%= v 1', r't\.htm:2: "<%" without its "%>"'),
            ('<%= %>', r't\.htm:1: a tag needs a C\+\+ function name'),
            ('<%= 9v %>', r't\.htm:1: a tag needs a C\+\+ function name'),
            ('<%= v 65536 %>', r't\.htm:1: bad parameter "65536"'),
            ('<%= v -1 %>', r't\.htm:1: bad parameter "-1"'),
            ('<%= v 0x10 %>', r't\.htm:1: bad parameter "0x10"'),
            ('<%= v 1 2 3 4 %>', r't\.htm:1: at most 3 parameters'),
            ('<%= v @0 %>', r't\.htm:1: loop level @0 is not open here \(0 open\)'),
            ('<%loop l @1%><%end%>', r't\.htm:1: loop level @1 is not open here \(1 open\)'),
            ('<%loop a%><%loop b%><%= v @2 %><%end%><%end%>', r't\.htm:1: loop level @2 is not open here'),
            ('<%loop a%><%= v @3 %><%end%>', r't\.htm:1: loop level @3: levels are @0 to @2'),
            ('<%loop a%><%loop b%><%loop c%>\n<%loop d%><%end%><%end%><%end%><%end%>',
             r't\.htm:2: loop "d" nests deeper than 3'),
        ]
        for text, pattern in cases:
            with self.subTest(text=text):
                with self.assertRaises(CompileError) as e:
                    parse(text)
                self.assertRegex('\n'.join(e.exception.errors), pattern)

    def test_utf8_template_refused(self):
        with self.assertRaises(CompileError) as e:
            sspc.parse_template('ok\nS\u00e3o'.encode('utf-8'), 'p.htm')
        self.assertRegex(e.exception.errors[0], r'^p\.htm:2: .*UTF-8.*ISO 8859-1.*iconv')


MANIFEST = """\
# fixture
list main
realm / web_auth_hook 0x73000
zeta.htm    0x0    -              pages/a.htm
(default)   0x201  -              pages/frame.htm
a.cgi       0x4000 ssphandler_a   pages/a.htm   # the form's page
Beta.css    0x202  -              css/b.css
logo.gif    0x202  -              img/logo.gif
none.htm    0x1    -              -
realm / - 0x0
desc.xml    0x201  -              xml/desc.xml
list redirect
realm / web_redirect_hook 0x10000
(default)   0x30200 ssphandler_https_redirect pages/frame.htm
"""


class ManifestTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='sspc_test_')
        self.files = {
            'pages/a.htm': b'<p><%= sspvar_a_tag 1 %></p><%loop ssploop_a_rows%><%= sspvar_a_tag @0 %><%end%>',
            'pages/frame.htm': b'<frameset></frameset>',
            'css/b.css': b'/* b */',
            'img/logo.gif': b'GIF89a<%= not_a_tag %>\x00\xff',
            'xml/desc.xml': b'<?xml version="1.0"?><root/>',
        }
        for rel, data in self.files.items():
            self.write(rel, data)
        self.write('urls.txt', MANIFEST.encode())

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, rel, data):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)

    def compile(self):
        return sspc.compile_all(self.dir, os.path.join(self.dir, 'urls.txt'))

    def errors(self):
        with self.assertRaises(CompileError) as e:
            self.compile()
        return '\n'.join(e.exception.errors)

    def test_tables_sorted_ended_and_pages_shared(self):
        src = self.compile()
        main0 = src[src.index('kUrls_main_0[] = {'):]
        main0 = main0[:main0.index('};')]
        names = re.findall(r'^\s+\{"([^"]*)"', main0, re.M)
        self.assertEqual(names, ['', 'a.cgi', 'Beta.css', 'logo.gif', 'none.htm', 'zeta.htm'])
        self.assertIn('{nullptr, nullptr, nullptr, 0},\n};', main0 + '};')
        pages = dict(re.findall(r'^\s+\{"([^"]*)", \w+, (\w+), 0x', main0, re.M))
        self.assertEqual(pages['a.cgi'], pages['zeta.htm'])
        self.assertEqual(pages['none.htm'], 'kPageEmpty')
        self.assertEqual(len(re.findall(r'static const SspItem kPage\d', src)), len(self.files))
        self.assertIn('{"a.cgi", ssphandler_a, ', src)
        self.assertIn('int ssphandler_a(SspHandlerCall* call, WebRequest* req);', src)
        self.assertIn('void sspvar_a_tag(const SspTagParams* params, SspTagResult* result, WebRequest* req);', src)
        self.assertIn('int ssploop_a_rows(const SspTagParams* params, uint32_t index, WebRequest* req);', src)
        self.assertNotIn('not_a_tag', src)  # a picture is taken as it is
        self.assertIn('"\\x47\\x49\\x46\\x38\\x39\\x61\\x3c\\x25', src)
        lists = re.search(r'ssp_realms_main\[\] = \{\n(.*?)\};', src, re.S).group(1)
        self.assertEqual(lists.splitlines(), [
            '    {"/", kUrls_main_0, web_auth_hook, 0x73000, 6},',
            '    {"/", kUrls_main_1, nullptr, 0x0, 1},',
            '    {nullptr, nullptr, nullptr, 0},'])
        self.assertIn('{"/", kUrls_redirect_0, web_redirect_hook, 0x10000, 1},\n    {nullptr, nullptr, nullptr, 0},', src)

    @unittest.skipUnless(os.environ.get('SSPC_CXX'), 'SSPC_CXX not set')
    def test_generated_source_compiles(self):
        out = os.path.join(self.dir, 'web_tables.cpp')
        with open(out, 'w') as f:
            f.write(self.compile())
        r = subprocess.run([os.environ['SSPC_CXX'], '-std=c++20', '-Wall', '-Wextra', '-Werror', '-fsyntax-only',
                            '-I', SOURCE_DIR, out], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_manifest_errors(self):
        cases = [
            ('a.cgi       0x4000 -  pages/a.htm\nA.CGI 0x0 - pages/a.htm\n',
             r'urls\.txt:16: row "A\.CGI" already in this realm \(line 15\)'),
            ('(default) 0x0 - pages/a.htm\n', r'urls\.txt:15: row "\(default\)" already in this realm \(line 14\)'),
            ('gone.htm 0x0 - pages/gone.htm\n', r'urls\.txt:15: row "gone\.htm": no file .*pages/gone\.htm'),
            ('x.htm 12 - pages/a.htm\n', r'urls\.txt:15: bad flags "12"'),
            ('x.htm 0x0 - pages/a.htm extra\n', r'urls\.txt:15: expected "<name> <flags hex>'),
            ('x.htm 0x0 bad-name pages/a.htm\n', r'urls\.txt:15: bad function name "bad-name"'),
            ('x.htm 0x0 - ../secret\n', r'urls\.txt:15: the file "\.\./secret" must be relative'),
            ('list other\n', r'urls\.txt:15: expected "list <main\|redirect>"'),
            ('realm x - 0x0\n', r'urls\.txt:15: bad realm path "x"'),
        ]
        for extra, pattern in cases:
            with self.subTest(extra=extra):
                self.write('urls.txt', (MANIFEST + extra).encode())
                self.assertRegex(self.errors(), pattern)
        # A realm line may name its list.
        self.write('urls.txt', MANIFEST.replace('list redirect\nrealm /', 'realm redirect /').encode())
        self.assertIn('{"/", kUrls_redirect_0, web_redirect_hook, 0x10000, 1}', self.compile())
        self.write('urls.txt', b'x.htm 0x0 - pages/a.htm\nlist main\n')
        self.assertRegex(self.errors(), r'urls\.txt:1: a row outside a realm[\s\S]*no "list redirect"')

    def test_a_form_that_refuses_get_is_reached_only_by_posting_it(self):
        self.write('urls.txt', MANIFEST.replace('a.cgi       0x4000', 'a.cgi       0x4004').encode())
        self.write('css/b.css', b'<form name="f" method="post" action="a.cgi"><FORM METHOD=POST ACTION=../a.cgi>')
        self.compile()
        for page in (b'<a href="a.cgi?x=1">', b'<form action="a.cgi" method="get">', b'<form action="a.cgi">',
                     b"location.href = 'A.CGI';"):
            with self.subTest(page=page):
                self.write('pages/frame.htm', b'\n' + page)
                self.assertRegex(self.errors(), r'pages/frame\.htm:2: "a\.cgi" takes only a posted form')
        # Other names that end alike are other rows.
        self.write('pages/frame.htm', b'<a href="data.cgi">')
        self.compile()

    def test_template_errors_reach_the_build(self):
        self.write('pages/a.htm', b'ok\n<%loop l%>')
        self.write('img/logo.gif', b'G' * 65536)
        self.write('pages/frame.htm', 'Configura\u00e7\u00e3o'.encode('utf-8'))
        errors = self.errors()
        self.assertRegex(errors, r'pages/a\.htm:2: <%loop l without its <%end%>')
        self.assertRegex(errors, r'img/logo\.gif:1: 65536 bytes; a picture holds at most 65535')
        self.assertRegex(errors, r'pages/frame\.htm:1: the file is UTF-8 encoded')

    def test_main_writes_nothing_on_error(self):
        out = os.path.join(self.dir, 'gen', 'web_tables.cpp')
        self.assertEqual(sspc.main(['--assets', self.dir, '--output', out]), 0)
        self.assertTrue(os.path.isfile(out))
        os.remove(out)
        self.write('pages/a.htm', b'<%end%>')
        with open(os.devnull, 'w') as devnull:
            stderr, sys.stderr = sys.stderr, devnull
            try:
                self.assertEqual(sspc.main(['--assets', self.dir, '--output', out]), 1)
            finally:
                sys.stderr = stderr
        self.assertFalse(os.path.exists(out))


if __name__ == '__main__':
    unittest.main()
