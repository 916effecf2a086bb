// The form routines that every page of the interface shares: field checks
// (numbers, ranges, IPv4 addresses and masks, MAC addresses, names), the
// per-port strings that the port tables post, and the submit helpers.
// Texts shown to the operator are Portuguese (ISO 8859-1 escapes).

var NUM_PORTAS = 26;

function trim(s) {
  return String(s).replace(/^\s+|\s+$/g, "");
}

// A decimal number without sign, spaces or other characters.
function isNumber(s) {
  return /^[0-9]+$/.test(trim(s));
}

// True when s is a decimal number with min <= s <= max.
function isInRange(s, min, max) {
  if (!isNumber(s)) return false;
  var n = parseInt(trim(s), 10);
  return n >= min && n <= max;
}

// Checks the field and tells the operator when it is out of range.
function checkRange(field, min, max, name) {
  if (isInRange(field.value, min, max)) return true;
  alert((name ? name + ": " : "") + "valor inv\xE1lido! Use um n\xFAmero de " +
        min + " a " + max + ".");
  field.focus();
  if (field.select) field.select();
  return false;
}

// An IPv4 address in dotted decimal: four numbers 0..255, no leading zeros.
function isValidIP(s) {
  var parts = trim(s).split(".");
  if (parts.length != 4) return false;
  for (var i = 0; i < 4; i++) {
    if (!/^(0|[1-9][0-9]{0,2})$/.test(parts[i])) return false;
    if (parseInt(parts[i], 10) > 255) return false;
  }
  return true;
}

// An address that a host may use: not 0.0.0.0, not a broadcast, not
// multicast or loopback.
function isValidHostIP(s) {
  if (!isValidIP(s)) return false;
  var p = trim(s).split(".");
  var a = parseInt(p[0], 10);
  if (a == 0 || a == 127 || a >= 224) return false;
  return trim(s) != "255.255.255.255";
}

// A netmask whose one bits form one unbroken run from the top.
function isValidMask(s) {
  if (!isValidIP(s)) return false;
  var p = trim(s).split(".");
  var v = 0;
  for (var i = 0; i < 4; i++) v = v * 256 + parseInt(p[i], 10);
  var inv = 4294967295 - v;            // the host part
  return ((inv + 1) & inv) == 0;       // host part is 2^k - 1
}

function checkIP(field, name) {
  if (isValidIP(field.value)) return true;
  alert((name ? name + ": " : "") + "Endere\xE7o IP inv\xE1lido!");
  field.focus();
  return false;
}

function checkMask(field) {
  if (isValidMask(field.value)) return true;
  alert("M\xE1scara de sub-rede inv\xE1lida!");
  field.focus();
  return false;
}

// A MAC address: six pairs of hexadecimal digits separated by "-" or ":".
function isValidMAC(s) {
  return /^[0-9A-Fa-f]{2}([-:][0-9A-Fa-f]{2}){5}$/.test(trim(s));
}

// A unicast MAC address (bit 0 of the first octet clear), not all zeros.
function isUnicastMAC(s) {
  if (!isValidMAC(s)) return false;
  var t = trim(s);
  if (parseInt(t.substring(0, 2), 16) & 1) return false;
  return !/^00[-:]00[-:]00[-:]00[-:]00[-:]00$/.test(t);
}

function checkMAC(field) {
  if (isValidMAC(field.value)) return true;
  alert("Endere\xE7o MAC inv\xE1lido! Use o formato 00-11-22-33-44-55.");
  field.focus();
  return false;
}

