"""The MAC guard pages with curl: the enable, the guarded ports, the table
of secure addresses (paged) and its limit; refused forms change nothing
stored; what the pages set survives a restart; and frames from a host
namespace show a guarded port passing only its secure sources."""

import re

import pytest

from conftest import read_nvram
from test_rate_mirror import MARK, count_end, count_start
from test_vlan import configure, enter, mac_of
from test_web_login import Browser, logged_in, web_base

INVALID = "Endere\xe7o MAC ou VLAN ID inv\xe1lido ou n\xe3o existente!"
ROW = re.compile(r"<tr><td>(\d+)</td><td>([0-9a-f-]{17})</td><td>(\d+)</td><td>(\w+)</td>")


def page(b, path="/secmac_guard.htm", data=None):
    status, _, body = b.request(path, data)
    assert status.endswith("200 OK"), (path, status)
    return body


def rows(body):
    return [(int(i), mac, int(vid), port) for i, mac, vid, port in ROW.findall(body)]


def guarded(body):
    return {int(p) for p in re.findall(r'name="p(\d+)" checked>', body)}


def limit(body):
    return int(re.search(r'id="mg_limit">(\d+)<', body).group(1))


def ppbm(ports, n=26):
    return "".join("1" if p in ports else "0" for p in range(1, n + 1))


