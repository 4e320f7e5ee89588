var broken = ;
var never = 1;
