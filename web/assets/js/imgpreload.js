// Loads pictures before they are needed, so that the front panel changes
// a port's picture without a blink.

var preloaded = [];

function preloadImages() {
  for (var i = 0; i < arguments.length; i++) {
    var img = new Image();
    img.src = arguments[i];
    preloaded.push(img);
  }
}
