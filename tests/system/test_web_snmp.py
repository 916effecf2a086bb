"""The SNMP pages with curl: what the command line sets shows on the pages
and what the pages set shows on the command line and in the running
configuration (and survives "save" and a restart); refused forms change
nothing (the stored items stay as they were); community strings and pass
phrases never appear in a page; every page needs a login."""

import html
import re
import shutil
import subprocess
import urllib.parse

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import read_nvram, wait_until
from test_snmp_cli import show, snmp_lines
from test_vlan import TOP, configure, enter, running_config
from test_web_browser import browser, loaded, login, mark, next_page, severe, to_frame  # noqa: F401 (fixture)
from test_web_login import Browser, field, web_base


def logged_in(base, source="127.0.0.1"):
    b = Browser(base, source)
    status, _, _ = b.login()
    assert status.endswith("302 Found"), status
    return b


def page(b, path, data=None):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, data, status)
    assert "Tentar Novamente" not in body, (path, data, body[-600:])
    return body


def cells(body, table):
    """The rows of a list page's table without the head: [[cell, ...], ...]
    (rows may span lines; blanks around a cell's text are dropped)."""
    part = body[body.index(f'id="{table}"'):]
    part = part[:part.index("</table>")]
    rows = re.findall(r"<tr><td>(.*?)</td></tr>", part, re.S)
    return [[re.sub(r"<[^>]+>", "", c).strip() for c in re.split(r"</td>\s*<td>", r)] for r in rows]


@pytest.fixture
def switch(switch_factory):
    sw = switch_factory()
    enter(sw)
    b = logged_in(web_base(sw))
    yield sw, b
    b.close()


def test_pages_and_command_line_agree(switch, switch_factory, state_dir):
    sw, b = switch
    configure(sw, ["snmp group add cg version 2 access rw", "snmp user add cu group cg version 2",
                   "snmp community add clicomm group cg mgmt-ip 192.0.2.8",
                   "snmp trapstation add 192.0.2.9 community clitrap type bootup trap-version 1"])
    assert cells(page(b, "/snmp_group_list.htm"), "grupos") == [["1", "cg", "V2c", "Desativada", "Leitura/Escrita"]]
    assert cells(page(b, "/snmp_user_list.htm"), "usuarios") == [["1", "cu", "cg", "V2c", "Nenhuma"]]
    body = page(b, "/snmp_community_list.htm")
    assert cells(body, "comunidades") == [["1", "********", "cg", "192.0.2.8"]]
    trap = page(b, "/snmp_trap_list.htm")
    assert cells(trap, "estacoes") == [["1", "********", "192.0.2.9", "Desativado", "Ativado", "v1"]]
    # The row page: the radio button that does not match carries "null".
    row = page(b, "/showtrap.cgi?port=1")
    assert re.search(r'name="snmp_trap_link" value="en" null', row) and \
        re.search(r'name="snmp_trap_link" value="dis" checked', row), row
    for text in (body, trap, row, page(b, "/showcommunity.cgi?port=1")):
        assert "clicomm" not in text and "clitrap" not in text

    # Made on the pages.
    page(b, "/snmp_group_new.cgi", "snmp_group_name=wg&snmp_ver=0&auth_state=en&read_state=en&write_state=dis")
    page(b, "/snmp_group_new.cgi", "snmp_group_name=v3g&snmp_ver=2&auth_state=en&read_state=en&write_state=en")
    page(b, "/snmp_user_new.cgi", "snmp_user_name=wu&snmp_group_name=1&snmp_ver=0&auth_type=0")
    page(b, "/snmp_user_new.cgi",
         "snmp_user_name=md&snmp_group_name=2&snmp_ver=2&auth_type=1&auth_key=md5-secret")
    # The v1/v2c list holds cg (0) and wg (1).
    page(b, "/snmp_community_new.cgi", "snmp_community_name=webcomm&snmp_group_name=1&snmp_community_ip=0.0.0.0")
    # "v3" is no v1: stored as v2c.
    page(b, "/snmp_trap_new.cgi", "snmp_trap_cstring=webtrap&snmp_trap_ip=192.0.2.20&snmp_trap_link=en"
                                  "&snmp_trap_boot=dis&snmp_trap_ver=v3")
    groups = show(sw, "snmp groups")
    # A v1 group carries no authentication.
    assert re.search(r"\n2 +wg +SNMPv1 +R +\n", groups) and re.search(r"\n3 +v3g +SNMPv3 +R W +\n", groups), groups
    lines = snmp_lines(running_config(sw))
    for line in ("snmp group add wg version 1 access ro", "snmp group add v3g version 3 v3-auth yes access rw",
                 "snmp user add wu group wg version 1", "snmp user add md group v3g version 3 md5 key md5-secret",
                 "snmp community add webcomm group wg mgmt-ip 0.0.0.0",
                 "snmp trapstation add 192.0.2.20 community webtrap type linkchange trap-version 2"):
        assert line in lines, (line, lines)
    for path in ("/snmp_user_list.htm", "/showuser.cgi?port=3", "/snmp_community_list.htm"):
        text = page(b, path)
        assert "md5-secret" not in text and "webcomm" not in text

    # Edits: a community keeps its string when the field is empty; a user's
    # key changes only with the old key first.
    page(b, "/showcommunity.cgi?port=2")
    page(b, "/editcommunity.cgi", "snmp_community_name=&snmp_group_name=1&snmp_community_ip=192.0.2.77")
    assert "snmp community add webcomm group wg mgmt-ip 192.0.2.77" in snmp_lines(running_config(sw))
    page(b, "/showuser.cgi?port=3")
    page(b, "/edituser.cgi", "snmp_user_name=md&snmp_group_name=2&snmp_ver=2&auth_type=1"
                             "&new_key=ignored-key&old_key=md5-secret")
    assert "snmp user add md group v3g version 3 md5 key md5-secret" in snmp_lines(running_config(sw))
    page(b, "/edituser.cgi", "snmp_user_name=md&snmp_group_name=2&snmp_ver=2&auth_type=1"
                             "&old_key=md5-secret&new_key=other-secret")
    assert "snmp user add md group v3g version 3 md5 key other-secret" in snmp_lines(running_config(sw))

    # The settings page: engine ID from the typed text, then from the MAC.
    page(b, "/snmp_id.cgi", "global_enable=on&notify1=on&select_type=1&engine_id=a1b2c3")
    assert "Engine ID: 800007e504 a1b2c3" in show(sw, "snmp info")
    body = page(b, "/snmp_config.htm")
    assert 'name="engine_id" maxlength="12" size="14" value="a1b2c3"' in body
    # Notifications off.
    page(b, "/snmp_id.cgi", "global_enable=on&select_type=1&engine_id=a1b2c3")
    assert "SNMP Notification Disabled" in show(sw, "snmp info")
    text = running_config(sw)

    # Saved by the pages: a restart keeps all of it.
    assert sw.stop() == 0
    sw2 = switch_factory()
    enter(sw2)
    assert running_config(sw2) == text
    b2 = logged_in(web_base(sw2))
    # The MAC suffix: chosen after the text field (checked against the mode
    # kept), the text is replaced.
    page(b2, "/snmp_id.cgi", "global_enable=on&notify1=on&engine_id=a1b2c3&select_type=2")
    assert "engine-id" not in running_config(sw2)
    # SNMP off from the page: every table page turns read-only.
    page(b2, "/snmp_id.cgi", "select_type=2")
    assert "SNMP Functionalities Disabled" in show(sw2, "snmp info")
    assert 'name="snmp_group_name" maxlength="32" value="" disabled' in page(b2, "/snmp_group_new.htm")
    b2.close()


