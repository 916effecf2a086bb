// The frameset of the interface: tells the switch when the browser leaves
// it, so that the session ends soon after.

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
