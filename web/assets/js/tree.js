// The menu tree: a list of groups (li.grupo with a span and a list of
// links) that open and close on a click. The open groups are kept for the
// session of the browser tab, so a reload keeps the menu as it was.

function treeSave() {
  var open = [];
  var groups = document.querySelectorAll("ul.arvore li.grupo");
  for (var i = 0; i < groups.length; i++)
    if (groups[i].classList.contains("aberto")) open.push(i);
  try {
    sessionStorage.setItem("menuAberto", open.join(","));
  } catch (e) {
    // storage off: the menu only forgets its state
  }
}

function treeRestore() {
  var saved = null;
  try {
    saved = sessionStorage.getItem("menuAberto");
  } catch (e) {
    saved = null;
  }
  var groups = document.querySelectorAll("ul.arvore li.grupo");
  if (saved === null) {
    if (groups.length > 0) groups[0].classList.add("aberto");
    return;
  }
  var list = saved.split(",");
  for (var i = 0; i < list.length; i++) {
    var n = parseInt(list[i], 10);
    if (n >= 0 && n < groups.length) groups[n].classList.add("aberto");
  }
}

function treeToggle(span) {
  span.parentNode.classList.toggle("aberto");
  treeSave();
}

function treeAll(open) {
  var groups = document.querySelectorAll("ul.arvore li.grupo");
  for (var i = 0; i < groups.length; i++) {
    if (open) groups[i].classList.add("aberto");
    else groups[i].classList.remove("aberto");
  }
  treeSave();
}

// Marks the link that was followed last.
function treeMark(link) {
  var links = document.querySelectorAll("ul.arvore a.atual");
  for (var i = 0; i < links.length; i++) links[i].classList.remove("atual");
  link.classList.add("atual");
}

function treeInit() {
  var groups = document.querySelectorAll("ul.arvore li.grupo > span");
  for (var i = 0; i < groups.length; i++) {
    groups[i].onclick = function () { treeToggle(this); };
  }
  var links = document.querySelectorAll("ul.arvore li.folha a");
  for (var j = 0; j < links.length; j++) {
    links[j].addEventListener("click", function () { treeMark(this); });
  }
  treeRestore();
}