def test_group_delete_cascade_and_paging(switch):
    sw, b = switch
    configure(sw, ["snmp group add ga version 1 access ro", "snmp group add gb version 2 access ro",
                   "snmp group add gc version 2 access rw",
                   "snmp user add ua group ga version 1", "snmp user add ub group gb version 2",
                   "snmp user add uc group gc version 2",
                   "snmp community add ca group ga mgmt-ip 0.0.0.0", "snmp community add cb group gb mgmt-ip 0.0.0.0",
                   "snmp community add cc group gc mgmt-ip 0.0.0.0"])
    page(b, "/showgroup.cgi?port=2")
    body = page(b, "/delgroup.cgi", "del=1")
    assert [r[1] for r in cells(body, "grupos")] == ["ga", "gc"]
    assert [r[1:3] for r in cells(page(b, "/snmp_user_list.htm"), "usuarios")] == [["ua", "ga"], ["uc", "gc"]]
    assert [r[2] for r in cells(page(b, "/snmp_community_list.htm"), "comunidades")] == ["ga", "gc"]
    assert "snmp community add cc group gc mgmt-ip 0.0.0.0" in snmp_lines(running_config(sw))
    # The community page of gc still selects gc in the v1/v2c list.
    row = page(b, "/showcommunity.cgi?port=2")
    assert re.search(r'<option value="1" selected>gc</option>', row), row

    # The new user form again with the group chosen and the name typed so far.
    body = page(b, "/user_param.cgi?group=1&user_name=%3Cb%3Enew")
    assert re.search(r'<option value="1" selected>gc</option>', body), body
    assert 'name="snmp_user_name" maxlength="32" value="&lt;b&gt;new"' in body, body

    # Six groups: page 1 shows the sixth, its next button disabled.
    configure(sw, [f"snmp group add p{i} version 1 access ro" for i in range(4)])
    first = page(b, "/snmp_group_list.htm")
    assert len(cells(first, "grupos")) == 5
    assert re.search(r'value="&lt; Anterior" disabled', first)
    second = page(b, "/pagegroup.cgi", "curpage=0&pagemode=1")
    assert [r[0:2] for r in cells(second, "grupos")] == [["6", "p3"]]
    assert re.search(r'value="Pr\xf3xima &gt;" disabled', second)
    assert not re.search(r'value="&lt; Anterior" disabled', second)
    # Past the end and before the start stay on the pages there are.
    assert len(cells(page(b, "/pagegroup.cgi", "curpage=7&pagemode=1"), "grupos")) == 1
    assert len(cells(page(b, "/pagegroup.cgi", "curpage=0&pagemode=0"), "grupos")) == 5


TWO_ROWS = ["snmp group add grpone version 2 access ro", "snmp group add grptwo version 2 access rw",
            "snmp user add uone group grpone version 2", "snmp user add utwo group grptwo version 2",
            "snmp community add cone group grpone mgmt-ip 192.0.2.11",
            "snmp community add ctwo group grptwo mgmt-ip 192.0.2.12",
            "snmp trapstation add 192.0.2.21 community tone type both trap-version 2",
            "snmp trapstation add 192.0.2.22 community ttwo type both trap-version 2"]
# Per table: its show and delete handlers, its list page and table, the
# column that tells its rows apart, and what that column holds for row 1
# and row 2 of TWO_ROWS.
TABLES = [("showtrap", "deltrap", "/snmp_trap_list.htm", "estacoes", 2, "192.0.2.21", "192.0.2.22"),
          ("showcommunity", "delcommunity", "/snmp_community_list.htm", "comunidades", 3, "192.0.2.11",
           "192.0.2.12"),
          ("showuser", "deluser", "/snmp_user_list.htm", "usuarios", 1, "uone", "utwo"),
          ("showgroup", "delgroup", "/snmp_group_list.htm", "grupos", 1, "grpone", "grptwo")]


