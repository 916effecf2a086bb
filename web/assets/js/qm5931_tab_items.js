// Tab rows at the head of pages that group several sub-pages (SNMP, RMON,
// MSTP): tabItems("abas", items, current) fills the element of that id with
// one link per item, marking the page being shown. items is a list of
// [text, url] pairs.

function tabItems(id, items, current) {
  var box = document.getElementById(id);
  if (!box) return;
  while (box.firstChild) box.removeChild(box.firstChild);
  for (var i = 0; i < items.length; i++) {
    var a = document.createElement("a");
    a.className = (items[i][1] == current) ? "aba atual" : "aba";
    a.href = items[i][1];
    a.textContent = items[i][0];
    box.appendChild(a);
  }
}
