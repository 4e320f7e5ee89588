var before = 1;
missingFunction();