def test_two_sessions_act_on_the_rows_they_opened(switch):
    """Session A opens row 1 of a table, session B row 2 after it: A's edit
    and delete act on row 1, named by the row page's hidden field; a form
    without that field acts on the row opened last."""
    sw, a = switch
    configure(sw, TWO_ROWS)
    b = logged_in(web_base(sw), "127.0.0.2")  # a session is one per client address
    try:
        opened = page(a, "/showgroup.cgi?port=1")
        page(b, "/showgroup.cgi?port=2")
        assert field(opened, "row") == "1"
        page(a, "/editgroup.cgi", f"row={field(opened, 'row')}&snmp_group_name=grpnew&snmp_ver=1&auth_state=dis"
                                  "&read_state=en&write_state=dis")
        assert [r[1] for r in cells(page(a, "/snmp_group_list.htm"), "grupos")] == ["grpnew", "grptwo"]
        page(a, "/editgroup.cgi", "row=1&snmp_group_name=grpone&snmp_ver=1&auth_state=dis&read_state=en"
                                  "&write_state=dis")

        for show_cgi, del_cgi, list_page, table, column, one, two in TABLES:
            opened = page(a, f"/{show_cgi}.cgi?port=1")
            page(b, f"/{show_cgi}.cgi?port=2")
            for form in ("snmp_group_edit", "snmp_user_edit", "snmp_community_edit", "snmp_trap_edit",
                         "snmp_group_del", "snmp_user_del", "snmp_community_del", "snmp_trap_del"):
                if f'name="{form}"' in opened:
                    part = opened[opened.index(f'name="{form}"'):]
                    assert field(part[:part.index("</form>")], "row") == "1", (form, opened)
            body = page(a, f"/{del_cgi}.cgi", f"row={field(opened, 'row')}&del=1")
            assert [r[column] for r in cells(body, table)] == [two], (del_cgi, body)
            # B's row is row 1 now: B's form names row 2, which is no more.
            page(b, f"/{del_cgi}.cgi", "row=2&del=1")
            assert [r[column] for r in cells(page(a, list_page), table)] == [two], del_cgi
        # Only the rows of group 2 are left.
        assert "utwo" in show(sw, "snmp users") and "uone" not in show(sw, "snmp users")

        # A form without the field: the row whose page was opened last.
        configure(sw, ["snmp group add grpthree version 1 access ro"])
        page(a, "/showgroup.cgi?port=1")
        page(b, "/showgroup.cgi?port=2")
        body = page(a, "/delgroup.cgi", "del=1")
        assert [r[1] for r in cells(body, "grupos")] == ["grptwo"]
    finally:
        b.close()


def form_fields(body, form):
    """The hidden fields of one form of a page, as a query string."""
    part = body[body.index(f'name="{form}"'):]
    part = part[:part.index("</form>")]
    hidden = re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', part)
    return "&".join(f"{name}={urllib.parse.quote(html.unescape(value))}" for name, value in hidden)


# Three rows of each table, rows of one table apart from the others'.
KEYED_ROWS = ["snmp group add gv version 2 access ro", "snmp group add ga version 2 access ro",
              "snmp group add gb version 2 access ro", "snmp group add gc version 2 access ro",
              "snmp user add ua group gv version 2", "snmp user add ub group gv version 2",
              "snmp user add uc group gv version 2",
              "snmp community add ca group gv mgmt-ip 192.0.2.11", "snmp community add cb group gv mgmt-ip 192.0.2.12",
              "snmp community add cc group gv mgmt-ip 192.0.2.13",
              "snmp trapstation add 192.0.2.21 community ta type both trap-version 2",
              "snmp trapstation add 192.0.2.21 community tb type both trap-version 2",
              "snmp trapstation add 192.0.2.23 community tc type both trap-version 2"]
# Per table: the row page, edit and delete handlers, the forms, the list and
# its column that tells rows apart with its three rows, the row A opens
# (the second of the three), the refusal's titles and message, and a valid
# edit form.
KEYED = [
    ("showtrap", "edittrap", "deltrap", "snmp_trap_edit", "snmp_trap_del", "/snmp_trap_list.htm", "estacoes", 2,
     ["192.0.2.21", "192.0.2.21", "192.0.2.23"], 2, "Alterar Trap SNMP", "Excluir Trap SNMP",
     "A Esta\xe7\xe3o de Trap n\xe3o existe mais na lista.",
     "snmp_trap_cstring=&snmp_trap_ip=192.0.2.99&snmp_trap_link=en&snmp_trap_boot=en&snmp_trap_ver=dis"),
    ("showcommunity", "editcommunity", "delcommunity", "snmp_community_edit", "snmp_community_del",
     "/snmp_community_list.htm", "comunidades", 3, ["192.0.2.11", "192.0.2.12", "192.0.2.13"], 2,
     "Alterar comunidade SNMP", "Excluir comunidade SNMP", "A Comunidade n\xe3o existe mais na lista.",
     "snmp_community_name=&snmp_group_name=0&snmp_community_ip=0.0.0.0"),
    ("showuser", "edituser", "deluser", "snmp_user_edit", "snmp_user_del", "/snmp_user_list.htm", "usuarios", 1,
     ["ua", "ub", "uc"], 2, "Alterar usu\xe1rio SNMP", "Excluir usu\xe1rio SNMP", "O Usu\xe1rio n\xe3o existe mais na lista.",
     "snmp_user_name=zz&snmp_group_name=0&snmp_ver=1&auth_type=0"),
    ("showgroup", "editgroup", "delgroup", "snmp_group_edit", "snmp_group_del", "/snmp_group_list.htm", "grupos", 1,
     ["ga", "gb", "gc"], 3, "Alterar grupo SNMP", "Excluir Grupo SNMP", "O Grupo n\xe3o existe mais na lista.",
     "snmp_group_name=zz&snmp_ver=1&auth_state=dis&read_state=en&write_state=dis"),
]