// A name of at most max printable characters, without quotes or angle
// brackets (the device shows names back in its pages).
function isValidName(s, max) {
  if (s.length > max) return false;
  return /^[\x20-\x7E]*$/.test(s) && !/["'<>&]/.test(s);
}

function checkName(field, max, name) {
  if (isValidName(field.value, max)) return true;
  alert((name ? name + ": " : "") + "use no m\xE1ximo " + max +
        " caracteres, sem aspas nem os caracteres < > &.");
  field.focus();
  return false;
}

function isVlanId(s) {
  return isInRange(s, 1, 4094);
}

// The text of user port p (1..NUM_PORTAS): "01".."24", "G1", "G2".
function portLabel(p) {
  if (p == NUM_PORTAS - 1) return "G1";
  if (p == NUM_PORTAS) return "G2";
  return (p < 10 ? "0" : "") + p;
}

// One character per port from the check boxes named prefix + 1..n:
// on for a checked box, off for an unchecked one.
function portString(form, prefix, n, on, off) {
  var s = "";
  for (var p = 1; p <= n; p++) {
    var box = form.elements[prefix + p];
    s += (box && box.checked) ? on : off;
  }
  return s;
}

// Checks or clears every box named prefix + 1..n.
function setAllPorts(form, prefix, n, checked) {
  for (var p = 1; p <= n; p++) {
    var box = form.elements[prefix + p];
    if (box) box.checked = checked;
  }
}

// The value of the checked radio button of a group, or "" when none is.
function radioValue(group) {
  if (!group) return "";
  if (group.length === undefined) return group.checked ? group.value : "";
  for (var i = 0; i < group.length; i++)
    if (group[i].checked) return group[i].value;
  return "";
}

// Posts form once: a second click while the page is loading does nothing.
function submitForm(form) {
  if (form.getAttribute("data-enviado")) return false;
  form.setAttribute("data-enviado", "1");
  form.submit();
  return true;
}

// Asks the question first; posts the form only when the operator agrees.
function confirmSubmit(form, question) {
  if (!confirm(question)) return false;
  return submitForm(form);
}

// Opens a page of the interface in the page frame.
function goPage(url) {
  window.location.href = url;
}

// Escapes a text for HTML before a script writes it into a page.
function htmlEscape(s) {
  return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;")
      .replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

// The VLAN member grid of the VLAN editors: one column per user port with
// the choices Excluir / UnTagged / Tagged, the LAGs edited as a whole, and
// the membership text that the forms post ("values": one character per
// port, '0' no member, '1' untagged, '2' tagged; "isavlan": "1" for each
// port that leaves the VLAN).

function vmLabel(i) {
  var n = NUM_PORTAS;
  if (i == n - 1) return "G1";
  if (i == n) return "G2";
  return (i < 10 ? "0" : "") + i;
}

// states: "s,s,..." one entry per port; lags: three texts of tag 22
// (0 no LAG port, 3 not a member, 4 untagged, 5 tagged).
function VlanGrid(boxId, states, lags) {
  this.orig = states.split(",");
  this.lagOf = [];
  this.lagState = [null, null, null, null];
  for (var g = 1; g <= 3; g++) {
    var e = (lags && lags[g - 1]) ? lags[g - 1].split(",") : [];
    for (var i = 0; i < e.length; i++) {
      var c = parseInt(e[i], 10);
      if (c >= 3) {
        this.lagOf[i] = g;
        if (this.lagState[g] === null) this.lagState[g] = String(c - 3);
      }
    }
  }
  var rows = ["Excluir", "UnTagged", "Tagged"];
  var h = "<table class=\"tabela grade\"><tr><th>Porta</th>";
  for (var p = 1; p <= NUM_PORTAS; p++) h += "<th>" + vmLabel(p) + "</th>";
  h += "</tr>";
  for (var s = 0; s < 3; s++) {
    h += "<tr><td>" + rows[s] + "</td>";
    for (var p = 1; p <= NUM_PORTAS; p++) {
      var cur = this.orig[p - 1] || "0";
      var dis = this.lagOf[p - 1] ? " disabled" : "";
      h += "<td><input type=\"radio\" name=\"vm_p" + p + "\" value=\"" + s + "\"" +
           (cur == String(s) ? " checked" : "") + dis + "></td>";
    }
    h += "</tr>";
  }
  h += "</table>";
  var anyLag = false;
  for (var g = 1; g <= 3; g++) if (this.lagState[g] !== null) anyLag = true;
  if (anyLag) {
    h += "<table class=\"tabela grade\"><tr><th>LAG</th><th>Excluir</th><th>UnTagged</th><th>Tagged</th></tr>";
    for (var g = 1; g <= 3; g++) {
      if (this.lagState[g] === null) continue;
      h += "<tr><td>LAG0" + g + "</td>";
      for (var s = 0; s < 3; s++) {
        h += "<td><input type=\"radio\" name=\"vm_lag" + g + "\" value=\"" + s + "\"" +
             (this.lagState[g] == String(s) ? " checked" : "") + "></td>";
      }
      h += "</tr>";
    }
    h += "</table>";
  }
  document.getElementById(boxId).innerHTML = h;
}

function vmChecked(name, dflt) {
  var r = document.getElementsByName(name);
  for (var i = 0; i < r.length; i++) if (r[i].checked) return r[i].value;
  return dflt;
}

// The posted membership text.
VlanGrid.prototype.values = function () {
  var v = "";
  for (var p = 1; p <= NUM_PORTAS; p++) {
    var g = this.lagOf[p - 1];
    v += g ? vmChecked("vm_lag" + g, this.lagState[g]) : vmChecked("vm_p" + p, this.orig[p - 1] || "0");
  }
  return v;
};

// "1" for each port that was a member and is now excluded, else "0".
VlanGrid.prototype.leaving = function () {
  var v = this.values();
  var out = [];
  for (var p = 1; p <= NUM_PORTAS; p++) {
    out.push((this.orig[p - 1] || "0") != "0" && v.charAt(p - 1) == "0" ? "1" : "0");
  }
  return out.join(",");
};

// While a restore is being applied ("Em andamento" in the cell
// "restoreresult"), the page asks for itself again each second.
function restoreResultRefresh(page) {
  var cell = document.getElementById('restoreresult');
  if (cell && cell.textContent == 'Em andamento') {
    setTimeout(function () { location.replace(page); }, 1000);
  }
}
