// Placeholder start script until the viewer's own scripts take its place. Scripts have no
// logging function before the namespace object arrives, so it only leaves a mark on the
// global object.
var started = new Date();