def test_forms_name_their_row_by_its_key(switch, state_dir):
    """Session A opens a row page; session B deletes the row before it, so
    A's row moves up: A's delete removes A's row, not the one that moved
    into its number. Once B has deleted A's row, A's edit and delete are
    refused and change nothing."""
    sw, a = switch
    configure(sw, KEYED_ROWS)
    b = logged_in(web_base(sw), "127.0.0.2")
    try:
        for (show_cgi, edit_cgi, del_cgi, edit_form, del_form, list_page, table, column, rows, at, edit_title,
             del_title, gone, edit) in KEYED:
            opened = page(a, f"/{show_cgi}.cgi?port={at}")
            before = page(b, f"/{show_cgi}.cgi?port={at - 1}")
            page(b, f"/{del_cgi}.cgi", form_fields(before, del_form))
            body = page(a, f"/{del_cgi}.cgi", form_fields(opened, del_form))
            assert [r[column] for r in cells(body, table)][-1:] == rows[2:], (del_cgi, body)
            assert len(cells(body, table)) == at - 2 + 1, (del_cgi, body)

            # B deletes the row A has open.
            opened = page(a, f"/{show_cgi}.cgi?port={at - 1}")
            page(b, f"/{del_cgi}.cgi", form_fields(page(b, f"/{show_cgi}.cgi?port={at - 1}"), del_form))
            config = running_config(sw)
            stored = read_nvram(state_dir)
            for cgi, form, title in ((edit_cgi, edit_form, edit_title), (del_cgi, del_form, del_title)):
                status, _, body = a.request(f"/{cgi}.cgi", form_fields(opened, form) + "&" + edit)
                assert status.endswith("200 OK") and title in body and gone in body, (cgi, body[-700:])
            assert running_config(sw) == config
            assert read_nvram(state_dir) == stored
        # What is left: the first group and its v1/v2c list, nothing else.
        assert snmp_lines(running_config(sw)) == ["snmp group add gv version 2 access ro"]
    finally:
        b.close()


# Per table: the row page, edit and delete handlers with their forms, the
# list's column that names the rows, the refusal's titles and message, and
# the edit form that gives a row a name (the name, then the form).
RENAMED = [
    ("showgroup", "editgroup", "delgroup", "snmp_group_edit", "snmp_group_del", "Alterar grupo SNMP",
     "Excluir Grupo SNMP", "O Grupo n\xe3o existe mais na lista.", ["gv", "ga", "gb", "gc"],
     lambda name: f"snmp_group_name={name}&snmp_ver=1&auth_state=dis&read_state=en&write_state=dis"),
    ("showuser", "edituser", "deluser", "snmp_user_edit", "snmp_user_del", "Alterar usu\xe1rio SNMP",
     "Excluir usu\xe1rio SNMP", "O Usu\xe1rio n\xe3o existe mais na lista.", ["ua", "ub", "uc"],
     lambda name: f"snmp_user_name={name}&snmp_group_name=0&snmp_ver=1&auth_type=0"),
    ("showcommunity", "editcommunity", "delcommunity", "snmp_community_edit", "snmp_community_del",
     "Alterar comunidade SNMP", "Excluir comunidade SNMP", "A Comunidade n\xe3o existe mais na lista.",
     ["ca", "cb", "cc"], lambda name: f"snmp_community_name={name}&snmp_group_name=0&snmp_community_ip=0.0.0.0"),
    ("showtrap", "edittrap", "deltrap", "snmp_trap_edit", "snmp_trap_del", "Alterar Trap SNMP", "Excluir Trap SNMP",
     "A Esta\xe7\xe3o de Trap n\xe3o existe mais na lista.", ["ta", "tb", "tc"],
     lambda name: f"snmp_trap_cstring={name}&snmp_trap_ip=192.0.2.21&snmp_trap_link=en&snmp_trap_boot=en"
                  "&snmp_trap_ver=dis"),
]


def test_a_row_renamed_or_replaced_is_refused_as_a_deleted_one(switch, state_dir):
    """Session A opens the first row; session B renames it, then gives the
    last row its former name: A's edit and delete are refused as for a
    deleted row and change nothing (not the row that took the name, with
    what hangs on it). B renaming it back does not make A's page current."""
    sw, a = switch
    configure(sw, KEYED_ROWS)
    b = logged_in(web_base(sw), "127.0.0.2")
    try:
        for show_cgi, edit_cgi, del_cgi, edit_form, del_form, edit_title, del_title, gone, names, named in RENAMED:
            first, last = (2, len(names)) if show_cgi == "showgroup" else (1, len(names))
            opened = page(a, f"/{show_cgi}.cgi?port={first}")

            def rename(n, name):
                shown = page(b, f"/{show_cgi}.cgi?port={n}")
                page(b, f"/{edit_cgi}.cgi", form_fields(shown, edit_form) + "&" + named(name))

            rename(first, names[first - 1] + "x")
            rename(last, names[first - 1])
            config, stored = running_config(sw), read_nvram(state_dir)
            for cgi, form, title in ((edit_cgi, edit_form, edit_title), (del_cgi, del_form, del_title)):
                status, _, body = a.request(f"/{cgi}.cgi", form_fields(opened, form) + "&" + named("zz"))
                assert status.endswith("200 OK") and title in body and gone in body, (cgi, body[-700:])
            assert running_config(sw) == config
            assert read_nvram(state_dir) == stored
            # Renamed back, it is still not the row A's page showed.
            rename(last, names[last - 1])
            rename(first, names[first - 1])
            status, _, body = a.request(f"/{del_cgi}.cgi", form_fields(opened, del_form))
            assert gone in body, (del_cgi, body[-700:])
            # A page opened now acts on it.
            fresh = page(a, f"/{show_cgi}.cgi?port={first}")
            page(a, f"/{edit_cgi}.cgi", form_fields(fresh, edit_form) + "&" + named(names[first - 1]))
    finally:
        b.close()


