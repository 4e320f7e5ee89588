var first = 1;
var second = first + 1;
