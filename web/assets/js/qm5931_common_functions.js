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