def test_group_select_of_a_changed_list_is_refused(switch):
    """The user and community forms name a group by its place in the list
    they show: once another session has changed the list, such a form is
    refused instead of binding the row to the group now at that place."""
    sw, a = switch
    configure(sw, ["snmp group add g1 version 2 access ro", "snmp group add g2 version 2 access rw",
                   "snmp user add u1 group g1 version 2", "snmp user add u2 group g2 version 2",
                   "snmp community add c2 group g2 mgmt-ip 0.0.0.0"])
    b = logged_in(web_base(sw), "127.0.0.2")
    try:
        user = page(a, "/showuser.cgi?port=2")
        new_user = page(a, "/snmp_user_new.htm")
        community = page(a, "/showcommunity.cgi?port=1")
        new_community = page(a, "/snmp_community_new.htm")
        page(b, "/snmp_group_new.cgi", "snmp_group_name=g0&snmp_ver=1&auth_state=dis&read_state=en&write_state=dis")
        config = running_config(sw)
        for path, body, form, rest in [
                ("/edituser.cgi", user, "snmp_user_edit", "snmp_user_name=u2&snmp_group_name=1&snmp_ver=1&auth_type=0"),
                ("/snmp_user_new.cgi", new_user, "snmp_user_new", "snmp_user_name=u3&snmp_group_name=1&snmp_ver=1"),
                ("/editcommunity.cgi", community, "snmp_community_edit",
                 "snmp_community_name=&snmp_group_name=1&snmp_community_ip=0.0.0.0"),
                ("/snmp_community_new.cgi", new_community, "snmp_community_new",
                 "snmp_community_name=c3&snmp_group_name=1&snmp_community_ip=0.0.0.0")]:
            status, _, text = a.request(path, form_fields(body, form) + "&" + rest)
            assert "A lista de Grupos mudou. Abra a p\xe1gina novamente." in text, (path, text[-700:])
        assert running_config(sw) == config
        # A page opened now takes the same form.
        page(a, "/edituser.cgi", form_fields(page(a, "/showuser.cgi?port=2"), "snmp_user_edit") +
             "&snmp_user_name=u2&snmp_group_name=2&snmp_ver=1&auth_type=0")
        assert "snmp user add u2 group g0 version 2" in snmp_lines(running_config(sw))
    finally:
        b.close()


LONG = "x" * 33
REFUSED = [
    ("/snmp_id.cgi", "global_enable=on&notify1=on&select_type=1&engine_id=0g", "Erro ao inserir valor para Engine ID",
     "Valor possui caracteres inv\xe1lidos. Insira somente caracteres hexadecimais."),
    ("/snmp_id.cgi", "global_enable=on&select_type=1&engine_id=" + "a" * 56, "Erro ao inserir valor para Engine ID",
     "Excede o tamanho m\xe1ximo do engineID."),
    ("/snmp_id.cgi", "global_enable=on&select_type=1&engine_id=" + "a" * 57, "Erro ao inserir valor para Engine ID",
     "Excede o tamanho m\xe1ximo do engineID."),
    ("/snmp_group_new.cgi", f"snmp_group_name={LONG}&snmp_ver=0", "Criar Grupo SNMP",
     "Excede o tamanho m\xe1ximo do Nome do Grupo."),
    ("/snmp_group_new.cgi", "snmp_group_name=g1&snmp_ver=0", "Criar Grupo SNMP", "Nome do Grupo j\xe1 existe na lista."),
    ("/snmp_group_new.cgi", "snmp_group_name=&snmp_ver=0", "Criar Grupo SNMP", "O Nome do Grupo n\xe3o foi inserido."),
    ("/snmp_group_new.cgi", "snmp_group_name=gx", "Criar Grupo SNMP", "Vers\xe3o de SNMP n\xe3o foi selecionada."),
    ("/snmp_group_new.cgi", "snmp_group_name=gx&snmp_ver=3", "Criar Grupo SNMP",
     "Vers\xe3o de SNMP n\xe3o foi selecionada."),
    ("/snmp_group_new.cgi", "snmp_group_name=g%22x&snmp_ver=0", "Criar Grupo SNMP", "Nome do Grupo inv\xe1lido."),
    ("/snmp_user_new.cgi", "snmp_user_name=ux&snmp_group_name=0&snmp_ver=0&auth_type=0&auth_key=1234567",
     "Criar usu\xe1rio SNMP", "Tamanho da Chave de Autentica\xe7\xe3o est\xe1 abaixo do requerido (M\xedn. 8 caracteres)."),
    ("/snmp_user_new.cgi", "snmp_user_name=ux&snmp_group_name=1&snmp_ver=2&auth_type=1&auth_key=",
     "Criar usu\xe1rio SNMP", "Chave de Autentica\xe7\xe3o faltando."),
    ("/snmp_user_new.cgi", "snmp_user_name=ux&snmp_group_name=1&snmp_ver=2&auth_type=1",
     "Criar usu\xe1rio SNMP", "Chave de Autentica\xe7\xe3o faltando."),
    ("/snmp_user_new.cgi", "snmp_user_name=ux&snmp_group_name=1&snmp_ver=2&auth_type=1&auth_key=has%20blank%20s",
     "Criar usu\xe1rio SNMP", "Chave de Autentica\xe7\xe3o inv\xe1lida"),
    ("/snmp_user_new.cgi", "snmp_user_name=u1&snmp_group_name=0&snmp_ver=0", "Criar usu\xe1rio SNMP",
     "Nome do Usu\xe1rio j\xe1 existe na lista."),
    ("/snmp_user_new.cgi", f"snmp_user_name={LONG}&snmp_group_name=0", "Criar usu\xe1rio SNMP",
     "Excede o tamanho m\xe1ximo do Nome do Usu\xe1rio."),
    ("/snmp_user_new.cgi", "snmp_user_name=ux&snmp_group_name=9", "Criar usu\xe1rio SNMP", "Grupo inv\xe1lido."),
    ("/snmp_user_new.cgi", "snmp_group_name=0&snmp_ver=0", "Criar usu\xe1rio SNMP",
     "O Nome do Usu\xe1rio n\xe3o foi inserido."),
    ("/snmp_community_new.cgi", "snmp_community_name=cx&snmp_group_name=1&snmp_community_ip=0.0.0.0",
     "Criar Comunidade SNMP", "Nenhum usu\xe1rio definido no Grupo."),
    ("/snmp_community_new.cgi", "snmp_community_name=cx&snmp_group_name=5&snmp_community_ip=0.0.0.0",
     "Criar Comunidade SNMP", "Grupo inv\xe1lido."),
    ("/snmp_community_new.cgi", "snmp_community_name=cx&snmp_group_name=0&snmp_community_ip=1.2.3.4%20x",
     "Criar Comunidade SNMP", "Formato de IP inv\xe1lido."),
    ("/snmp_community_new.cgi", f"snmp_community_name={LONG}&snmp_group_name=0&snmp_community_ip=0.0.0.0",
     "Criar Comunidade SNMP", "Excede o tamanho m\xe1ximo de Comunidade."),
    ("/snmp_community_new.cgi", "snmp_community_name=c1&snmp_group_name=0&snmp_community_ip=0.0.0.0",
     "Criar Comunidade SNMP", "Nome da Comunidade j\xe1 existe na lista"),
    ("/snmp_trap_new.cgi", "snmp_trap_cstring=t&snmp_trap_ip=300.1.1.1", "Criar Esta\xe7\xe3o de Trap SNMP",
     "Formato de IP inv\xe1lido."),
    ("/snmp_trap_new.cgi", f"snmp_trap_cstring={LONG}&snmp_trap_ip=192.0.2.1", "Criar Trap SNMP",
     "Excede o tamanho m\xe1ximo de Comunidade."),
    ("/snmp_trap_new.cgi", "snmp_trap_cstring=t1&snmp_trap_ip=192.0.2.5", "Criar Esta\xe7\xe3o de Trap SNMP",
     "Esta\xe7\xe3o de Trap j\xe1 existe na lista."),
    ("/snmp_trap_new.cgi", "snmp_trap_ip=192.0.2.6", "Criar Trap SNMP", "Comunidade inv\xe1lida."),
]


