// Tab rows at the head of pages that group several sub-pages (SNMP, RMON,
// MSTP): tabWrite(items, current) writes one link per item, marking the
// page being shown. items is a list of [text, url] pairs.

function tabWrite(items, current) {
  var html = '<div class="abas">';
  for (var i = 0; i < items.length; i++) {
    var cls = (items[i][1] == current) ? "aba atual" : "aba";
    html += '<a class="' + cls + '" href="' + items[i][1] + '">' +
            items[i][0] + "</a>";
  }
  html += "</div>";
  document.write(html);
}