def mac(i):
    return "02-00-00-00-%02x-%02x" % (i // 256, i % 256)


def test_macguard_forms_refusals_paging_and_restart(switch_factory, state_dir):
    sw = switch_factory()
    enter(sw)
    configure(sw, ["vlan add number 10"])
    b = logged_in(sw)

    # Disabled: the port and table sections are hidden.
    body = page(b)
    assert 'name="macguard_port2"' not in body
    body = page(b, "/macguard_mode.cgi", "val=1")
    assert 'name="macguard_port2"' in body and limit(body) == 64

    body = page(b, "/macguard_ports.cgi", "ppbm=" + ppbm({3, 4}))
    assert guarded(body) == {3, 4}
    # The same flags again change no port (and the guard is kept).
    assert guarded(page(b, "/macguard_ports.cgi", "ppbm=" + ppbm({3, 4}))) == {3, 4}

    page(b, "/secmacadd.cgi", "mac=00-10-18-58-36-01&vid=1&port=3")
    body = page(b, "/secmacadd.cgi", "mac=00:10:18:58:36:02&vid=10&port=4")
    assert rows(body) == [(0, "00-10-18-58-36-01", 1, "3"), (1, "00-10-18-58-36-02", 10, "4")]
    stored = read_nvram(state_dir)["macguard"]

    refused = [
        ("/secmacadd.cgi", "mac=00-10-18-58-36-03&vid=7&port=3", "VLAN ID n\xe3o existe!"),
        ("/secmacadd.cgi", "mac=00-10-18-58-36-03&vid=0&port=3", INVALID),
        ("/secmacadd.cgi", "mac=00-10-18-58-36-03&vid=4095&port=3", INVALID),
        ("/secmacadd.cgi", "mac=00-10-18-58-36-03&vid=abc&port=3", INVALID),
        ("/secmacadd.cgi", "mac=zz-10-18-58-36-03&vid=1&port=3", INVALID),
        ("/secmacadd.cgi", "mac=01-00-5e-00-00-01&vid=1&port=3", "Endere\xe7o Multicast n\xe3o pode ser adicionado"),
        ("/secmacadd.cgi", "mac=00-10-18-58-36-03&vid=1&port=27",
         "Transfer\xeancia de n\xfamero da porta do usu\xe1rio para n\xfamero de porta l\xf3gica falhou"),
        ("/secmacadd.cgi", "mac=00-10-18-58-36-01&vid=1&port=5", "Guarda de MAC para o Endere\xe7o MAC j\xe1 existe!"),
        ("/secmacnum.cgi", "secmacnum=1", "Alerta : Defini\xe7\xe3o de Endere\xe7o MAC Seguro de Origem ?menor"),
        ("/secmacnum.cgi", "secmacnum=65",
         "N\xfamero de Endere\xe7os MAC Seguros de Origem n\xe3o pode estar acima do limite m\xe1ximo!"),
    ]
    for path, data, text in refused:
        body = page(b, path, data)
        assert text in body and "history.go(-1)" in body, (data, body[-400:])
    # Forms that are malformed or out of order are ignored: the page again.
    ignored = [
        ("/secmacadd.cgi", "vid=1&port=3"),
        ("/secmacadd.cgi", "mac=00-10-18-58-36-03&vid=1&port=3&x=1"),
        ("/secmacdel.cgi", "mac=00-10-18-58-36-01"),
        ("/secmacdel.cgi", "mac=00-10-18-58-36-01&vid=0"),
        ("/secmacdel.cgi", "vid=1&mac=00-10-18-58-36-01"),
        ("/secmacnum.cgi", "secmacnum=-1"),
        ("/macguard_ports.cgi", "ppbm=11"),
        ("/macguard_ports.cgi", "ppbm=" + ppbm({5}).replace("0", "x", 1)),
        ("/macguard_mode.cgi", "val=2"),
        ("/pageshow_secmac.cgi", "curpage=-1&pagemode=0"),
    ]
    for path, data in ignored:
        body = page(b, path, data)
        assert len(rows(body)) == 2 and guarded(body) == {3, 4}, (path, data)
    assert read_nvram(state_dir)["macguard"] == stored

    # The limit counts: 3 allows one more entry, then the table is full.
    assert limit(page(b, "/secmacnum.cgi", "secmacnum=3")) == 3
    page(b, "/secmacadd.cgi", "mac=00-10-18-58-36-03&vid=1&port=4")
    body = page(b, "/secmacadd.cgi", "mac=00-10-18-58-36-04&vid=1&port=4")
    assert "Adicionar Endere\xe7o MAC Seguro est?cheio!" in body
    assert len(rows(page(b))) == 3

    # What the pages set survives a restart.
    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    body = page(b)
    assert guarded(body) == {3, 4} and limit(body) == 3
    assert [r[1] for r in rows(body)] == ["00-10-18-58-36-01", "00-10-18-58-36-02", "00-10-18-58-36-03"]

    # Deleting through the row's link; a link to an entry already gone
    # changes nothing.
    body = page(b, "/secmacdel.cgi?mac=00-10-18-58-36-02&vid=10")
    assert [r[1] for r in rows(body)] == ["00-10-18-58-36-01", "00-10-18-58-36-03"]
    stored = read_nvram(state_dir)["macguard"]
    page(b, "/secmacdel.cgi?mac=00-10-18-58-36-02&vid=10")
    assert read_nvram(state_dir)["macguard"] == stored

    # Disabling empties the table, frees the ports and restores the limit.
    page(b, "/macguard_mode.cgi", "val=0")
    body = page(b, "/macguard_mode.cgi", "val=1")
    assert rows(body) == [] and guarded(body) == set() and limit(body) == 64
    sw.stop()
    sw = switch_factory()
    b = logged_in(sw)
    body = page(b)
    assert rows(body) == [] and guarded(body) == set() and limit(body) == 64


def test_macguard_table_holds_64_entries_in_pages_of_15(switch_factory, state_dir):
    sw = switch_factory()
    b = logged_in(sw)
    page(b, "/macguard_mode.cgi", "val=1")
    for i in range(64):
        status, _, body = b.request("/secmacadd.cgi", "mac=%s&vid=1&port=%d" % (mac(i), 1 + i % 24))
        assert "history.go(-1)" not in body, i
    stored = read_nvram(state_dir)["macguard"]
    body = page(b, "/secmacadd.cgi", "mac=%s&vid=1&port=1" % mac(64))
    assert "Adicionar Endere\xe7o MAC Seguro est?cheio!" in body
    assert read_nvram(state_dir)["macguard"] == stored

    body = page(b)
    assert [r[0] for r in rows(body)] == list(range(15))
    assert 'value="Previous Page" onclick="pagina(0)" disabled>' in body
    # Next page from page 3 shows the last entries; past the end stays there.
    for cur, first, count in ((0, 15, 15), (3, 60, 4), (4, 60, 4), (64, 60, 4)):
        body = page(b, "/pageshow_secmac.cgi", "curpage=%d&pagemode=1" % cur)
        got = [r[0] for r in rows(body)]
        assert got == list(range(first, first + count)), (cur, got)
    body = page(b, "/pageshow_secmac.cgi", "curpage=4&pagemode=1")
    assert 'onclick="pagina(1)" disabled>' in body
    body = page(b, "/pageshow_secmac.cgi", "curpage=0&pagemode=0")
    assert [r[0] for r in rows(body)] == list(range(15))


@pytest.fixture
def two_hosts(hosts):
    made = []
    for i in (1, 2):
        h = hosts("mg%d" % i)
        made.append(h)
    return made


def test_guarded_port_passes_only_its_secure_source(switch_factory, two_hosts):
    h1, h2 = two_hosts
    sw = switch_factory(ports=[(1, h1.sw_if), (2, h2.sw_if)])
    b = logged_in(sw)
    page(b, "/macguard_mode.cgi", "val=1")
    page(b, "/macguard_ports.cgi", "ppbm=" + ppbm({1}))
    page(b, "/secmacadd.cgi", "mac=%s&vid=1&port=1" % mac_of(h1).replace(":", "-"))

    def passed():
        # Five frames from the secure source, then five from another one,
        # sent by one scapy run.
        counter = count_start(h2)
        h1.scapy(
            "for src in (%r, '02:00:00:aa:bb:cc'):\n"
            "    for i in range(5):\n"
            "        sendp(Ether(dst='ff:ff:ff:ff:ff:ff', src=src, type=%d)/Raw(bytes(64)), iface=IFACE)\n"
            % (mac_of(h1), MARK), timeout=60)
        return count_end(counter)

    assert passed() == 5
    # Unguarded, the port passes every source again.
    page(b, "/macguard_ports.cgi", "ppbm=" + ppbm(set()))
    assert passed() == 10