def test_refused_forms_change_nothing(switch, state_dir):
    sw, b = switch
    configure(sw, ["snmp engine-id hex_string abcdef", "snmp group add g1 version 1 access ro",
                   "snmp group add g2 version 2 access ro", "snmp group add g3 version 3 v3-auth yes access ro",
                   "snmp user add u1 group g1 version 1", "snmp community add c1 group g1 mgmt-ip 0.0.0.0",
                   "snmp trapstation add 192.0.2.5 community t1 type both trap-version 2"])
    assert sw.command("save", prompt=TOP) == ""
    before = read_nvram(state_dir)
    config = running_config(sw)
    for path, form, title, message in REFUSED:
        status, _, body = b.request(path, form)
        assert status.endswith("200 OK"), (path, form, status)
        assert title in body and message in body and "Tentar Novamente" in body, (path, form, body[-700:])
    # Rows that do not exist: the list, nothing changed.
    for path, form in [("/showgroup.cgi", "gid=99"), ("/showuser.cgi", "port=x"), ("/pageuser.cgi", "curpage=-1"),
                       ("/showtrap.cgi", "tid=4294967296")]:
        status, _, body = b.request(path, form)
        assert status.endswith("200 OK") and "<h1>" in body, (path, form, status)
    assert read_nvram(state_dir) == before
    assert running_config(sw) == config


def test_pages_need_a_login(switch_factory, state_dir):
    sw = switch_factory()
    anon = Browser(web_base(sw))
    stored = read_nvram(state_dir)
    for path, data in [("/snmp_config.htm", None), ("/snmp_group_list.htm", None), ("/snmp_user.htm", None),
                       ("/snmp_community_list.htm", None), ("/snmp_trap_new.htm", None),
                       ("/snmp_id.cgi", "select_type=2"), ("/snmp_group_new.cgi", "snmp_group_name=a&snmp_ver=0"),
                       ("/snmp_trap_new.cgi", "snmp_trap_cstring=x&snmp_trap_ip=192.0.2.1")]:
        status, _, body = anon.request(path, data)
        assert "<h1>" not in body or "login" in body.lower(), (path, status, body[:300])
    assert read_nvram(state_dir) == stored
    enter(sw)
    assert "SNMP Functionalities Enabled" in show(sw, "snmp info")
    assert show(sw, "snmp groups").count("\n") == 1


def snmpget(sw, *args, timeout=1):
    """snmpget of sysName.0 from the switch's agent, each exchange waited
    for timeout seconds: (exit code, text)."""
    r = subprocess.run(["snmpget", "-On", "-t", str(timeout), "-r", "0", *args, f"127.0.0.1:{161 + sw.port_offset}",
                        "1.3.6.1.2.1.1.5.0"], capture_output=True, text=True, env={"MIBS": ""}, timeout=60)
    return r.returncode, r.stdout + r.stderr


