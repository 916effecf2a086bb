// The frameset of the interface: tells the switch when the browser leaves
// it, so that the session ends soon after, and keeps a page that was
// opened alone from showing without its menu.

var homeLeaving = false;

function homeLeave() {
  if (homeLeaving) return;
  homeLeaving = true;
  var url = "leave_page.cgi?confirm=yes";
  // A keepalive request outlives the page; older browsers get a picture
  // request, which they still send while the page goes.
  if (window.fetch) {
    try {
      fetch(url, {keepalive: true, credentials: "same-origin", cache: "no-store"})
          .catch(function () {});
      return;
    } catch (e) {
      // fall through
    }
  }
  var img = new Image();
  img.src = url;
}

// Pages of the menu call this: a page opened outside the frameset goes
// back to the whole interface.
function homeFrameCheck() {
  if (window.top === window.self) window.location.replace("index.htm");
}
