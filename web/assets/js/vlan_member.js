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