def answers(sw, *args):
    """True when the agent answers; a busy machine may take seconds to."""
    code, text = snmpget(sw, *args, timeout=10)
    return code == 0 and ".1.3.6.1.2.1.1.5.0 = STRING:" in text


def refused(sw, *args):
    """True when the agent refuses: a report at once, or nothing within a
    second."""
    code, text = snmpget(sw, *args)
    return code != 0 and "STRING:" not in text


V3 = ("-v3", "-l", "authNoPriv")


def test_agent_answers_what_cli_and_pages_make(switch):
    sw, b = switch
    assert shutil.which("snmpget"), "snmpget is missing (scripts/deps.sh test installs the snmp package)"
    configure(sw, ["snmp group add ag version 3 v3-auth yes access ro",
                   "snmp user add climd5 group ag version 3 md5 key cli-phrase"])
    page(b, "/snmp_user_new.cgi", "snmp_user_name=webmd5&snmp_group_name=0&snmp_ver=2&auth_type=1&auth_key=web-md5-key")
    page(b, "/snmp_user_new.cgi", "snmp_user_name=websha&snmp_group_name=0&snmp_ver=2&auth_type=2&auth_key=web-sha-key")
    page(b, "/snmp_group_new.cgi", "snmp_group_name=ro2&snmp_ver=1&auth_state=dis&read_state=en&write_state=dis")
    page(b, "/snmp_user_new.cgi", "snmp_user_name=v2user&snmp_group_name=1&snmp_ver=1&auth_type=0")
    page(b, "/snmp_community_new.cgi", "snmp_community_name=webpublic&snmp_group_name=0&snmp_community_ip=0.0.0.0")
    assert answers(sw, *V3, "-u", "climd5", "-a", "MD5", "-A", "cli-phrase")
    assert answers(sw, *V3, "-u", "webmd5", "-a", "MD5", "-A", "web-md5-key")
    assert answers(sw, *V3, "-u", "websha", "-a", "SHA", "-A", "web-sha-key")
    assert answers(sw, "-v2c", "-c", "webpublic")
    assert refused(sw, *V3, "-u", "webmd5", "-a", "MD5", "-A", "wrong-phrase")
    assert refused(sw, "-v2c", "-c", "webpubli")

    # Withdrawn from the command line and from the page: they stop working,
    # the others go on.
    configure(sw, ["snmp user delete climd5"])
    page(b, "/showuser.cgi?port=2")
    page(b, "/deluser.cgi", "del=1")
    assert refused(sw, *V3, "-u", "climd5", "-a", "MD5", "-A", "cli-phrase")
    assert refused(sw, *V3, "-u", "websha", "-a", "SHA", "-A", "web-sha-key")
    assert answers(sw, *V3, "-u", "webmd5", "-a", "MD5", "-A", "web-md5-key")
    # A new engine ID: the users are made again under it.
    configure(sw, ["snmp engine-id hex_string 0a0b0c0d"])
    assert answers(sw, *V3, "-u", "webmd5", "-a", "MD5", "-A", "web-md5-key")
    page(b, "/snmp_id.cgi", "global_enable=on&notify1=on&engine_id=0a0b0c0d&select_type=2")
    assert answers(sw, *V3, "-u", "webmd5", "-a", "MD5", "-A", "web-md5-key")
    # The community goes with its row.
    page(b, "/showcommunity.cgi?port=1")
    page(b, "/delcommunity.cgi", "del=1")
    assert refused(sw, "-v2c", "-c", "webpublic")


def test_page_scripts_post_the_forms(switch_factory, browser):
    """The new user form's group select reloads the form through
    "user_param.cgi" with the name typed so far; the settings form posts
    the MAC choice after the text field."""
    sw = switch_factory()
    enter(sw)
    configure(sw, ["snmp group add plain version 1 access ro", "snmp group add auth3 version 3 v3-auth yes access ro"])
    driver = browser
    login(driver, f"http://127.0.0.1:{80 + sw.port_offset}/")

    def open_page(action):
        next_page(driver, action, "bottom", "main")

    open_page(lambda: driver.execute_script("location.href = 'snmp_user_new.htm'"))
    assert driver.find_element(By.NAME, "auth_key").get_attribute("disabled")
    driver.find_element(By.NAME, "snmp_user_name").send_keys("browseruser")
    open_page(lambda: Select(driver.find_element(By.NAME, "snmp_group_name")).select_by_visible_text("auth3"))
    assert driver.find_element(By.NAME, "snmp_user_name").get_attribute("value") == "browseruser"
    assert Select(driver.find_element(By.NAME, "snmp_ver")).first_selected_option.text == "V3"
    assert Select(driver.find_element(By.NAME, "auth_type")).first_selected_option.text == "MD5"
    driver.find_element(By.NAME, "auth_key").send_keys("browser-key")
    open_page(lambda: driver.find_element(By.CSS_SELECTOR, 'input[value="Criar"]').click())
    assert "browseruser" in driver.page_source

    open_page(lambda: driver.execute_script("location.href = 'snmp_config.htm'"))
    driver.find_element(By.CSS_SELECTOR, 'input[name="select_type"][value="1"]').click()
    field = driver.find_element(By.NAME, "engine_id")
    field.clear()
    field.send_keys("c0ffee")
    open_page(lambda: driver.find_element(By.CSS_SELECTOR, 'input[value="Aplicar"]').click())
    assert driver.find_element(By.NAME, "engine_id").get_attribute("value") == "c0ffee"
    driver.find_element(By.CSS_SELECTOR, 'input[name="select_type"][value="2"]').click()
    open_page(lambda: driver.find_element(By.CSS_SELECTOR, 'input[value="Aplicar"]').click())
    assert not severe(driver)
    lines = snmp_lines(running_config(sw))
    assert "snmp user add browseruser group auth3 version 3 md5 key browser-key" in lines, lines
    assert not any("engine-id" in line for line in lines), lines


def test_row_page_forms_in_a_browser_name_their_row(switch_factory, browser):
    """The browser's delete form posts the row its page shows, also when
    another session opened another row after it."""
    sw = switch_factory()
    enter(sw)
    configure(sw, TWO_ROWS[:2])
    driver = browser
    login(driver, f"http://127.0.0.1:{80 + sw.port_offset}/")
    to_frame(driver, "bottom", "main")
    mark(driver, "bottom", "main")
    driver.execute_script("location.href = 'showgroup.cgi?port=1'")
    wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what="the group page")
    to_frame(driver, "bottom", "main")
    assert driver.find_element(By.NAME, "snmp_group_name").get_attribute("value") == "grpone"

    other = logged_in(web_base(sw), "127.0.0.2")
    page(other, "/showgroup.cgi?port=2")
    other.close()

    mark(driver, "bottom", "main")
    driver.find_element(By.CSS_SELECTOR, 'form[name="snmp_group_del"] input[type="submit"]').click()
    driver.switch_to.alert.accept()
    wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what="the group list")
    to_frame(driver, "bottom", "main")
    assert [r[1] for r in cells(driver.page_source, "grupos")] == ["grptwo"]
    assert not severe(driver)


def open_group_page(driver, n):
    """Opens group n's row page in the browser's main frame; its name."""
    to_frame(driver, "bottom", "main")
    mark(driver, "bottom", "main")
    driver.execute_script(f"location.href = 'showgroup.cgi?port={n}'")
    wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what="the group page")
    to_frame(driver, "bottom", "main")
    return driver.find_element(By.NAME, "snmp_group_name").get_attribute("value")


def click_group_delete(driver):
    """Clicks "Excluir" on the open group page and confirms; the answer."""
    mark(driver, "bottom", "main")
    driver.find_element(By.CSS_SELECTOR, 'form[name="snmp_group_del"] input[type="submit"]').click()
    driver.switch_to.alert.accept()
    wait_until(lambda: loaded(driver, "bottom", "main"), timeout=15, what="the answer")
    to_frame(driver, "bottom", "main")
    return driver.page_source


def test_browser_delete_after_another_session_renamed_and_reused_the_name(switch_factory, browser):
    """Chromium shows group g1 of three, each with a user and a community;
    another session renames g1 to g1x and then g3 to g1. "Excluir" in the
    open page is refused with the error page: the former g3 keeps its user
    and community, and nothing changes."""
    sw = switch_factory()
    enter(sw)
    configure(sw, [f"snmp group add g{n} version 2 access ro" for n in (1, 2, 3)] +
              [f"snmp user add u{n} group g{n} version 2" for n in (1, 2, 3)] +
              [f"snmp community add c{n} group g{n} mgmt-ip 192.0.2.1{n}" for n in (1, 2, 3)])
    driver = browser
    login(driver, f"http://127.0.0.1:{80 + sw.port_offset}/")
    other = logged_in(web_base(sw), "127.0.0.2")
    try:
        assert open_group_page(driver, 1) == "g1"

        for n, name in ((1, "g1x"), (3, "g1")):
            shown = page(other, f"/showgroup.cgi?port={n}")
            page(other, "/editgroup.cgi", form_fields(shown, "snmp_group_edit") +
                 f"&snmp_group_name={name}&snmp_ver=1&auth_state=dis&read_state=en&write_state=dis")
        config = running_config(sw)
        assert "snmp user add u3 group g1 version 2" in snmp_lines(config), config

        body = click_group_delete(driver)
        assert "Excluir Grupo SNMP" in body and "O Grupo n\xe3o existe mais na lista." in body, body[-700:]
        assert running_config(sw) == config
        assert not severe(driver)
    finally:
        other.close()


def test_browser_delete_after_another_session_deleted_an_earlier_group(switch_factory, browser):
    """Chromium shows group 2 of four, each with a user; another session
    deletes group 1. "Excluir" in the open page deletes group 2 and its
    user, not group 3 that took number 2. Once the other session has
    deleted the group the page shows, "Excluir" is refused with the error
    page and the group that took its number stays."""
    sw = switch_factory()
    enter(sw)
    names = ["grpone", "grptwo", "grpthree", "grpfour"]
    configure(sw, [f"snmp group add {g} version 2 access ro" for g in names] +
              [f"snmp user add u{g[3:]} group {g} version 2" for g in names])
    driver = browser
    login(driver, f"http://127.0.0.1:{80 + sw.port_offset}/")
    other = logged_in(web_base(sw), "127.0.0.2")

    def other_deletes(n):
        page(other, "/delgroup.cgi", form_fields(page(other, f"/showgroup.cgi?port={n}"), "snmp_group_del"))

    def groups_and_users():
        return ([line.split()[1] for line in show(sw, "snmp groups").split("\n")[1:] if line.strip()],
                sorted(re.findall(r"\bu(?:one|two|three|four)\b", show(sw, "snmp users"))))

    try:
        assert open_group_page(driver, 2) == "grptwo"
        other_deletes(1)
        body = click_group_delete(driver)
        assert [r[1] for r in cells(body, "grupos")] == ["grpthree", "grpfour"], body
        assert groups_and_users() == (["grpthree", "grpfour"], ["ufour", "uthree"])

        assert open_group_page(driver, 1) == "grpthree"
        other_deletes(1)
        body = click_group_delete(driver)
        assert "Excluir Grupo SNMP" in body and "O Grupo n\xe3o existe mais na lista." in body, body[-700:]
        assert groups_and_users() == (["grpfour"], ["ufour"])
        assert not severe(driver)
    finally:
        other.close()
